// The console on Linux: arguments and text are bytes already, and a terminal draws the status line
// with a carriage return and the escape sequence that clears to the end of the line.

#include "Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void WriteOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void FlushOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error(std::string("cannot write standard output: ") + std::strerror(errno));
}

void WriteError(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

StatusLine::StatusLine()
    : enabled_(isatty(fileno(stderr)) == 1)
{
}

StatusLine::~StatusLine()
{
    if (shown_ > 0)
        std::fputs("\r\033[K", stderr);
}

void StatusLine::Show(const std::string& text)
{
    if (!enabled_)
        return;
    std::fputs(("\r" + text).c_str(), stderr);
    std::fflush(stderr);
    shown_ = text.size();
}
