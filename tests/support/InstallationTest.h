#pragma once
// The installation test's fixture: the game of each system (TestGame.h in linux/ or windows/), its data
// file and what an installation leaves in its folder. Used by the installation tests of both systems
// and by those of the Linux file stream alone (tests/linux/).

#include "AnsiString.h"
#include "Installation.h"
#include "TestGame.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline const AnsiString Target = "C:\\Games\\Quenvale\\qx_scr2.mbl";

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
