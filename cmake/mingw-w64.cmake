# Shared by the two Windows toolchain files: Debian's mingw-w64, and windres for the resources.
# QX_MINGW_TRIPLET names the target and QX_MINGW_THREADS the compilers' thread model (posix or win32)
# before this file is included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QX_MINGW_TRIPLET}-gcc-${QX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${QX_MINGW_TRIPLET}-g++-${QX_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${QX_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
