// Writes a large user.reg as Wine saves it: keys in Wine's order, each with text, number and binary
// values (long binary values over continuation lines), and the game's key among them.
// Usage: make_user_reg MIB OUTPUT [--without-game]
// The game's key holds GameDir "C:\Games\Quenvale\"; --without-game leaves Software\Brenvik out.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void AppendKey(std::string& out, const char* path, int serial)
{
    char line[256];
    std::snprintf(line, sizeof line, "\n[%s] 1797312772\n#time=1dd8c55ba91d1ee\n", path);
    out += line;
    std::snprintf(line, sizeof line,
                  "\"InstallPath\"=\"C:\\\\Program Files\\\\Vendor\\\\App %d\\\\\"\n"
                  "\"Title\"=\"\\x30bd\\x30d5\\x30c8 %d\"\n"
                  "\"Count\"=dword:%08x\n"
                  "\"Path\"=str(2):\"%%ProgramFiles%%\\\\Vendor\\\\%d\"\n",
                  serial, serial, serial, serial);
    out += line;
    out += "\"State\"=hex:";
    for (int i = 0; i < 96; ++i) {
        std::snprintf(line, sizeof line, "%02x%s", (serial * 7 + i) & 0xFF, i == 95 ? "\n" : ",");
        out += line;
        if (i % 24 == 23 && i != 95)
            out += "\\\n  ";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || std::atol(argv[1]) <= 0 || (argc == 4 && std::string(argv[3]) != "--without-game")) {
        std::fputs("usage: make_user_reg MIB OUTPUT [--without-game]\n", stderr);
        return 2;
    }
    const size_t size = static_cast<size_t>(std::atol(argv[1])) << 20;
    const bool withGame = argc == 3;
    std::string out = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
    // Half the keys sort before the game's key, half after it.
    const size_t keys = size / 560;
    char path[128];
    for (size_t i = 0; i < keys / 2; ++i) {
        std::snprintf(path, sizeof path, "Software\\\\Apps\\\\App%06zu", i);
        AppendKey(out, path, static_cast<int>(i));
    }
    if (withGame)
        out += "\n[Software\\\\Brenvik\\\\Quenvale] 1797312772\n#time=1dd8c55ba91d1ee\n@=\"\"\n"
               "\"GameDir\"=\"C:\\\\Games\\\\Quenvale\\\\\"\n";
    for (size_t i = keys / 2; i < keys; ++i) {
        std::snprintf(path, sizeof path, "Software\\\\Vendors\\\\Vendor%06zu", i);
        AppendKey(out, path, static_cast<int>(i));
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
