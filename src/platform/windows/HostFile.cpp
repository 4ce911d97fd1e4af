// Host files on Windows: a UTF-8 path goes to the W functions in its full form with the \\?\ prefix,
// which lifts the limit of 260 characters; a device (NUL, CON, a pipe \\.\pipe\NAME) is written in
// place; the new file of an output takes its place with ReplaceFileW, or MoveFileExW where there was
// none. A console control event (Ctrl+C, Ctrl+Break, the console closed, the session ending) removes it
// first.

#include "HostFile.h"

#include "Win32File.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace {

std::runtime_error FileError(const char* what, const std::string& path, DWORD error)
{
    return std::runtime_error(std::string(what) + " " + path + ": " + SystemMessage(error));
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The path the W functions take for a name of any length: its full form with the \\?\ prefix; a
// device's (\\.\NUL, \\.\pipe\NAME) as it is.
std::wstring LongPath(const std::string& path)
{
    std::optional<std::wstring> wide = TryUtf8ToWide(path);
    if (!wide)
        throw FileError("cannot open", path, ERROR_INVALID_NAME);
    const std::wstring full = FullPathOf(*wide);
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\"))
        return full;
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The new file being written, for the console's control handler to remove: the handler runs on a
// thread of its own, and ends the process holding the lock.
std::mutex gTempLock;
std::wstring gTempPath;

BOOL WINAPI RemoveTempAndExit(DWORD)
{
    gTempLock.lock();
    if (!gTempPath.empty())
        DeleteFileW(gTempPath.c_str());
    // What the system's own handler ends a program with.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace

void InstallInterruptHandling()
{
    SetConsoleCtrlHandler(RemoveTempAndExit, TRUE);
}

struct HostInput::Handles {
    std::string name;
    UniqueHandle file;
    // Standard input, which the program does not own.
    HANDLE standard = INVALID_HANDLE_VALUE;

    HANDLE Get() const { return file.Valid() ? file.Get() : standard; }
};

HostInput::HostInput(const std::string& path)
    : handles_(std::make_unique<Handles>())
{
    Handles& h = *handles_;
    if (path == "-") {
        h.name = "standard input";
        h.standard = GetStdHandle(STD_INPUT_HANDLE);
        return;
    }
    h.name = path;
    h.file = UniqueHandle(CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.file.Valid())
        throw FileError("cannot open", path, GetLastError());
}

HostInput::~HostInput() = default;

const std::string& HostInput::Name() const
{
    return handles_->name;
}

int64_t HostInput::BytesLeft() const
{
    const HANDLE file = handles_->Get();
    LARGE_INTEGER size {};
    LARGE_INTEGER at {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
        !SetFilePointerEx(file, LARGE_INTEGER {}, &at, FILE_CURRENT))
        return -1;
    return size.QuadPart > at.QuadPart ? size.QuadPart - at.QuadPart : 0;
}

size_t HostInput::Read(void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        if (!ReadFile(handles_->Get(), static_cast<char*>(buffer) + done, wanted, &got, nullptr)) {
            // The writer of a pipe has closed it: the end of the input.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
            throw FileError("cannot read", handles_->name, GetLastError());
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

struct HostOutput::Handles {
    std::string path;    // OUTPUT as the user named it
    std::wstring target; // the file to replace; empty when written in place
    bool replacesFile = false;
    UniqueHandle file;
    // Standard output, which the program does not own.
    HANDLE standard = INVALID_HANDLE_VALUE;
    // The new file beside the target, as gTempPath names it.
    std::wstring tempPath;

    HANDLE Get() const { return file.Valid() ? file.Get() : standard; }

    // Forgets the new file: the control handler leaves it alone from here on.
    void ForgetTemp()
    {
        std::lock_guard<std::mutex> lock(gTempLock);
        gTempPath.clear();
        tempPath.clear();
    }
};

HostOutput::HostOutput(const std::string& path)
    : handles_(std::make_unique<Handles>())
{
    Handles& h = *handles_;
    h.path = path;
    if (path == "-") {
        h.standard = GetStdHandle(STD_OUTPUT_HANDLE);
        return;
    }
    std::wstring target = LongPath(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (StartsWith(target, L"\\\\.\\") || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        h.file = UniqueHandle(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.file.Valid())
            throw FileError("cannot open", path, GetLastError());
        return;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Through a link, the file it leads to is replaced.
        UniqueHandle existing(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (std::optional<std::wstring> onDisk = existing.Valid() ? PathOnDisk(existing.Get()) : std::nullopt)
            target = *onDisk;
        h.replacesFile = true;
    }
    const size_t separator = target.find_last_of(L'\\');
    std::lock_guard<std::mutex> lock(gTempLock);
    // Shared for deletion: the control handler removes it while it is open.
    h.file = CreateFileBeside(target.substr(0, separator + 1), target.substr(separator + 1), FILE_SHARE_DELETE,
        h.tempPath);
    if (!h.file.Valid()) {
        const DWORD error = GetLastError();
        h.tempPath.clear();
        throw FileError("cannot create a file beside", path, error);
    }
    h.target = target;
    gTempPath = h.tempPath;
}

HostOutput::~HostOutput()
{
    Handles& h = *handles_;
    h.file.Close();
    if (!h.tempPath.empty()) {
        DeleteFileW(h.tempPath.c_str());
        h.ForgetTemp();
    }
}

void HostOutput::Write(const void* buffer, size_t count)
{
    const char* bytes = static_cast<const char*>(buffer);
    for (size_t done = 0; done < count;) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        if (!WriteFile(handles_->Get(), bytes + done, wanted, &written, nullptr))
            throw FileError("cannot write", handles_->path, GetLastError());
        done += written;
    }
}

void HostOutput::Commit()
{
    Handles& h = *handles_;
    if (h.target.empty()) {
        if (!h.file.Close())
            throw FileError("cannot write", h.path, GetLastError());
        return;
    }
    if (!FlushFileBuffers(h.file.Get()) || !h.file.Close())
        throw FileError("cannot write", h.path, GetLastError());
    std::lock_guard<std::mutex> lock(gTempLock);
    // ReplaceFileW keeps the replaced file's attributes and security. A target that was missing is
    // not replaced when it has appeared since.
    const bool moved = h.replacesFile
        ? ReplaceFileW(h.target.c_str(), h.tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        : MoveFileExW(h.tempPath.c_str(), h.target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved)
        throw FileError("cannot replace", h.path, GetLastError());
    gTempPath.clear();
    h.tempPath.clear();
}

bool HostOutput::ToStandardOutput() const
{
    return handles_->path == "-";
}

namespace {

// The identity of the file at path (its volume and its index there), or nothing where there is none.
std::optional<std::pair<DWORD, uint64_t>> FileIdentity(const std::string& path)
{
    UniqueHandle file(CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information {};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &information))
        return std::nullopt;
    return std::pair(information.dwVolumeSerialNumber,
        uint64_t {information.nFileIndexHigh} << 32 | information.nFileIndexLow);
}

} // namespace

bool SameHostFile(const std::string& one, const std::string& other)
{
    const auto identity = FileIdentity(one);
    return identity && identity == FileIdentity(other);
}

std::optional<std::string> MissingFolderOf(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    if (path == "-" || separator == std::string::npos)
        return std::nullopt;
    // The root of a drive keeps its separator.
    const std::string folder = path.substr(0, separator == 0 || path[separator - 1] == ':' ? separator + 1 : separator);
    const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return folder;
}

std::string ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return "";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L'\\'));
    // Without the \\?\ of a long path, as the user knows it.
    if (StartsWith(path, L"\\\\?\\"))
        path.erase(0, 4);
    return TryWideToUtf8(path).value_or("");
}
