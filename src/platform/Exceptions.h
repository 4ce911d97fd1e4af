#pragma once
// The exception family of the system. Message holds the text the user reads, in Shift-JIS; what()
// gives it in UTF-8 for terminals and logs of our own tools.

#include "AnsiString.h"

#include <exception>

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
