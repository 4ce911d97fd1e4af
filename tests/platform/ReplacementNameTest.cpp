// The name of the new file written beside a target, and which names beside it are such files: in
// UTF-8 names as on Linux, in UTF-16 names as on Windows.

#include "FileReplacement.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplacementName, IsTheTargetsNameBetweenDotsAndFitsAFileName)
{
    EXPECT_EQ(ReplacementPrefix(std::string_view("qx_scr2.mbl")), ".qx_scr2.mbl.");
    EXPECT_EQ(ReplacementPrefix(std::u16string_view(u"qx_scr2.mbl")), u".qx_scr2.mbl.");

    // The longest name that fits whole, and one a unit longer.
    const std::string fits(247, 'n');
    EXPECT_EQ(ReplacementPrefix(fits), "." + fits + ".");
    EXPECT_EQ(ReplacementPrefix(fits + "n"), "." + fits + ".");

    // A character that the cut would split goes whole: U+3042 in three bytes, U+1F600 in two units.
    const std::string hiragana = "\xE3\x81\x82";
    EXPECT_EQ(ReplacementPrefix(std::string(246, 'n') + hiragana), "." + std::string(246, 'n') + ".");
    const std::u16string face = u"\U0001F600";
    EXPECT_EQ(ReplacementPrefix(std::u16string(246, u'n') + face), u"." + std::u16string(246, u'n') + u".");
    EXPECT_EQ(ReplacementPrefix(std::u16string(245, u'n') + face), u"." + std::u16string(245, u'n') + face + u".");
}

TEST(ReplacementName, IsThePrefixAndSixLettersOrDigits)
{
    const struct {
        const char* name;
        bool isReplacement;
    } rows[] = {
        {".qx_scr2.mbl.x1Y2z3", true},
        {".qx_scr2.mbl.000000", true},
        {".qx_scr2.mbl.x1Y2z", false},
        {".qx_scr2.mbl.x1Y2z34", false},
        {".qx_scr2.mbl.x1-2z3", false},
        {".QX_SCR2.MBL.x1Y2z3", false},
        {"qx_scr2.mbl.x1Y2z3", false},
        {".qx_scr2.mbl", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsReplacementName(std::string_view(row.name), "qx_scr2.mbl"), row.isReplacement) << row.name;
        const std::string name = row.name;
        EXPECT_EQ(IsReplacementName(std::u16string(name.begin(), name.end()), u"qx_scr2.mbl"), row.isReplacement) << row.name;
    }
    // A long target's new file is named by the shortened prefix.
    const std::string longName(250, 'n');
    EXPECT_TRUE(IsReplacementName(ReplacementPrefix(longName) + "abc123", longName));
}

// A writer's mark follows the name's dot, the name is shortened to leave it room, and neither writer
// takes the other's files for its own.
TEST(ReplacementName, AMarkTellsWhoseFileItIs)
{
    EXPECT_EQ(ReplacementPrefix(std::string_view("out"), "qxpack-"), ".out.qxpack-");
    EXPECT_EQ(ReplacementPrefix(std::u16string_view(u"out"), "qxpack-"), u".out.qxpack-");
    const std::string longName(250, 'n');
    EXPECT_EQ(ReplacementPrefix(longName, "qxpack-").size() + ReplacementSuffixLength, 255u);
    EXPECT_TRUE(IsReplacementName(ReplacementPrefix(longName, "qxpack-") + "abc123", longName, "qxpack-"));

    EXPECT_TRUE(IsReplacementName(std::string_view(".out.qxpack-x1Y2z3"), "out", "qxpack-"));
    EXPECT_TRUE(IsReplacementName(std::u16string_view(u".out.qxpack-x1Y2z3"), u"out", "qxpack-"));
    EXPECT_FALSE(IsReplacementName(std::string_view(".out.qxpack-x1Y2z3"), "out"));
    EXPECT_FALSE(IsReplacementName(std::string_view(".out.x1Y2z3"), "out", "qxpack-"));
    EXPECT_FALSE(IsReplacementName(std::string_view(".out.qxpack-x1Y2z"), "out", "qxpack-"));
}

} // namespace
