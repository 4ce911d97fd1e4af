// The console on Windows: the command line comes as UTF-16, text goes to a console as UTF-16 and
// elsewhere as UTF-8 bytes, and the status line is redrawn with a carriage return and spaces, as a
// console may take no escape sequences.

#include "Console.h"

#include "Win32File.h"

#include <shellapi.h>

#include <stdexcept>

namespace {

// The console that handle writes to, or nothing when it is redirected.
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool WriteTo(HANDLE handle, const std::string& text)
{
    if (IsConsole(handle)) {
        const std::wstring wide = TryUtf8ToWide(text).value_or(L"?");
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    DWORD written = 0;
    return text.empty() ||
        (WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size());
}

} // namespace

std::vector<std::string> CommandLineArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        std::optional<std::string> argument = TryWideToUtf8(wide[i]);
        if (!argument) {
            LocalFree(wide);
            throw std::runtime_error("argument " + std::to_string(i) + " is not Unicode text");
        }
        arguments.push_back(*argument);
    }
    LocalFree(wide);
    return arguments;
}

// Text goes straight to the handle, past the C runtime's buffer and its newline translation.
void WriteOutput(const std::string& text)
{
    if (!WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), text))
        throw std::runtime_error("cannot write standard output: " + SystemMessage(GetLastError()));
}

void FlushOutput()
{
}

void WriteError(const std::string& text)
{
    WriteTo(GetStdHandle(STD_ERROR_HANDLE), text);
}

StatusLine::StatusLine()
    : enabled_(IsConsole(GetStdHandle(STD_ERROR_HANDLE)))
{
}

StatusLine::~StatusLine()
{
    if (shown_ == 0)
        return;
    // Spaces over the line, between carriage returns.
    std::string blank(shown_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    WriteError(blank);
}

void StatusLine::Show(const std::string& text)
{
    if (!enabled_)
        return;
    const size_t length = TryUtf8ToWide(text).value_or(L"").size();
    // Spaces cover what is left of a longer line before.
    WriteError("\r" + text + std::string(shown_ > length ? shown_ - length : 0, ' '));
    shown_ = length;
}
