// Host files on Windows: a UTF-8 path goes to the W functions in its full form with the \\?\ prefix,
// which lifts the limit of 260 characters; a device (NUL, CON, a pipe \\.\pipe\NAME) is written in
// place, and an OUTPUT named as another device or as a stream of a file is refused; the new file of an
// output takes its place with ReplaceFileW, or MoveFileExW where there was none. A console control
// event (Ctrl+C, Ctrl+Break, the console closed, the session ending) removes it first; a run that ends
// without one (killed, or under Wine by SIGTERM or SIGHUP) leaves it to the clean-up of the next run
// that writes there.

#include "HostFile.h"

#include "Win32File.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace {

std::runtime_error FileError(const char* what, const std::string& path, DWORD error)
{
    return std::runtime_error(std::string(what) + " " + path + ": " + SystemMessage(error));
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A path without the \\?\ of a long path, as the user and other programs know it.
std::wstring WithoutLongPrefix(const std::wstring& path)
{
    if (StartsWith(path, L"\\\\?\\UNC\\"))
        return L"\\" + path.substr(7);
    if (StartsWith(path, L"\\\\?\\"))
        return path.substr(4);
    return path;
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

// The device that Windows takes a file name for in any folder, as DOS did, when it is one: AUX, CON,
// NUL, PRN, COM1-COM9 or LPT1-LPT9, in any letter case, also before an extension or a stream and with
// spaces after it ("aux.txt", "COM1:x", "nul .bin").
std::optional<std::string> DeviceNamed(std::string_view name)
{
    std::string base(name.substr(0, name.find_first_of(".:")));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool numbered = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
        base[3] <= '9';
    if (numbered || base == "AUX" || base == "CON" || base == "NUL" || base == "PRN")
        return base;
    return std::nullopt;
}

// Refuses an OUTPUT that Windows would not make a file of its own: a name it takes for a device, but
// for NUL and CON by themselves, which are written as asked; or a stream of a file, which a colon
// names after the drive's.
void RefuseDevicesAndStreams(const std::string& path)
{
    std::string_view rest = path;
    if (rest.starts_with("\\\\?\\") || rest.starts_with("\\\\.\\"))
        rest.remove_prefix(4);
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
        rest.remove_prefix(2);
    const std::string_view name = rest.substr(rest.find_last_of("\\/") + 1);
    if (const std::optional<std::string> device = DeviceNamed(name)) {
        if ((*device != "NUL" && *device != "CON") || name.size() != device->size())
            throw std::runtime_error("cannot write " + path + ": Windows takes " + std::string(name) + " for the device " +
                                     *device + ", not a file: give OUTPUT another name");
    }
    if (rest.find(':') != std::string_view::npos)
        throw std::runtime_error("cannot write " + path + ": on Windows a colon names a stream inside a file, not a file "
                                 "of its own: give OUTPUT a name without one");
}

// The identity of the regular file that handle is open on; nothing for a pipe, a device or a folder.
// Measured under Wine 8: a standard stream that a Linux shell opened on a file refuses
// GetFileInformationByHandle, as it cannot tell its volume, but tells its index (FileIdInfo, with the
// volume 0).
std::optional<HostFileId> RegularFileId(HANDLE handle)
{
    FILE_STANDARD_INFO standard {};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) || standard.Directory)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileInformationByHandle(handle, &information))
        return HostFileId {information.dwVolumeSerialNumber,
                           uint64_t {information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    FILE_ID_INFO id {};
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id))
        return std::nullopt;
    uint64_t index = 0;
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    return HostFileId {id.VolumeSerialNumber, index};
}

// Windows' own lock: the standard library of the -win32 compilers, which build the 32-bit programs,
// has no std::mutex.
class TempLock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// The new file being written, for the console's control handler to remove: the handler runs on a
// thread of its own, and ends the process holding the lock.
TempLock gTempLock;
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

std::optional<HostFileId> HostInput::FileId() const
{
    return RegularFileId(handles_->Get());
}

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
    std::string name;    // what messages call it
    std::wstring target; // the file to replace; empty when written in place
    bool replacesFile = false;
    std::optional<HostFileId> replaced;
    // In place, the device; otherwise the new file beside the target, made at the first write.
    UniqueHandle file;
    // Standard output, which the program does not own.
    HANDLE standard = INVALID_HANDLE_VALUE;
    // The new file beside the target, as gTempPath names it.
    std::wstring tempPath;

    // The handle written: in place, or the new file, made first when there is none yet.
    HANDLE Get();

    // Forgets the new file: the control handler leaves it alone from here on.
    void ForgetTemp()
    {
        std::lock_guard<TempLock> lock(gTempLock);
        gTempPath.clear();
        tempPath.clear();
    }
};

