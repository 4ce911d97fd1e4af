#pragma once
// The installation test's fixture: the game of each system (TestGame.h in tests/install/linux/ or
// windows/), its data file and what an installation leaves in its folder. Used by the installation
// tests of both systems and by those of each backend's file stream alone (tests/linux/, tests/windows/).

#include "AnsiString.h"
#include "Installation.h"
#include "TestGame.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline const AnsiString Target = "C:\\Games\\Quenvale\\qx_scr2.mbl";

// The message of a target that cannot be created, with the system's reason.
inline std::string CannotCreate(const AnsiString& path, const AnsiString& reason)
{
    return "ファイル \"" + path + "\" を作成できません。" + reason;
}

// Every file and folder under top, by its path below top, with what each file holds.
inline std::map<std::string, std::string> Tree(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        tree[entry.path().lexically_relative(top).generic_string()] = entry.is_directory() ? "(folder)" : ReadFile(entry.path());
    return tree;
}

class Installation : public testing::Test {
protected:
    fs::path File() const { return game_.Dir() / "qx_scr2.mbl"; }

    // Every name in the game directory: a leftover temporary file shows here.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(game_.Dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    template <typename E>
    std::string MessageOf(const AnsiString& resource, const AnsiString& target)
    {
        try {
            ExtractPayload(resource, target);
        } catch (const E& e) {
            return e.Message;
        }
        return "no exception";
    }

    TestGame game_;
};

using Names = std::vector<std::string>;
