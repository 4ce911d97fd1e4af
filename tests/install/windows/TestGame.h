#pragma once
// The game's side of an installation test on Windows: the folder C:\Games\Quenvale\ and the maker's
// key in the registry itself. The tests run under Wine in a prefix of the build's own, one at a time;
// each test starts without the folders and the key, and removes what it made.

#include "AnsiString.h"
#include "FileContent.h"
#include "Win32.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TestGame {
public:
    TestGame()
    {
        Clear();
        dir_ = MakeFolder("C:\\Games\\Quenvale");
    }
    ~TestGame() { Clear(); }
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    // C:\Games\Quenvale\ on disk.
    const fs::path& Dir() const { return dir_; }
    void SetDir(const fs::path& dir) { dir_ = dir; }

    // A folder named by its Windows path, made with its parents.
    fs::path MakeFolder(const AnsiString& windowsPath)
    {
        fs::path folder(AnsiToWide(windowsPath));
        fs::create_directories(folder);
        return folder;
    }

    // A symbolic link of the host's at link, naming the file or folder named: under Wine, Windows
    // programs cannot make one.
    void MakeLink(const fs::path& link, const fs::path& named) { RunOnHost("ln -s '" + HostPath(named) + "' '" + HostPath(link) + "'"); }

    // Runs a shell command on the host, in the host's folder of drive C:, and waits for its end. Wine
    // starts a Unix program but gives no handle to wait on: the command leaves a file that tells.
    static void RunOnHost(const std::string& command)
    {
        const fs::path done = L"C:\\qx-host-done";
        const std::string doneOnHost = HostPath(done);
        std::wstring line = Utf8Path("/bin/sh -c \"cd '" + HostPath(L"C:\\") + "' && " + command + "; echo $? >'" +
                                     doneOnHost + ".part'; mv '" + doneOnHost + ".part' '" + doneOnHost + "'\"").wstring();
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            throw std::runtime_error("cannot run a host command: " + command);
        for (int wait = 0; wait < 500 && !fs::exists(done); ++wait)
            Sleep(20);
        const std::string status = ReadFile(done);
        fs::remove(done);
        if (status != "0\n")
            throw std::runtime_error("the host command failed (" + status + "): " + command);
    }

    // Writes GameDir in the game's key, as type with the given bytes.
    void SetGameDir(DWORD type, const std::string& data)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, GameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create the game's key");
        LSTATUS set = RegSetValueExW(key, L"GameDir", 0, type, reinterpret_cast<const BYTE*>(data.data()),
            static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        if (set != ERROR_SUCCESS)
            throw std::runtime_error("cannot write GameDir");
    }

    // Whether the maker's key exists, with no values of its own.
    bool MakerKeyIsEmpty() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, MakerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD values = 1;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
            nullptr, nullptr);
        RegCloseKey(key);
        return values == 0;
    }

private:
    static fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

    // Where a file on drive C: is on the host, also one that does not exist yet.
    static std::string HostPath(const fs::path& path)
    {
        using UnixFileName = char*(CDECL*)(LPCWSTR);
        auto unixFileName = reinterpret_cast<UnixFileName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char* name = unixFileName ? unixFileName(path.c_str()) : nullptr;
        if (!name)
            throw std::runtime_error("no host path outside Wine");
        std::string hostPath = name;
        HeapFree(GetProcessHeap(), 0, name);
        return hostPath;
    }

    static constexpr const wchar_t* MakerKey = L"Software\\Brenvik";
    static constexpr const wchar_t* GameKey = L"Software\\Brenvik\\Quenvale";

    // The folders the tests make on C:, read-only files in them included, and the maker's key.
    static void Clear()
    {
        for (const wchar_t* top : {L"C:\\Games", L"C:\\ゲーム", L"C:\\ΑΒΓ"}) {
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(top, ignored))
                SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove_all(top, ignored);
            // Under Wine, DeleteFileW on a host's symbolic link removes what it names, and the link stays.
            if (fs::exists(top))
                RunOnHost("rm -r '" + HostPath(top) + "'");
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, MakerKey);
    }

    fs::path dir_;
};

// Another program holding the file open and sharing it with nobody, until the hold is let go.
using FileHold = std::shared_ptr<void>;

struct HoldKind {
    const char* name;
    FileHold (*hold)(const fs::path& file);
};

inline std::vector<HoldKind> OtherProgramHolds()
{
    return {{"OpenWithShareModeZero", [](const fs::path& file) {
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold the test file");
        return FileHold(handle, CloseHandle);
    }}};
}
