// The installation of a linked payload into the game's folder, with the resources under it: on
// Linux in a Wine prefix, on Windows on drive C: (TestGame.h of each system).

#include "DecodePayload.h"
#include "Exceptions.h"
#include "FileStream.h"
#include "InstallLocation.h"
#include "Installation.h"
#include "InstallationTest.h"
#include "PayloadCheck.h"
#include "Product.h"
#include "RegistryData.h"
#include "Resources.h"
#include "TestPayloads.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

TEST_F(Installation, CreatesTheTarget)
{
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

TEST_F(Installation, ReplacesTheFileInTheDirectoryTheRegistryNames)
{
    game_.SetGameDir(Sz, StoredText(u"C:\\Games\\Quenvale\\"));
    WriteFile(File(), "the earlier release");
    EXPECT_TRUE(ExtractPayload("GOOD", LookupInstallDir() + TargetFileName));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

TEST_F(Installation, ReplacesALongerTargetWhole)
{
    WriteFile(File(), std::string(100000, 'o'));
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

// GameDir as a name that opens drive C: itself, in each form: both programs update the game's file
// on the drive, as Windows and Wine open these names.
struct DriveFormCase {
    const char* name;
    const char16_t* gameDir;
};

void PrintTo(const DriveFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class GameDirDriveForm : public Installation, public testing::WithParamInterface<DriveFormCase> {};

TEST_P(GameDirDriveForm, UpdatesTheFileOnTheDrive)
{
    game_.SetGameDir(Sz, StoredText(GetParam().gameDir));
    WriteFile(File(), "the earlier release");
    EXPECT_TRUE(ExtractPayload("GOOD", LookupInstallDir() + TargetFileName));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

INSTANTIATE_TEST_SUITE_P(Installation, GameDirDriveForm, testing::Values(
    DriveFormCase{"ExtendedLength", u"\\\\?\\C:\\Games\\Quenvale\\"},
    DriveFormCase{"ExtendedLengthWithoutSeparator", u"\\\\?\\C:\\Games\\Quenvale"},
    DriveFormCase{"Device", u"\\\\.\\C:\\Games\\Quenvale\\"},
    DriveFormCase{"ExtendedLengthWithSlashes", u"//?/C:/Games/Quenvale/"},
    DriveFormCase{"DeviceWithSlashes", u"//./C:/Games/Quenvale/"}),
    [](const testing::TestParamInfo<DriveFormCase>& row) { return std::string(row.param.name); });

// A refusal leaves the game folder as it found it.
struct Refusal {
    const char* name;
    AnsiString resource;
    AnsiString target;
    // Prepares the game folder; returns what another program holds during the installation.
    FileHold (*prepare)(const fs::path& file);
    std::string message;
    // When set, another program holds the old file this way.
    FileHold (*hold)(const fs::path& file) = nullptr;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

FileHold Nothing(const fs::path&)
{
    return nullptr;
}

FileHold OldFile(const fs::path& file)
{
    WriteFile(file, "old");
    return nullptr;
}

FileHold ReadOnlyFile(const fs::path& file)
{
    OldFile(file);
    fs::permissions(file, fs::perms(0444));
    return nullptr;
}

std::vector<Refusal> Refusals()
{
    const std::string held = CannotCreate(Target, "別のプログラムがこのファイルを使用しているため、アクセスできません。");
    const std::string missing = "NOPE リソースが見つかりません";
    std::vector<Refusal> refusals = {
        {"ReadOnlyTarget", "GOOD", Target, ReadOnlyFile, CannotCreate(Target, "アクセスが拒否されました。")},
        // The full path is named, made as Windows makes it.
        {"MissingDirectory", "GOOD", "C:\\Games\\.\\Quenvale\\..\\Missing\\qx_scr2.mbl", Nothing,
         CannotCreate("C:\\Games\\Missing\\qx_scr2.mbl", "指定されたパスが見つかりません。")},
        {"MissingDrive", "GOOD", "D:\\qx_scr2.mbl", Nothing,
         CannotCreate("D:\\qx_scr2.mbl", "指定されたパスが見つかりません。")},
        // The resource is looked up before the target is touched.
        {"MissingResource", "NOPE", Target, Nothing, missing},
        {"MissingResourceBeforeReadOnlyTarget", "NOPE", Target, ReadOnlyFile, missing},
    };
    for (const HoldKind& kind : OtherProgramHolds())
        refusals.push_back({kind.name, "GOOD", Target, OldFile, held, kind.hold});
    // A payload that does not claim its sum is damaged: every payload we make claims one.
    for (const char* name : MarkCases)
        refusals.push_back({name, name, Target, OldFile, "パッチデータが壊れています"});
    return refusals;
}

class Refused : public Installation, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithItsMessageAndTheFolderUntouched)
{
    const Refusal& refusal = GetParam();
    refusal.prepare(File());
    FileHold held = refusal.hold ? refusal.hold(File()) : nullptr;
    const Names before = Listing();
    EXPECT_EQ(MessageOf<Exception>(refusal.resource, refusal.target), refusal.message);
    held.reset();
    EXPECT_EQ(Listing(), before);
    if (!before.empty()) {
        EXPECT_EQ(ReadFile(File()), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Installation, Refused, testing::ValuesIn(Refusals()),
                         [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

TEST_F(Installation, AFailedDecodeKeepsTheEarlierFile)
{
    // BROKEN fails after a first block has been written.
    EXPECT_EQ(MessageOf<EPayloadError>("BROKEN", Target), "パッチデータが壊れています");
    EXPECT_EQ(Listing(), Names{}) << "a target made for the installation goes again";

    WriteFile(File(), "old");
    EXPECT_EQ(MessageOf<EPayloadError>("BROKEN", Target), "パッチデータが壊れています");
    EXPECT_EQ(ReadFile(File()), "old");
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

// A run cut short leaves its new file beside the target, named ".<target>.XXXXXX": the next run
// deletes it, whether the target is there or not.
TEST_F(Installation, ClearsWhatARunCutShortLeft)
{
    for (bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "earlier file" : "no earlier file");
        fs::remove(File());
        if (earlierFile)
            WriteFile(File(), "old");
        WriteFile(game_.Dir() / ".qx_scr2.mbl.x1Y2z3", "partial");
        EXPECT_TRUE(ExtractPayload("GOOD", Target));
        EXPECT_EQ(ReadFile(File()), GoodContent);
        EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
    }
}

// Only what runs cut short left goes: the new file of a writer at work stays.
TEST_F(Installation, LeavesTheFileOfAWriterAtWorkAlone)
{
    TFileStream other(Target, fmCreate);
    const Names atWork = Listing();
    ASSERT_EQ(atWork.size(), 1u);
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(Listing(), (Names{atWork[0], "qx_scr2.mbl"}));
}

// A name like a leftover's beside the target, and what it is.
struct LeftoverKind {
    const char* name;
    // Makes the leftover-like name, and what it leads to in the folder elsewhere.
    void (*plant)(TestGame& game, const fs::path& leftover, const fs::path& elsewhere);
    bool removed;
};

void PrintTo(const LeftoverKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const LeftoverKind LeftoverKinds[] = {
    {"Leftover", [](TestGame&, const fs::path& leftover, const fs::path&) { WriteFile(leftover, "partial"); }, true},
    // The other name keeps the data.
    {"HardLinkToAFileElsewhere", [](TestGame&, const fs::path& leftover, const fs::path& elsewhere) {
         WriteFile(elsewhere / "other.dat", "other");
         fs::create_hard_link(elsewhere / "other.dat", leftover);
     }, true},
    {"LinkToAFileElsewhere", [](TestGame& game, const fs::path& leftover, const fs::path& elsewhere) {
         WriteFile(elsewhere / "victim.dat", "victim");
         game.MakeLink(leftover, elsewhere / "victim.dat");
     }, false},
    {"LinkToAFolder", [](TestGame& game, const fs::path& leftover, const fs::path& elsewhere) {
         fs::create_directory(elsewhere / "folder");
         WriteFile(elsewhere / "folder" / "inside.dat", "inside");
         game.MakeLink(leftover, elsewhere / "folder");
     }, false},
};

class Leftover : public Installation, public testing::WithParamInterface<LeftoverKind> {};

// Only a file of the game folder itself is a leftover: a link of that name stays, and so does what it
// names; a hard link loses that name only. Nothing else under C:\Games changes.
TEST_P(Leftover, IsRemovedOnlyWhenItIsAFileOfTheGameFolder)
{
    const fs::path elsewhere = game_.MakeFolder("C:\\Games\\Elsewhere");
    const fs::path games = elsewhere.parent_path();
    GetParam().plant(game_, game_.Dir() / ".qx_scr2.mbl.a1b2c3", elsewhere);
    std::map<std::string, std::string> expected = Tree(games);
    ASSERT_TRUE(expected.contains("Quenvale/.qx_scr2.mbl.a1b2c3"));

    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    expected["Quenvale/qx_scr2.mbl"] = GoodContent;
    if (GetParam().removed)
        expected.erase("Quenvale/.qx_scr2.mbl.a1b2c3");
    EXPECT_EQ(Tree(games), expected);
}

INSTANTIATE_TEST_SUITE_P(Installation, Leftover, testing::ValuesIn(LeftoverKinds),
                         [](const testing::TestParamInfo<LeftoverKind>& row) { return std::string(row.param.name); });

TEST_F(Installation, FindsJapaneseDirectories)
{
    // 'ソ' is 0x83 0x5C in code page 932: its trail byte must not split the name.
    fs::path japanese = game_.MakeFolder("C:\\ゲーム\\ソフト");
    EXPECT_TRUE(ExtractPayload("GOOD", "C:\\ゲーム\\ソフト\\qx_scr2.mbl"));
    EXPECT_EQ(ReadFile(japanese / "qx_scr2.mbl"), GoodContent);
}

TEST_F(Installation, MatchesExistingNamesWithoutRegardToCase)
{
    const fs::path upper = game_.Dir().parent_path() / "QUENVALE";
    fs::rename(game_.Dir(), upper);
    game_.SetDir(upper);
    WriteFile(upper / "QX_SCR2.MBL", "old");
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(upper / "QX_SCR2.MBL"), GoodContent);
    EXPECT_EQ(Listing(), Names{"QX_SCR2.MBL"});

    // Beyond ASCII too: Greek capitals on disk, small letters in the name.
    const fs::path greek = game_.MakeFolder("C:\\ΑΒΓ");
    EXPECT_TRUE(ExtractPayload("GOOD", "C:\\αβγ\\qx_scr2.mbl"));
    EXPECT_EQ(ReadFile(greek / "qx_scr2.mbl"), GoodContent);
}

TEST(LinkedResources, AreFoundByTypeAndByNameWithoutRegardToCase)
{
    std::optional<std::span<const uint8_t>> good = FindResourceData(HInstance, "good", RT_RCDATA);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size(), 16u + 4 + 28 + 3);  // header, four flag bytes, 28 literals, a three-byte match
    EXPECT_FALSE(FindResourceData(HInstance, "GOOD", RT_GROUP_ICON));
    EXPECT_FALSE(FindResourceData(HInstance, "GOO", RT_RCDATA));

    TResourceStream stream(HInstance, "Good", RT_RCDATA);
    EXPECT_EQ(stream.Size(), static_cast<int32_t>(good->size()));
    EXPECT_EQ(stream.Position(), 0);
    uint8_t byte = 1;
    EXPECT_EQ(stream.Write(&byte, 1), 0);
}

class Summed : public Installation, public testing::WithParamInterface<SumCase> {};

// Every payload of the table decodes to the end; only its sum tells, and the game's file is replaced
// only by a payload that claims its sum and holds it.
TEST_P(Summed, ReplacesTheFileOnlyWhenItsSumHolds)
{
    const SumCase& row = GetParam();
    TResourceStream payload(HInstance, row.name, RT_RCDATA);
    TMemoryStream decoded;
    ASSERT_NO_THROW(DecodePayload(payload, decoded));

    WriteFile(File(), "old");
    if (row.summed && row.holds) {
        EXPECT_TRUE(ExtractPayload(row.name, Target));
        EXPECT_EQ(ReadFile(File()), GoodContent);
    } else {
        // A summed one fails its sum; the unsummed one is refused before its sum would be looked for.
        const std::string message = row.summed ? MessageOf<EPayloadSumError>(row.name, Target)
                                               : MessageOf<EPayloadError>(row.name, Target);
        EXPECT_EQ(message, "パッチデータが壊れています");
        EXPECT_EQ(ReadFile(File()), "old");
    }
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

INSTANTIATE_TEST_SUITE_P(Installation, Summed, testing::ValuesIn(SumCases),
                         [](const testing::TestParamInfo<SumCase>& row) { return std::string(row.param.name); });

// A payload that claims no sum is refused on its header, before the decoder writes a byte.
TEST(SummedPayload, IsRequiredBeforeAnythingIsWritten)
{
    std::vector<AnsiString> names(std::begin(MarkCases), std::end(MarkCases));
    names.push_back("UNSUMMED");
    for (const AnsiString& name : names) {
        SCOPED_TRACE(name);
        TResourceStream payload(HInstance, name, RT_RCDATA);
        TMemoryStream decoded;
        EXPECT_THROW(DecodeSummedPayload(payload, decoded), EPayloadError);
        EXPECT_EQ(decoded.Bytes().size(), 0u);
    }
}

} // namespace
