#include "Win32File.h"

#include "FileReplacement.h"

#include <aclapi.h>

#include <vector>

std::wstring FullPathOf(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    // The measured size counts the closing NUL, the size returned by the filling call does not:
    // for C:\a they are 5 and 4, and the resize drops the extra unit.
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

std::optional<std::wstring> PathOnDisk(HANDLE file)
{
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
        return std::nullopt;
    std::wstring path(size, L'\0');
    size = GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A result as large as the buffer is the size needed, not a length written: the path grew
    // between the two calls.
    if (size == 0 || size >= path.size())
        return std::nullopt;
    path.resize(size);
    return path;
}

std::optional<std::wstring> FolderOnDisk(const std::wstring& folder)
{
    UniqueHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::optional<std::wstring> path = handle.Valid() ? PathOnDisk(handle.Get()) : std::nullopt;
    if (path && path->back() != L'\\')
        *path += L'\\';
    return path;
}

std::optional<bool> IsEntryOf(HANDLE file, const std::optional<std::wstring>& folderOnDisk, std::wstring_view name,
    NameCase nameCase)
{
    std::optional<std::wstring> filePath = PathOnDisk(file);
    if (!filePath || !folderOnDisk)
        return std::nullopt;
    const std::wstring_view path = *filePath;
    if (path.size() != folderOnDisk->size() + name.size() || !path.starts_with(*folderOnDisk))
        return false;
    const std::wstring_view fileName = path.substr(folderOnDisk->size());
    return CompareStringOrdinal(fileName.data(), static_cast<int>(fileName.size()), name.data(),
               static_cast<int>(name.size()), nameCase == NameCase::Ignored) == CSTR_EQUAL;
}

std::wstring WideReplacementPrefix(const std::wstring& name, std::string_view mark)
{
    return std::wstring(AsWide(ReplacementPrefix(AsUtf16(name), mark)));
}

UniqueHandle CreateFileBeside(const std::wstring& folder, const std::wstring& name, std::string_view mark,
    DWORD share, std::wstring& newPath)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[ReplacementSuffixLength + 1];
        unsigned seed = GetCurrentProcessId() * 2654435761u + GetTickCount() + ++counter * 40503u;
        // Hexadecimal digits by hand: the C runtime's printf family would bring its floating point along.
        for (size_t digit = ReplacementSuffixLength; digit-- > 0; seed >>= 4)
            suffix[digit] = L"0123456789abcdef"[seed & 0xF];
        suffix[ReplacementSuffixLength] = L'\0';
        newPath = folder + WideReplacementPrefix(name, mark) + suffix;
        UniqueHandle file(
            CreateFileW(newPath.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.Valid() || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return file;
    }
    return UniqueHandle();
}

namespace {

// Whether the open file (with READ_CONTROL) belongs to the user the program runs as: its owner is the
// user, or the owner the user's new files get (the Administrators group, for an elevated run).
bool IsOurs(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
            &security) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<BYTE> information(size);
            if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size))
                continue;
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(information.data())->Owner;
            ours = ours || EqualSid(owner, sid);
        }
        CloseHandle(token);
    }
    LocalFree(security);
    return ours;
}

// Deletes a leftover of a run cut short, when it is what it seems: a file of the folder itself, no link
// and no folder, and the user's own. Measured under Wine 8: DeleteFileW on a Unix symbolic link removes
// what the link names. The file is deleted through the handle it was checked by, so nothing can take its
// name meanwhile; a hard link loses this name only. The file of a writer at work is shared with nobody
// who would delete it: it cannot be opened, and stays.
void RemoveLeftover(const std::optional<std::wstring>& folderOnDisk, const std::wstring& folder, const std::wstring& name)
{
    UniqueHandle file(CreateFileW((folder + name).c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !IsEntryOf(file.Get(), folderOnDisk, name, NameCase::Exact).value_or(false) || !IsOurs(file.Get()))
        return;
    FILE_DISPOSITION_INFO disposition {TRUE};
    SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

void RemoveLeftoversBeside(const std::wstring& folder, const std::wstring& name, std::string_view mark)
{
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileW((folder + WideReplacementPrefix(name, mark) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::optional<std::wstring> folderOnDisk = FolderOnDisk(folder);
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            IsReplacementName(AsUtf16(found.cFileName), AsUtf16(name), mark))
            RemoveLeftover(folderOnDisk, folder, found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool PutNewFileInPlace(const std::wstring& target, const std::wstring& newFile, bool replacing)
{
    // ReplaceFileW keeps the replaced file's attributes and security.
    return replacing
        ? ReplaceFileW(target.c_str(), newFile.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        : MoveFileExW(newFile.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}

std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    // The system allocated the text, so it is freed here once copied. On failure the pointer stays
    // null and the message empty, which leads to the numbered fallback below.
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                   message.back() == L'.'))
        message.pop_back();
    std::optional<std::string> utf8 = TryWideToUtf8(message);
    return utf8 && !utf8->empty() ? *utf8 : "system error " + std::to_string(error);
}
