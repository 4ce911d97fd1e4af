#pragma once
// A Wine prefix of a test's own in a temporary folder, made the current one through WINEPREFIX, and
// the file helpers the tests around it share.

#include "FileContent.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

class TestPrefix {
public:
    // An empty prefix: the parts a test needs are made by the calls below.
    TestPrefix()
    {
        std::string pattern = (fs::temp_directory_path() / "qx-prefix-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        root_ = folder_ / "prefix";
        fs::create_directory(root_);
        setenv("WINEPREFIX", root_.c_str(), 1);
    }
    ~TestPrefix()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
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

    // C:\Games\Quenvale, empty, on drive C:.
    fs::path MakeGameFolder()
    {
        fs::path folder = MakeDriveC() / "Games" / "Quenvale";
        fs::create_directories(folder);
        return folder;
    }

    // A private runtime folder beside the prefix, made the current one through XDG_RUNTIME_DIR.
    void MakeRuntimeDir()
    {
        fs::create_directory(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    }

private:
    fs::path folder_; // holds the prefix and the runtime folder
    fs::path root_;
};

inline unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
