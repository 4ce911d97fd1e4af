#pragma once
// The running program's own file, for the application's title and the files shipped beside qxpack.

#include <filesystem>

// Its path as the kernel gives it; empty where it cannot tell.
inline std::filesystem::path ProgramPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}
