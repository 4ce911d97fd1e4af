#include "WinePath.h"

#include "Exceptions.h"
#include "TextConversion.h"
#include "WinePrefix.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool HasDrive(std::string_view text)
{
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (IsSeparator(c)) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// The entry of dir whose name equals name without regard to case; name itself when none does.
std::string MatchEntry(const std::string& dir, const std::string& name)
{
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) == 0)
        return name;
    std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
    if (!stream)
        return name;
    // name came from code page 932 and always converts; an entry that is not UTF-8 matches nothing.
    const std::u16string folded = FoldCase(TryUtf8ToUtf16(name).value_or(u""));
    while (const dirent* entry = readdir(stream.get())) {
        std::optional<std::u16string> entryName = TryUtf8ToUtf16(entry->d_name);
        if (entryName && FoldCase(*entryName) == folded)
            return entry->d_name;
    }
    return name;
}

} // namespace

MappedPath MapWindowsPath(const AnsiString& windowsPath)
{
    return MapWindowsPath(windowsPath, WinePrefixDirectory());
}

MappedPath MapWindowsPath(const AnsiString& windowsPath, const std::string& prefix)
{
    MappedPath mapped;
    mapped.fullPath = windowsPath;
    // Convert first: the trail byte of a double-byte character may be 0x5C, which is not a separator.
    std::string text;
    try {
        text = AnsiToUtf8(windowsPath);
    } catch (const Exception&) {
        mapped.error = EILSEQ;
        return mapped;
    }

    // \\?\C:\ and \\.\C:\ (with either separator) name drive C: itself, as Wine maps them; the
    // full name keeps the form, as GetFullPathName keeps it.
    std::string device;
    if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == '?' || text[2] == '.') &&
        IsSeparator(text[3]) && HasDrive(text.substr(4))) {
        device = std::string("\\\\") + text[2] + "\\";
        text.erase(0, 4);
    }
    char drive = 'C';
    if (HasDrive(text)) {
        drive = text[0];
        text.erase(0, 2);
    } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        // Network names (\\server\share) and other devices have no place in a prefix.
        mapped.error = ENOENT;
        return mapped;
    }

    std::vector<std::string> parts = SplitComponents(text);
    bool trailingSeparator = parts.size() > 1 && parts.back().empty();
    std::vector<std::string> components;
    for (const std::string& part : parts) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(part);
    }

    std::string full = device + drive + ":";
    char lowerDrive = static_cast<char>(drive | 0x20);
    std::string host = prefix + "/dosdevices/" + lowerDrive + ":";
    for (const std::string& component : components) {
        full += "\\" + component;
        host += "/" + MatchEntry(host, component);
    }
    if (components.empty() || trailingSeparator)
        full += "\\";
    mapped.fullPath = Utf8ToAnsi(full);
    mapped.hostPath = host;
    return mapped;
}
