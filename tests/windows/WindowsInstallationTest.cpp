// What the Windows file stream does on its own under an installation: a link at the target is
// refused, not followed, since the program may run as administrator. Under Wine the links are the
// host's symbolic links.

#include "Exceptions.h"
#include "InstallationTest.h"
#include "TestPayloads.h"

#include <gtest/gtest.h>

namespace {

struct TargetKind {
    const char* name;
    // A shell command run on the host in the folder of drive C:.
    const char* plant;
    // The refusal's reason; none when the file below C:\Games named by updated gets the payload.
    const char* refusal;
    const char* updated = nullptr;
};

void PrintTo(const TargetKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const TargetKind TargetKinds[] = {
    // Wine's disk is case-sensitive: QUENVALE is another folder than Quenvale.
    {"LinkIntoAFolderThatDiffersInCase",
     "mkdir Games/QUENVALE && printf old >Games/QUENVALE/qx_scr2.mbl && ln -s ../QUENVALE/qx_scr2.mbl Games/Quenvale/qx_scr2.mbl",
     "アクセスが拒否されました。"},
    {"FileStoredInCapitals", "printf old >Games/Quenvale/QX_SCR2.MBL", nullptr, "Quenvale/QX_SCR2.MBL"},
    // Wine shows a link that leads nowhere neither by its name nor in the folder's listing: the new
    // file takes its place, and nothing is written where it leads.
    {"DanglingLink", "ln -s ../Missing/qx_scr2.mbl Games/Quenvale/qx_scr2.mbl", nullptr, "Quenvale/qx_scr2.mbl"},
};

class TargetOnDisk : public Installation, public testing::WithParamInterface<TargetKind> {};

TEST_P(TargetOnDisk, IsUpdatedOnlyInTheGameFolderItself)
{
    const TargetKind& kind = GetParam();
    const fs::path games = game_.Dir().parent_path();
    TestGame::RunOnHost(kind.plant);
    std::map<std::string, std::string> expected = Tree(games);
    if (kind.refusal) {
        EXPECT_EQ(MessageOf<EFCreateError>("GOOD", Target), CannotCreate(Target, kind.refusal));
    } else {
        EXPECT_TRUE(ExtractPayload("GOOD", Target));
        expected[kind.updated] = GoodContent;
    }
    EXPECT_EQ(Tree(games), expected);
}

INSTANTIATE_TEST_SUITE_P(Installation, TargetOnDisk, testing::ValuesIn(TargetKinds),
                         [](const testing::TestParamInfo<TargetKind>& row) { return std::string(row.param.name); });

} // namespace
