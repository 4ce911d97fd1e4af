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

// Whether the open file is the entry name in folder itself, not a file that a link of that name leads
// to. Under Wine a Unix symbolic link shows no reparse attribute; only the file's path on disk tells.
// Where the system cannot tell, the attributes alone have decided.
bool IsEntryOf(HANDLE file, const std::wstring& folder, const std::wstring& name)
{
    std::optional<std::wstring> filePath = PathOnDisk(file);
    UniqueHandle folderHandle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::optional<std::wstring> folderPath = folderHandle.Valid() ? PathOnDisk(folderHandle.Get()) : std::nullopt;
    if (!filePath || !folderPath)
        return true;
    if (folderPath->back() != L'\\')
        *folderPath += L'\\';
    const std::wstring entry = *folderPath + name;
    return CompareStringOrdinal(filePath->c_str(), static_cast<int>(filePath->size()), entry.c_str(),
               static_cast<int>(entry.size()), TRUE) == CSTR_EQUAL;
}

// Attributes under which Windows refuses to create a file over an existing one. Read-only is checked
// here because Wine run as root would let the claim through it.
constexpr DWORD ProtectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The new file beside the target is named ".<target's name>.XXXXXX". Shared with nobody while it is
// written, so a writer at work keeps it; one that a run cut short left behind can be deleted.
std::wstring ReplacementPattern(const std::wstring& folder, const std::wstring& name)
{
    return folder + L"." + name + L".";
}

constexpr size_t ReplacementSuffixLength = 6;

UniqueHandle CreateReplacement(const std::wstring& folder, const std::wstring& name, std::wstring& path)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[ReplacementSuffixLength + 1];
        unsigned seed = GetCurrentProcessId() * 2654435761u + GetTickCount() + ++counter * 40503u;
        swprintf(suffix, ReplacementSuffixLength + 1, L"%06x", seed & 0xFFFFFFu);
        path = ReplacementPattern(folder, name) + suffix;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return UniqueHandle(file);
    }
    return UniqueHandle();
}

// Deletes what runs cut short left beside the target; the file of a writer at work is held and stays.
void RemoveLeftovers(const std::wstring& folder, const std::wstring& name)
{
    const std::wstring pattern = ReplacementPattern(folder, name);
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileW((pattern + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const size_t prefixLength = pattern.size() - folder.size();
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            wcslen(found.cFileName) == prefixLength + ReplacementSuffixLength)
            DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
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
    // The existing target, held with share mode 0 until Commit() puts the new file in its place.
    UniqueHandle target;
    UniqueHandle temp;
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

    // A link at the target (symbolic link, junction, mount point) is not followed: a run with the
    // highest rights must not write where a link that another user planted leads.
    DWORD attributes = GetFileAttributesW(r.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (ProtectingAttributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        r.Refuse(ERROR_ACCESS_DENIED);

    // A missing file is not created here: it appears only whole, in Commit(), so that a run cut short
    // leaves no empty file where there was none. An existing one is never truncated.
    r.target = UniqueHandle(CreateFileW(r.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!r.target.Valid() && GetLastError() != ERROR_FILE_NOT_FOUND)
        r.Refuse(GetLastError());
    if (r.target.Valid()) {
        const size_t separator = r.path.find_last_of(L'\\');
        if (!IsEntryOf(r.target.Get(), r.path.substr(0, separator + 1), r.path.substr(separator + 1)))
            r.Refuse(ERROR_ACCESS_DENIED);
        // The new file takes the name the old one has on disk, not the spelling it was asked by, in the
        // folder a linked game folder leads to.
        r.path = PathOnDisk(r.target.Get()).value_or(r.path);
    }

    size_t separator = r.path.find_last_of(L'\\');
    std::wstring folder = r.path.substr(0, separator + 1);
    std::wstring name = r.path.substr(separator + 1);
    // The target is ours now: what runs cut short before us left beside it goes.
    if (r.target.Valid())
        RemoveLeftovers(folder, name);
    // Where the folder is missing or not writable, this gives the reason that creating the target would.
    r.temp = CreateReplacement(folder, name, r.tempPath);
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
    const bool replacing = r.target.Valid();
    r.target.Close();
    // ReplaceFileW keeps the replaced file's attributes and security. A target that was missing is
    // not replaced when it has appeared since.
    bool moved = replacing
        ? ReplaceFileW(r.path.c_str(), r.tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        : MoveFileExW(r.tempPath.c_str(), r.path.c_str(), MOVEFILE_WRITE_THROUGH);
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
    target.Close();
}
