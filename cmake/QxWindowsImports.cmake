# qx_check_windows_imports(TARGET): after each link, fails the build when the program imports a DLL
# that is not part of Windows itself. The program is shipped as one file, linked -static, so a
# runtime DLL of the compiler (libstdc++-6.dll, libwinpthread-1.dll ...) must never creep in.
find_program(QX_OBJDUMP NAMES ${QX_MINGW_TRIPLET}-objdump REQUIRED)

set(QX_WINDOWS_DLLS
  advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msimg32.dll msvcrt.dll ole32.dll
  oleaut32.dll shell32.dll user32.dll uxtheme.dll
  CACHE INTERNAL "The system DLLs a Windows program of ours may import")

function(qx_check_windows_imports target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QX_OBJDUMP} -DPROGRAM=$<TARGET_FILE:${target}>
      "-DALLOWED=${QX_WINDOWS_DLLS}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckWindowsImports.cmake
    VERBATIM)
endfunction()
