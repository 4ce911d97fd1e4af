/*
 * Wraps the system's path, file creation and error text calls for UTF-16 names. The path functions
 * ask for the needed size first, then fill a string and trim it. Creating a file beside another
 * joins the folder, a prefix derived from the name and a varying hexadecimal suffix, and tries
 * again while that name is taken.
 */
#include "Win32File.h"

#include "FileReplacement.h"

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

std::wstring WideReplacementPrefix(const std::wstring& name)
{
    return std::wstring(AsWide(ReplacementPrefix(AsUtf16(name))));
}

UniqueHandle CreateFileBeside(const std::wstring& folder, const std::wstring& name, DWORD share,
    std::wstring& newPath)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[ReplacementSuffixLength + 1];
        // The counter grows with each attempt, so the seed changes even when the process and the
        // tick count are the same. The mask below keeps 24 bits, which is at most six hexadecimal
        // digits.
        unsigned seed = GetCurrentProcessId() * 2654435761u + GetTickCount() + ++counter * 40503u;
        swprintf(suffix, ReplacementSuffixLength + 1, L"%06x", seed & 0xFFFFFFu);
        newPath = folder + WideReplacementPrefix(name) + suffix;
        UniqueHandle file(
            CreateFileW(newPath.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        // CREATE_NEW never opens an existing file, so only a name collision is worth another
        // attempt. Any other failure returns at once, with the error code still set for the
        // caller.
        if (file.Valid() || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return file;
    }
    return UniqueHandle();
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
