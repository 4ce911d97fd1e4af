# 32-bit Windows programs, the release build, with Debian's mingw-w64. The -win32 compilers: their
# thread model is Windows' own, where the -posix compilers' standard library links winpthreads into
# every program, about a seventh of the updater, for the one thread it runs. Their library (GCC 12)
# has no std::mutex or std::thread, which GoogleTest needs: the tests are built by the 64-bit toolchain.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QX_MINGW_TRIPLET i686-w64-mingw32)
set(QX_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
