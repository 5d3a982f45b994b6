// The message layer: placeholder expansion in display form, the log's
// line rules (every write ends its line, 0x01 continues the last one),
// the control texts and the information box's soft line breaks.
#include "PatcherTestSupport.h"

#include <string.h>

namespace {

// Each test starts from a fresh recording screen and an empty log, with fixed values behind the
// %p, %m and %s placeholders. TearDown sets the backend to NULL, so the recording backend stays
// installed only while a test runs.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shown = Screen();
        InstallRecordingUi();
        ResetLog();
        LastLogLine[0] = 0;
        strcpy(PatchFilePath, "C:\\dl\\fix.exe");
        strcpy(CurrentName, "bin\\app.dll");
        strcpy(SourceRoot, "C:\\App");
    }
    void TearDown() override { SetUiBackend(NULL); }
};

TEST_F(MessagesTest, FormatTemplateExpandsPlaceholders)
{
    struct Case {
        const char *Source;
        const char *Template;
        const char *Expected;
    };
    // Only the lower-case %n, %p, %m and %s are expanded. An unknown or trailing "%" is copied as
    // it stands. "%%s" gives "%" plus the expanded source. A source of "." or ".\" reads as the
    // folder in words. A leading ".\" is dropped, while ".." and "" are shown unchanged.
    const Case cases[] = {
        {"C:\\App", "a%nb", "a\r\nb"},
        {"C:\\App", "%x%", "%x%"},
        {"C:\\App", "end%", "end%"},
        {"C:\\App", "%N%S", "%N%S"},             // lower case only
        {"C:\\App", "%%s", "%C:\\App"},          // no escape for "%"
        {"C:\\App", "[%p][%m][%s]", "[C:\\dl\\fix.exe][bin\\app.dll][C:\\App]"},
        {".", "[%s]", "[  目前的資料夾]"},
        {".\\", "[%s]", "[  目前的資料夾]"},
        {".\\sub\\file.exe", "[%s]", "[sub\\file.exe]"},
        {"..", "[%s]", "[..]"},
        {"", "[%s]", "[]"},
    };
    for (const Case &c : cases) {
        // %s reads SourceRoot when FormatTemplate runs, so each case sets it first.
        strcpy(SourceRoot, c.Source);
        char out[MESSAGE_CAP];
        FormatTemplate(c.Template, out);
        EXPECT_STREQ(c.Expected, out) << c.Template << " with " << c.Source;
    }
}

TEST_F(MessagesTest, FormatTemplateCutsAtCapacity)
{
    std::string longValue(TEXT_CAP - 1, 'x');
    strcpy(SourceRoot, longValue.c_str());
    char out[MESSAGE_CAP];
    FormatTemplate("%s%s%s%s%s", out);
    // The expected length is MESSAGE_CAP - 1, so even five long values are cut in a way that
    // leaves room for the terminator.
    EXPECT_EQ(strlen(out), (size_t)MESSAGE_CAP - 1);
}

TEST_F(MessagesTest, QuestionShowsTheCurrentFolderInWords)
{
    strcpy(SourceRoot, ".");
    // Msg expands the question's %s with the same folder rule as FormatTemplate.
    EXPECT_EQ(Msg(MsgAskApplyHere), "這升級程式能被套用到〔  目前的資料夾〕。你要套用升級程式嗎？");
    strcpy(SourceRoot, ".\\sub\\file.exe");
    EXPECT_EQ(Msg(MsgAskApplyHere), "這升級程式能被套用到〔sub\\file.exe〕。你要套用升級程式嗎？");
}

TEST_F(MessagesTest, WriteLogEndsEveryLine)
{
    struct Case {
        std::vector<std::string> Writes;
        std::vector<std::string> Lines;
    };
    // A write without a line end still ends its line. A bare "\r" makes an empty line and an empty
    // write makes none. A leading 0x01 appends to the last line, or starts a new line when there
    // is none. "\n" is dropped.
    const Case cases[] = {
        {{"A"}, {"A"}},
        {{"A\r\n"}, {"A"}},
        {{"\r"}, {""}},
        {{""}, {}},
        {{"\r\nA\r\n\r\n"}, {"", "A", ""}},
        {{"A", "B"}, {"A", "B"}},
        {{"A", "\x01" "B"}, {"AB"}},
        {{"A", "\x01" "B\r\nC"}, {"AB", "C"}},
        {{"\x01" "B"}, {"B"}},                    // nothing to continue
        {{"A\nB"}, {"AB"}},                       // line feeds are ignored
    };
    for (const Case &c : cases) {
        // Both the recorded lines and the log state are reset for each case; otherwise a 0x01
        // would continue the previous case's last line.
        Shown.Log.clear();
        ResetLog();
        for (const std::string &w : c.Writes)
            WriteLog(w.c_str());
        EXPECT_EQ(c.Lines, Shown.Log) << c.Writes[0];
        EXPECT_EQ((int32_t)c.Lines.size(), LogLineCount);
    }
}

