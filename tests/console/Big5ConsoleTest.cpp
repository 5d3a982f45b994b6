/*
 * Big5ConsoleTest.cpp -- the terminal rule shared by patchtool and
 * sfxtool (tools/common/Big5Console): which locale converts, what a
 * byte that is no Big5 character becomes, and the way back from the
 * terminal.  Expected bytes are written out by hand from the code page
 * tables, not produced by the converter under test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Big5Console.h"

namespace {

const std::string Chinese = "\xA4\xA4\xA4\xE5";              /* 中文 in Big5 */
const std::string ChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string TrailBackslash = "\xB3\x5C";               /* 許: trail byte 0x5C */
const std::string TrailBackslashUtf8 = "\xE8\xA8\xB1";

#ifndef _WIN32

/* Sets the locale variables for one test and restores them after. */
class Big5ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            const char *v = getenv(Names[i]);
            Had[i] = v != nullptr;
            Saved[i] = v ? v : "";
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; i++) {
            if (Had[i])
                setenv(Names[i], Saved[i].c_str(), 1);
            else
                unsetenv(Names[i]);
        }
    }
    static void Locale(const char *all, const char *ctype, const char *lang)
    {
        const char *values[3] = {all, ctype, lang};
        for (int i = 0; i < 3; i++) {
            if (values[i])
                setenv(Names[i], values[i], 1);
            else
                unsetenv(Names[i]);
        }
    }
    static constexpr const char *Names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    bool Had[3];
    std::string Saved[3];
};

TEST_F(Big5ConsoleTest, TheLocaleDecidesWhetherTextsAreConverted)
{
    struct Case {
        const char *all, *ctype, *lang;
        bool utf8;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, true},
        {"zh_TW.utf8", nullptr, nullptr, true},
        {nullptr, "en_US.UTF-8", "C", true},
        {nullptr, nullptr, "zh_TW.UTF-8", true},
        {"C", nullptr, "zh_TW.UTF-8", false},      /* LC_ALL wins */
        {"", nullptr, "zh_TW.UTF-8", true},        /* an empty one is not set */
        {nullptr, "zh_TW.BIG5", "en_US.UTF-8", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        Locale(c.all, c.ctype, c.lang);
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.ctype ? c.ctype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(c.utf8, TerminalTakesUtf8());
        EXPECT_EQ(c.utf8 ? ChineseUtf8 : Chinese, ForTerminal(Chinese));
    }
}

TEST_F(Big5ConsoleTest, BytesThatAreNoBig5CharacterShowAsQuestionMarks)
{
    Locale("C.UTF-8", nullptr, nullptr);
    struct Case {
        std::string in, out;
    } cases[] = {
        {"bin\\" + TrailBackslash + "\\app.dat", "bin\\" + TrailBackslashUtf8 + "\\app.dat"},
        {"update\xFF", "update?"},                  /* no Big5 byte at all */
        {"ab\xA4", "ab?"},                          /* a lead byte cut off */
        {"\xFF" + Chinese, "?" + ChineseUtf8},      /* the rest still shown */
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.out, ForTerminal(c.in)) << c.in;
}

TEST_F(Big5ConsoleTest, WithoutAUtf8LocaleBytesPassAsTheyAre)
{
    Locale("C", nullptr, nullptr);
    std::string raw = "update\xFF" + Chinese + "\xA4";
    EXPECT_EQ(raw, ForTerminal(raw));
    std::string back;
    ASSERT_TRUE(FromTerminal(raw, back));
    EXPECT_EQ(raw, back);
}

TEST_F(Big5ConsoleTest, TerminalTextsComeBackAsBig5)
{
    Locale(nullptr, nullptr, "zh_TW.UTF-8");
    std::string back;
    ASSERT_TRUE(FromTerminal("v2 " + ChineseUtf8 + TrailBackslashUtf8, back));
    EXPECT_EQ("v2 " + Chinese + TrailBackslash, back);
    /* An emoji has no Big5 form; neither has a byte that is no UTF-8. */
    EXPECT_FALSE(FromTerminal("\xF0\x9F\x98\x80", back));
    EXPECT_EQ("", back);
    EXPECT_FALSE(FromTerminal("caf\xE9", back));
}

#else

/* The console shows code page 950 itself: both ways, bytes as they are. */
TEST(Big5Console, OnWindowsBytesPassAsTheyAre)
{
    EXPECT_FALSE(TerminalTakesUtf8());
    std::string raw = "update\xFF" + Chinese;
    EXPECT_EQ(raw, ForTerminal(raw));
    std::string back;
    ASSERT_TRUE(FromTerminal(raw, back));
    EXPECT_EQ(raw, back);
}

#endif

}  // namespace
