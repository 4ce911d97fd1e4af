// The file stream's claim of a file whose attributes Windows protects: refused before anything is
// written, as Windows refuses to create a file over a hidden or system one.

#include "Exceptions.h"
#include "FileContent.h"
#include "FileStream.h"
#include "Win32.h"

#include <gtest/gtest.h>

namespace {

TEST(FileStream, RefusesHiddenAndSystemFilesAndKeepsThem)
{
    const fs::path folder = L"C:\\qx-attributes";
    fs::create_directories(folder);
    const fs::path file = folder / "qx_scr2.mbl";
    for (DWORD attribute : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        SCOPED_TRACE(attribute);
        WriteFile(file, "old");
        SetFileAttributesW(file.c_str(), attribute);
        try {
            TFileStream stream("C:\\qx-attributes\\qx_scr2.mbl", fmCreate);
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, "ファイル \"C:\\qx-attributes\\qx_scr2.mbl\" を作成できません。アクセスが拒否されました。");
        }
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ReadFile(file), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    fs::remove_all(folder);
}

} // namespace
