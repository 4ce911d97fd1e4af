#pragma once
// File handles, paths and error texts of the Windows backend, shared by the file stream, the host
// files and the console.

#include "Win32.h"

#include <optional>
#include <string>

// A file handle that closes itself.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Close(); }

    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        Close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
        return *this;
    }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        bool closed = !Valid() || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The full form of path: made absolute, its separators backslashes; path itself when the system
// cannot tell.
std::wstring FullPathOf(const std::wstring& path);

// The path of an open file as it is on disk, letter case included and links resolved; nothing when
// the system cannot tell.
std::optional<std::wstring> PathOnDisk(HANDLE file);

// ReplacementPrefix() (FileReplacement.h) of a name as the system gives it.
std::wstring WideReplacementPrefix(const std::wstring& name);

// Creates a new file for writing in folder (with its closing separator), named as ReplacementPrefix()
// of name begins, and sets newPath to its path. share is the sharing the file allows while it is open.
// Where it cannot, the handle is invalid and GetLastError() says why.
UniqueHandle CreateFileBeside(const std::wstring& folder, const std::wstring& name, DWORD share,
    std::wstring& newPath);

// The system's description of error in UTF-8, without the full stop and line break it ends with, for
// the messages of the command-line tools.
std::string SystemMessage(DWORD error);
