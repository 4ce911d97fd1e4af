#pragma once
// File handles, paths and error texts of the Windows backend, shared by the file stream, the host
// files and the console.

#include "Win32.h"

#include <optional>
#include <string>
#include <string_view>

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

// The path of a folder as it is on disk, with its closing separator; nothing when the system cannot
// tell.
std::optional<std::wstring> FolderOnDisk(const std::wstring& folder);

enum class NameCase { Exact, Ignored };

// Whether the open file is the entry name in the folder itself, not a file that a link of that name
// leads to; nothing when the system cannot tell. Under Wine a Unix symbolic link shows no reparse
// attribute: only the file's path on disk tells. The folder part is compared exactly: Wine's disk is
// case-sensitive, and a folder whose name differs only in letter case is another folder.
std::optional<bool> IsEntryOf(HANDLE file, const std::optional<std::wstring>& folderOnDisk, std::wstring_view name,
    NameCase nameCase);

// ReplacementPrefix() (FileReplacement.h) of a name as the system gives it, with a writer's mark.
std::wstring WideReplacementPrefix(const std::wstring& name, std::string_view mark);

// Creates a new file for writing in folder (with its closing separator), named as ReplacementPrefix()
// of name and mark begins, and sets newPath to its path. share is the sharing the file allows while it
// is open: a writer at work shares it with no one who would write or delete it, which keeps
// RemoveLeftoversBeside() of other writers away. Where it cannot, the handle is invalid and
// GetLastError() says why.
UniqueHandle CreateFileBeside(const std::wstring& folder, const std::wstring& name, std::string_view mark,
    DWORD share, std::wstring& newPath);

// Removes what writers that were cut short left beside name in folder (with its closing separator):
// files that IsReplacementName() names with mark, when each is what it seems (a file of the folder
// itself, no link and no folder), the user's own, and held by no writer.
void RemoveLeftoversBeside(const std::wstring& folder, const std::wstring& name, std::string_view mark);

// Puts the new file in the target's place: over the target it replaces, or where none was. A target
// that was missing is not replaced when it has appeared since. False where it cannot, with
// GetLastError() saying why.
bool PutNewFileInPlace(const std::wstring& target, const std::wstring& newFile, bool replacing);

// The running program's file, by its full path; empty where the system cannot tell.
std::wstring ProgramPath();

// The system's description of error in UTF-8, without the full stop and line break it ends with, for
// the messages of the command-line tools.
std::string SystemMessage(DWORD error);
