// Windows paths made full as Windows makes them, and mapped into the prefix only where they name a drive.

#include "WinePath.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(WindowsPath, IsMadeFullAsWindowsMakesIt)
{
    struct {
        AnsiString given;
        AnsiString full;
    } cases[] = {
        {"C:\\Games\\Quenvale\\qx_scr2.mbl", "C:\\Games\\Quenvale\\qx_scr2.mbl"},
        {"c:/games//quenvale/./x\\..\\qx_scr2.mbl", "c:\\games\\quenvale\\qx_scr2.mbl"},
        {"\\Games\\qx_scr2.mbl", "C:\\Games\\qx_scr2.mbl"},
        {"C:\\..\\..\\qx_scr2.mbl", "C:\\qx_scr2.mbl"},
        {"C:\\ゲーム\\ソフト\\", "C:\\ゲーム\\ソフト\\"},
        {"\\\\?\\C:\\Games\\Quenvale\\qx_scr2.mbl", "\\\\?\\C:\\Games\\Quenvale\\qx_scr2.mbl"},
        {"//./c:/games/x/../qx_scr2.mbl", "\\\\.\\c:\\games\\qx_scr2.mbl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapWindowsPath(c.given).fullPath, c.full) << c.given;
        EXPECT_EQ(MapWindowsPath(c.given).error, 0) << c.given;
    }
}

// Only \\?\ and \\.\ before a drive name a drive: servers and other devices have no place in a prefix.
TEST(WindowsPath, NamesNoServerOrDevice)
{
    for (const char* given : {"\\\\server\\share\\qx_scr2.mbl", "//server/share/qx_scr2.mbl",
                                    "\\\\?\\UNC\\server\\share\\qx_scr2.mbl", "\\\\.\\pipe\\qx_scr2.mbl", "\\\\?\\C"}) {
        const MappedPath mapped = MapWindowsPath(given);
        EXPECT_EQ(mapped.error, ENOENT) << given;
        EXPECT_EQ(mapped.hostPath, "") << given;
    }
}

} // namespace
