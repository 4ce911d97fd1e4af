#pragma once
// The exception family of the system. Message holds the text the user reads, in Shift-JIS; what()
// gives it in UTF-8 for terminals and logs of our own tools.

#include "AnsiString.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message);
    const char* what() const noexcept override { return utf8Message_.c_str(); }

    AnsiString Message;

private:
    std::string utf8Message_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public EStreamError {
public:
    EReadError();
};

class EWriteError : public EStreamError {
public:
    EWriteError();
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The text of a strict conversion (AnsiString.h); where it gives nothing, raises Exception
// "文字コードを変換できない文字があります", a message the user can read.
[[noreturn]] void RaiseUnconvertible();

template <class T>
T Converted(std::optional<T> converted)
{
    if (!converted)
        RaiseUnconvertible();
    return std::move(*converted);
}

// Whole-string conversions between code page 932 and UTF-8 that raise where the strict form gives nothing.
std::string AnsiToUtf8(const AnsiString& text);
AnsiString Utf8ToAnsi(const std::string& text);
