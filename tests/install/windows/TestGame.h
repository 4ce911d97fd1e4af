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