HANDLE HostOutput::Handles::Get()
{
    if (target.empty() || file.Valid())
        return file.Valid() ? file.Get() : standard;
    const size_t separator = target.find_last_of(L'\\');
    const std::wstring folder = target.substr(0, separator + 1);
    const std::wstring targetName = target.substr(separator + 1);
    std::lock_guard<TempLock> lock(gTempLock);
    RemoveLeftoversBeside(folder, targetName, HostOutputMark);
    // Shared for deletion: the control handler removes it while it is open.
    file = CreateFileBeside(folder, targetName, HostOutputMark, FILE_SHARE_DELETE, tempPath);
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        tempPath.clear();
        throw FileError("cannot create a file beside", path, error);
    }
    gTempPath = tempPath;
    return file.Get();
}

HostOutput::HostOutput(const std::string& path)
    : handles_(std::make_unique<Handles>())
{
    Handles& h = *handles_;
    h.path = path;
    h.name = path == "-" ? "standard output" : path;
    if (path == "-") {
        h.standard = GetStdHandle(STD_OUTPUT_HANDLE);
        return;
    }
    RefuseDevicesAndStreams(path);
    std::wstring target = LongPath(path);
    if (StartsWith(target, L"\\\\.\\")) {
        // A device is written in place. It is opened once: the server of a pipe takes each opening for a
        // client of its own.
        h.file = UniqueHandle(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.file.Valid() && GetFileType(h.file.Get()) != FILE_TYPE_DISK)
            return;
        // A file named in the devices' namespace (\\.\C:\out.exe) is a file like any other.
        h.file.Close();
        target = L"\\\\?\\" + target.substr(4);
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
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
        h.replaced = existing.Valid() ? RegularFileId(existing.Get()) : std::nullopt;
        h.replacesFile = true;
    }
    h.target = target;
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

const std::string& HostOutput::Name() const
{
    return handles_->name;
}

std::optional<HostFileId> HostOutput::FileId() const
{
    const Handles& h = *handles_;
    if (!h.target.empty())
        return h.replaced;
    return RegularFileId(h.file.Valid() ? h.file.Get() : h.standard);
}

void HostOutput::Write(const void* buffer, size_t count)
{
    const HANDLE file = handles_->Get();
    const char* bytes = static_cast<const char*>(buffer);
    for (size_t done = 0; done < count;) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        if (!WriteFile(file, bytes + done, wanted, &written, nullptr))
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
    if (!FlushFileBuffers(h.Get()) || !h.file.Close())
        throw FileError("cannot write", h.path, GetLastError());
    std::lock_guard<TempLock> lock(gTempLock);
    if (!PutNewFileInPlace(h.target, h.tempPath, h.replacesFile))
        throw FileError("cannot replace", h.path, GetLastError());
    gTempPath.clear();
    h.tempPath.clear();
}

bool HostOutput::ToStandardOutput() const
{
    return handles_->path == "-";
}

bool HostOutput::WritesInPlace() const
{
    return handles_->target.empty();
}

void HostOutput::NewFileLike(const HostInput&)
{
}

std::string HostOutput::HandOverNewFile()
{
    Handles& h = *handles_;
    if (!FlushFileBuffers(h.Get()) || !h.file.Close())
        throw FileError("cannot write", h.path, GetLastError());
    return TryWideToUtf8(WithoutLongPrefix(h.tempPath)).value_or("");
}

void HostOutput::DiscardNewFile()
{
    Handles& h = *handles_;
    h.file.Close();
    if (!h.tempPath.empty())
        DeleteFileW(h.tempPath.c_str());
    h.ForgetTemp();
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

std::string DefaultTemplatePath()
{
    std::wstring path = ProgramPath();
    const size_t separator = path.find_last_of(L'\\');
    path.resize(separator == std::wstring::npos ? 0 : separator);
    return TryWideToUtf8(WithoutLongPrefix(path) + L"\\qxupdate.exe").value_or("");
}

std::string ShellWord(const std::string& path)
{
    // A Windows path holds no quote; inside quotes cmd reads & | < > ^ as they are, but not %.
    if (path.find('%') != std::string::npos)
        throw std::runtime_error("cannot hand " + path + " to cmd: a % in it would be read as a variable; "
                                 "give OUTPUT a path without one");
    return "\"" + path + "\"";
}

int RunShellCommand(const std::string& command)
{
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::optional<std::wstring> wide = TryUtf8ToWide(command);
    if (length == 0 || length >= MAX_PATH || !wide)
        throw std::runtime_error("cannot start cmd for the command " + command);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    // With /s cmd takes the outer quotes off and reads the command as it is, quotes and all.
    std::wstring line = L"cmd.exe /s /c \"" + *wide + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        throw FileError("cannot start", TryWideToUtf8(cmd).value_or("cmd.exe"), GetLastError());
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    DWORD code = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
