#include "GamePrefixes.h"

#include "AnsiString.h"
#include "GameNames.h"
#include "LauncherPrefixes.h"
#include "UserRegistry.h"
#include "WinePath.h"
#include "WinePrefix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

const std::u16string GameKey = u"Software\\" + std::u16string(MakerName) + u"\\" + std::u16string(ProductName);
constexpr std::u16string_view GameDirName = u"GameDir";

// The game's folder in prefix on this machine; or, with no folder, why the prefix does not hold it.
struct Look {
    std::string folder;
    std::string reason;
};

Look LookForGame(const std::string& prefix)
{
    std::string why;
    const std::optional<RegScan> scan = ReadUserKey(prefix, GameKey, why);
    if (!scan)
        return {{}, why.empty() ? "there is no user.reg" : "its user.reg cannot be read: " + why};
    const RegKey* key = FindKey(scan->keys, GameKey);
    const RegValue* value = key ? FindValue(*key, GameDirName) : nullptr;
    // The key's names are ASCII.
    const std::string named = "GameDir under HKEY_CURRENT_USER\\" + std::string(GameKey.begin(), GameKey.end());
    if (!value)
        return {{}, "its user.reg has no " + named};
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        return {{}, named + " is not text"};
    const std::u16string_view units = std::u16string_view(value->units).substr(0, value->units.find(u'\0'));
    const std::optional<AnsiString> dir = TryUtf16ToAnsi(units);
    if (!dir)
        return {{}, named + " holds a character that code page 932 lacks"};
    const std::string shown = "GameDir \"" + TryAnsiToUtf8(*dir).value() + "\"";
    if (!IsAbsoluteWindowsPath(*dir))
        return {{}, shown + " is not an absolute Windows path"};
    const MappedPath mapped = MapWindowsPath(*dir, prefix);
    std::error_code error;
    if (mapped.error != 0 || !std::filesystem::is_directory(mapped.hostPath, error))
        return {{}, shown + " names no folder in this prefix"};
    const std::filesystem::path folder = std::filesystem::canonical(mapped.hostPath, error);
    return {error ? mapped.hostPath : folder.string(), {}};
}

} // namespace

GameSearch FindGameInLauncherPrefixes(const LauncherHome& home)
{
    const LauncherSearch search = FindLauncherPrefixes(home);
    GameSearch game;
    for (const LauncherPrefix& found : search.prefixes) {
        const Look look = LookForGame(found.prefix.string());
        if (look.folder.empty())
            game.notes.push_back("looked in " + found.prefix.string() + " (" + found.launcher + "): " + look.reason);
        else
            game.holding.push_back({found.launcher, found.prefix.string(), look.folder});
    }
    game.skipped = search.skipped;
    return game;
}

bool UseGamePrefix(const PrefixQuestion& ask)
{
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return true;
    const GameSearch search = FindGameInLauncherPrefixes(LauncherHome::FromEnvironment());
    for (const std::string& line : search.skipped)
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
    if (search.holding.empty()) {
        for (const std::string& note : search.notes)
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, note.c_str());
        return true;
    }
    size_t chosen = 0;
    if (search.holding.size() > 1) {
        const std::optional<size_t> picked = ask(search.holding);
        if (!picked)
            return false;
        chosen = *picked;
    }
    UseWinePrefix(search.holding[chosen].prefix);
    return true;
}
