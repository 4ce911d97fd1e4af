#pragma once
// The game's side of an installation test on Linux: a Wine prefix of the test's own, as wineboot
// leaves it, with the folder C:\Games\Quenvale\ on drive C: and the registry in its user.reg.

#include "AnsiString.h"
#include "RegistryReader.h"
#include "TestPrefix.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TestGame {
public:
    TestGame()
    {
        dir_ = prefix_.MakeGameFolder();
        WriteFile(prefix_.UserReg(), "WINE REGISTRY Version 2\n");
    }

    // C:\Games\Quenvale\ on disk.
    const fs::path& Dir() const { return dir_; }
    void SetDir(const fs::path& dir) { dir_ = dir; }
    TestPrefix& Prefix() { return prefix_; }

    // A folder named by its Windows path on drive C:, made with its parents.
    fs::path MakeFolder(const AnsiString& windowsPath)
    {
        std::string path = AnsiToUtf8(windowsPath.substr(3));
        for (char& c : path)
            if (c == '\\')
                c = '/';
        fs::path folder = prefix_.Root() / "drive_c" / path;
        fs::create_directories(folder);
        return folder;
    }

    // A symbolic link at link, naming the file or folder named.
    void MakeLink(const fs::path& link, const fs::path& named) { fs::create_symlink(named, link); }

    // Writes GameDir in the game's key, as type with the given bytes.
    void SetGameDir(uint32_t type, const std::string& data)
    {
        std::string text = "WINE REGISTRY Version 2\n\n[Software\\\\Brenvik\\\\Quenvale] 1\n\"GameDir\"=hex(" +
                           std::to_string(type) + "):";
        for (size_t i = 0; i < data.size(); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%s%02x", i ? "," : "", static_cast<unsigned char>(data[i]));
            text += byte;
        }
        WriteFile(prefix_.UserReg(), text + "\n");
    }

    // Whether the maker's key exists, with no values of its own.
    bool MakerKeyIsEmpty() const
    {
        std::optional<std::vector<RegKey>> keys = ParseRegistryFile(ReadFile(prefix_.UserReg()));
        const RegKey* key = keys ? FindKey(*keys, u"Software\\Brenvik") : nullptr;
        return key && key->values.empty();
    }

private:
    TestPrefix prefix_;
    fs::path dir_;
};

// Another program holding the file, until the hold is let go: each way a program may guard it, on an
// open file description of its own.
using FileHold = std::shared_ptr<void>;

struct HoldKind {
    const char* name;
    FileHold (*hold)(const fs::path& file);
};

template <int Lock(int fd)>
FileHold HeldWith(const fs::path& file)
{
    int fd = open(file.c_str(), O_RDWR);
    if (Lock(fd) != 0)
        throw std::runtime_error("cannot lock the test file");
    return FileHold(new int(fd), [](void* held) {
        close(*static_cast<int*>(held));
        delete static_cast<int*>(held);
    });
}

inline int RecordLock(int fd)
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &l);
}

inline int ReadLock(int fd)
{
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &l);
}

inline int SharedFlock(int fd)
{
    return flock(fd, LOCK_SH);
}

// Another process with the file open and no lock on it, as the game has it open under Wine, whose
// sharing modes no other program sees.
inline FileHold OpenInAnotherProcess(const fs::path& file)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = fork();
    if (child == 0) {
        if (open(file.c_str(), O_RDONLY) >= 0)
            (void)!write(ready[1], "", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char opened;
    const bool held = child > 0 && read(ready[0], &opened, 1) == 1;
    close(ready[0]);
    FileHold hold(new pid_t(child), [](void* process) {
        const pid_t pid = *static_cast<pid_t*>(process);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        delete static_cast<pid_t*>(process);
    });
    if (!held)
        throw std::runtime_error("the other process could not open the test file");
    return hold;
}

inline std::vector<HoldKind> OtherProgramHolds()
{
    return {
        {"RecordLock", HeldWith<RecordLock>},
        {"ReadLock", HeldWith<ReadLock>},
        {"SharedFlock", HeldWith<SharedFlock>},
        {"OpenInAnotherProcess", OpenInAnotherProcess},
    };
}
