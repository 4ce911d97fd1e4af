#include "InstallLocation.h"

#include "Product.h"
#include "Registry.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Whether text ends with a path separator. Walks the characters, as the trail byte of a Shift-JIS
// character can be 0x5C: "C:\ソ" ends with 'ソ' (0x83 0x5C), not with '\'.
bool EndsWithSeparator(const AnsiString& text)
{
    bool separator = false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        separator = !lead && IsSeparator(text[i]);
        if (lead)
            ++i;
    }
    return separator;
}

} // namespace

AnsiString LookupInstallDir()
{
    TRegIniFile regIni(AnsiString("Software\\") + MakerName);
    AnsiString dir = regIni.ReadString(ProductTitle, "GameDir", "");
    // A relative value or an unexpanded variable such as %SystemDrive%\ names no folder: the game
    // counts as not installed, rather than being updated wherever the program happened to start.
    if (!IsAbsoluteWindowsPath(dir))
        return "";
    // The target's name is joined to the directory as it stands: without a closing separator it would
    // land beside the game directory instead of in it.
    if (!EndsWithSeparator(dir))
        dir += '\\';
    return dir;
}