TEST_F(MessagesTest, OutcomesContinueTheOpeningLine)
{
    strcpy(CurrentName, "a.txt");
    // The opening message leaves its line open for the outcome. MsgRequiredNoSource finishes that
    // line and then adds a line of its own.
    LogMessage(MsgCheckingFile);
    LogMessage(MsgOk);
    EXPECT_EQ(std::vector<std::string>({"Checking patchinfo for file \"a.txt\": (ok)"}),
              Shown.Log);

    ResetLog();
    LogMessage(MsgCheckingFile);
    LogMessage(MsgRequiredNoSource);
    EXPECT_EQ(std::vector<std::string>(
                  {"Checking patchinfo for file \"a.txt\": (no matching source)",
                   "Error, cannot create new file, but patched software won't work without it."}),
              Shown.Log);

    ResetLog();
    LogMessage(MsgPatchingFile);
    LogMessage(MsgAlreadyUpdated);
    EXPECT_EQ(std::vector<std::string>({"Patching file \"a.txt\": (ok, already updated)"}),
              Shown.Log);
}

TEST_F(MessagesTest, ShowErrorLogsAndShowsTheBox)
{
    // The log splits the text at "\r\n", while the box keeps it whole and is recorded as
    // title|text.
    ShowError("X\r\nY");
    EXPECT_EQ(std::vector<std::string>({"X", "Y"}), Shown.Log);
    ASSERT_EQ(1u, Shown.Boxes.size());
    EXPECT_EQ(std::string("錯誤|X\r\nY"), Shown.Boxes[0]);
}

TEST_F(MessagesTest, ControlTextDropsALeadingDotBackslash)
{
    const char *cases[][2] = {
        {".\\", ""}, {".\\abc", "abc"}, {".", "."}, {"C:\\x", "C:\\x"}, {"", ""},
    };
    for (auto &c : cases) {
        // Only a leading ".\" is removed. A lone "." is not, which is why ".\" becomes empty.
        SetControlText(UiTargetField, c[0]);
        EXPECT_EQ(std::string(c[1]), Shown.TargetField) << c[0];
    }
}

TEST_F(MessagesTest, InfoTextShowsSoftLineBreaks)
{
    // Each soft break 0x01 becomes the three bytes "\r\r\n".
    ShowInfoText("a\x01" "b");
    EXPECT_EQ("a\r\r\nb", Shown.Info);

    // Too long for the box's copy: cut, never overrun, never in the
    // middle of a soft break or a double-byte character.
    std::string many(1000, '\x01');
    ShowInfoText(many.c_str());
    // 1000 breaks would take 3000 bytes; the copy keeps 2001, that is 667 whole breaks.
    EXPECT_EQ(2001u, Shown.Info.size());
    EXPECT_EQ("\r\r\n", Shown.Info.substr(Shown.Info.size() - 3));

    std::string big5 = "x";
    for (int i = 0; i < 1100; i++)
        big5 += "功";
    ShowInfoText(big5.c_str());
    // "x" plus 1001 two-byte characters is 2003 bytes, so the cut falls between characters.
    EXPECT_EQ(2003u, Shown.Info.size());
    EXPECT_EQ("功", Shown.Info.substr(Shown.Info.size() - 2));
}

TEST_F(MessagesTest, QuestionWithoutAWindowIsNo)
{
    // With no backend the question is answered no. With the recording UI, the queued answer is
    // returned and the question is kept as title|text, with %s expanded.
    SetUiBackend(NULL);
    EXPECT_FALSE(AskYesNo(MsgAskApplyHere, "找到升級程式目標"));
    InstallRecordingUi();
    Shown.Answers.push_back(true);
    EXPECT_TRUE(AskYesNo(MsgAskApplyHere, "找到升級程式目標"));
    ASSERT_EQ(1u, Shown.Questions.size());
    EXPECT_EQ(0u, Shown.Questions[0].find("找到升級程式目標|這升級程式能被套用到〔C:\\App〕"));
}

}  // namespace
