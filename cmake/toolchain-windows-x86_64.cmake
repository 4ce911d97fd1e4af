# 64-bit Windows programs with Debian's mingw-w64, and the tests of the Windows backend: the -posix
# compilers, whose standard library has the std::mutex that GoogleTest takes.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QX_MINGW_TRIPLET x86_64-w64-mingw32)
set(QX_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
