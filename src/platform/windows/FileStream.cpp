#include "FileStream.h"

#include "Exceptions.h"
#include "SystemError.h"
#include "Win32.h"

namespace {

// A file handle that closes itself.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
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

std::wstring FullPathOf(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

// The path of an open file as it is on disk, letter case included; nothing when the system cannot
// tell.
std::optional<std::wstring> PathOnDisk(HANDLE file)
{
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
        return std::nullopt;
    std::wstring path(size, L'\0');
    size = GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0 || size >= path.size())
        return std::nullopt;
    path.resize(size);
    return path;
}

// Attributes under which Windows refuses to create a file over an existing one. Read-only is checked
// here because Wine run as root would let the claim through it.
constexpr DWORD ProtectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Marks the file of handle to be deleted when the handle closes.
void DeleteOnClose(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

// Not copyable, as its handles are not.
struct TFileStream::Replacement {
    ~Replacement() { Abandon(); }

    [[noreturn]] void Refuse(DWORD error);
    void Abandon() noexcept;

    AnsiString fullPath;
    std::wstring path;
    std::wstring tempPath;
    // The target, held with share mode 0 until Commit() puts the new file in its place.
    UniqueHandle target;
    UniqueHandle temp;
    bool createdTarget = false;
};

TFileStream::TFileStream(const AnsiString& fileName, TFileMode)
    : replacement_(std::make_unique<Replacement>())
{
    Replacement& r = *replacement_;
    r.fullPath = fileName;
    std::optional<std::wstring> wideName = TryAnsiToWide(fileName);
    if (!wideName)
        r.Refuse(ERROR_INVALID_NAME);
    r.path = FullPathOf(*wideName);
    r.fullPath = TryWideToAnsi(r.path).value_or(fileName);

    DWORD attributes = GetFileAttributesW(r.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (ProtectingAttributes | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        r.Refuse(ERROR_ACCESS_DENIED);

    // Never truncate: the earlier content stays until Commit().
    r.target = UniqueHandle(CreateFileW(r.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!r.target.Valid())
        r.Refuse(GetLastError());
    r.createdTarget = GetLastError() != ERROR_ALREADY_EXISTS;
    // The new file takes the name the old one has on disk, not the spelling it was asked by.
    if (!r.createdTarget)
        r.path = PathOnDisk(r.target.Get()).value_or(r.path);

    size_t separator = r.path.find_last_of(L'\\');
    std::wstring folder = separator == std::wstring::npos ? L"." : r.path.substr(0, separator + 1);
    wchar_t tempName[MAX_PATH + 1] {};
    if (GetTempFileNameW(folder.c_str(), L"qx", 0, tempName) == 0)
        r.Refuse(GetLastError());
    r.tempPath = tempName;
    r.temp = UniqueHandle(CreateFileW(r.tempPath.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!r.temp.Valid())
        r.Refuse(GetLastError());
}

TFileStream::~TFileStream() = default;

// Only fmCreate exists: the stream is written, never read.
int32_t TFileStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    // A partly written block counts as none: the new file is thrown away on any failure.
    const char* bytes = static_cast<const char*>(buffer);
    for (int32_t done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteFile(replacement_->temp.Get(), bytes + done, static_cast<DWORD>(count - done), &written, nullptr) ||
            written == 0)
            return 0;
        done += static_cast<int32_t>(written);
    }
    return count < 0 ? 0 : count;
}

void TFileStream::Commit()
{
    Replacement& r = *replacement_;
    if (!FlushFileBuffers(r.temp.Get()) || !r.temp.Close()) {
        r.Abandon();
        throw EWriteError();
    }
    // The empty file that the claim made goes, so that the new one takes a free name.
    if (r.createdTarget)
        DeleteOnClose(r.target.Get());
    r.target.Close();
    bool moved = r.createdTarget
        ? MoveFileExW(r.tempPath.c_str(), r.path.c_str(), MOVEFILE_WRITE_THROUGH)
        // Keeps the replaced file's attributes and security.
        : ReplaceFileW(r.path.c_str(), r.tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    r.createdTarget = false;
    if (!moved)
        r.Refuse(GetLastError());
    r.tempPath.clear();
}

void TFileStream::Replacement::Refuse(DWORD error)
{
    Abandon();
    throw EFCreateError(FormatMessage("ファイル \"%s\" を作成できません。%s", {fullPath, SystemErrorText(error)}));
}

void TFileStream::Replacement::Abandon() noexcept
{
    temp.Close();
    if (!tempPath.empty()) {
        DeleteFileW(tempPath.c_str());
        tempPath.clear();
    }
    // Remove the file this stream created, through its own handle: not one that took its name.
    if (createdTarget && target.Valid())
        DeleteOnClose(target.Get());
    createdTarget = false;
    target.Close();
}
