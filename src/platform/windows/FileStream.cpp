// The file stream's system calls on Windows: the target is claimed by opening it with share mode 0,
// and the new file takes its place with ReplaceFileW, or MoveFileExW where there was none.

#include "FileReplacement.h"

#include "Win32File.h"

namespace {

SystemError Win32Error(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return {SystemErrorKind::InUse};
    // A file that is being created can only be missing for want of its folder or drive (Wine
    // reports a missing drive as a missing file).
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return {SystemErrorKind::NotFound};
    case ERROR_ACCESS_DENIED:
        return {SystemErrorKind::AccessDenied};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {SystemErrorKind::DiskFull};
    case ERROR_WRITE_PROTECT:
        return {SystemErrorKind::ReadOnlyMedium};
    case ERROR_FILENAME_EXCED_RANGE:
        return {SystemErrorKind::NameTooLong};
    case ERROR_INVALID_NAME:
        return {SystemErrorKind::BadName};
    case ERROR_IO_DEVICE:
        return {SystemErrorKind::IoError};
    default:
        return {SystemErrorKind::Other, error};
    }
}

// Attributes under which Windows refuses to create a file over an existing one. Read-only is checked
// here because Wine run as root would let the claim through it.
constexpr DWORD ProtectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

struct FileReplacement::Handles {
    AnsiString fullPath;
    std::wstring path;
    // The folder of path, with its closing separator, and the target's name in it.
    std::wstring folder;
    std::wstring name;
    void SplitPath()
    {
        const size_t separator = path.find_last_of(L'\\');
        folder = path.substr(0, separator + 1);
        name = path.substr(separator + 1);
    }
    // The existing target, held with share mode 0 until PutInPlace().
    UniqueHandle target;
    // The new file, shared with nobody while it is written: RemoveLeftovers() of another writer
    // cannot delete it meanwhile.
    std::wstring tempPath;
    UniqueHandle temp;
};

FileReplacement::FileReplacement()
    : handles_(std::make_unique<Handles>())
{
}

FileReplacement::~FileReplacement()
{
    Abandon();
}

const AnsiString& FileReplacement::FullPath() const
{
    return handles_->fullPath;
}

std::optional<SystemError> FileReplacement::Claim(const AnsiString& fileName)
{
    Handles& h = *handles_;
    h.fullPath = fileName;
    std::optional<std::wstring> wideName = TryAnsiToWide(fileName);
    if (!wideName)
        return Win32Error(ERROR_INVALID_NAME);
    h.path = FullPathOf(*wideName);
    h.fullPath = TryWideToAnsi(h.path).value_or(fileName);

    // A link at the target (symbolic link, junction, mount point) is not followed: a run with the
    // highest rights must not write where a link that another user planted leads.
    DWORD attributes = GetFileAttributesW(h.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (ProtectingAttributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return Win32Error(ERROR_ACCESS_DENIED);

    // An existing file is never truncated.
    h.target = UniqueHandle(CreateFileW(h.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.target.Valid() && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Win32Error(GetLastError());
    h.SplitPath();
    if (h.target.Valid()) {
        // The game's file may be stored as QX_SCR2.MBL. Where the system cannot tell, the attributes
        // alone have decided.
        if (!IsEntryOf(h.target.Get(), FolderOnDisk(h.folder), h.name, NameCase::Ignored).value_or(true))
            return Win32Error(ERROR_ACCESS_DENIED);
        // The new file takes the name the old one has on disk, not the spelling it was asked by, in the
        // folder a linked game folder leads to.
        h.path = PathOnDisk(h.target.Get()).value_or(h.path);
        h.SplitPath();
    }
    return std::nullopt;
}

void FileReplacement::RemoveLeftovers()
{
    RemoveLeftoversBeside(handles_->folder, handles_->name, {});
}

std::optional<SystemError> FileReplacement::Create()
{
    Handles& h = *handles_;
    h.temp = CreateFileBeside(h.folder, h.name, {}, 0, h.tempPath);
    if (h.temp.Valid())
        return std::nullopt;
    const DWORD error = GetLastError();
    h.tempPath.clear();
    return Win32Error(error);
}

bool FileReplacement::Write(const void* buffer, size_t count)
{
    const char* bytes = static_cast<const char*>(buffer);
    for (size_t done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteFile(handles_->temp.Get(), bytes + done, static_cast<DWORD>(count - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool FileReplacement::Flush()
{
    return FlushFileBuffers(handles_->temp.Get()) && handles_->temp.Close();
}

std::optional<SystemError> FileReplacement::PutInPlace()
{
    Handles& h = *handles_;
    const bool replacing = h.target.Valid();
    h.target.Close();
    if (!PutNewFileInPlace(h.path, h.tempPath, replacing))
        return Win32Error(GetLastError());
    h.tempPath.clear();
    return std::nullopt;
}

void FileReplacement::Abandon() noexcept
{
    Handles& h = *handles_;
    h.temp.Close();
    if (!h.tempPath.empty()) {
        DeleteFileW(h.tempPath.c_str());
        h.tempPath.clear();
    }
    h.target.Close();
}
