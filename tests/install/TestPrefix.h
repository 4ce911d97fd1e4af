#pragma once
// A Wine prefix of a test's own in a temporary folder, made the current one through WINEPREFIX.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

class TestPrefix {
public:
    TestPrefix()
    {
        std::string pattern = (fs::temp_directory_path() / "qx-prefix-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        setenv("WINEPREFIX", root_.c_str(), 1);
    }
    ~TestPrefix() { fs::remove_all(root_); }
    TestPrefix(const TestPrefix&) = delete;
    TestPrefix& operator=(const TestPrefix&) = delete;

    const fs::path& Root() const { return root_; }
    fs::path UserReg() const { return root_ / "user.reg"; }

    // drive_c with its dosdevices link, as wineboot makes them.
    fs::path MakeDriveC()
    {
        fs::create_directories(root_ / "drive_c");
        fs::create_directories(root_ / "dosdevices");
        fs::create_symlink("../drive_c", root_ / "dosdevices" / "c:");
        return root_ / "drive_c";
    }

private:
    fs::path root_;
};

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
