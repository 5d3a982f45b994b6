/*
 * sfx_engine_test.cpp -- the self-extractor's engine: path routines,
 * header reading, the archive-end check and the extraction walk, run
 * through scripted dialogs on archives written by sfx_fixture.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <unistd.h>

#include "Dialog.h"
#include "PlatFaults.h"
#include "SFXgbls.h"
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxUi.h"
#include "platform.h"
#include "sfx_fixture.h"
#include "../signing/PeImage.h"

#ifdef _WIN32
static const char Sep[] = "\\";
#else
static const char Sep[] = "/";
#endif

/* ---- path and text routines ---------------------------------------- */

TEST(SfxStrings, ExtractDirAndName)
{
    struct { const char *path, *dir, *name; } cases[] = {
        {"C:\\Dest\\sub\\file.txt", "C:\\Dest\\sub", "file.txt"},
        {"C:\\file", "C:\\", "file"},
        {"C:file", "C:", "file"},
        {"file", "", "file"},
        {"C:\\", "C:\\", ""},
        {"C:\\Dest\\a/b.txt", "C:\\Dest\\a", "b.txt"},
        {"C:\\Dest\\", "C:\\Dest", ""},
        /* 0xA5 0x5C is one Big5 character whose trail byte is "\". */
        {"C:\\\xA5\x5C\\x.txt", "C:\\\xA5\x5C", "x.txt"},
        {"C:\\d\\\xA5\x5C", "C:\\d", "\xA5\x5C"},
    };
    for (auto &c : cases) {
        char dir[TEXT_BUF], name[256];
        ExtractDir(c.path, dir);
        ExtractName(c.path, name);
        EXPECT_STREQ(c.dir, dir) << c.path;
        EXPECT_STREQ(c.name, name) << c.path;
    }
}

TEST(SfxStrings, ExtractDirRefusesAFolderItCannotHold)
{
    /* Cut at the buffer, the folder would be some other folder. */
    std::string path = "C:\\" + std::string(270, 'd') + "\\file.txt";
    char dir[TEXT_BUF] = "stale";
    EXPECT_FALSE(ExtractDir(path.c_str(), dir));
    EXPECT_STREQ("", dir);
}

TEST(SfxStrings, BackslashesAndSearch)
{
    struct { const char *in, *added, *removed; } cases[] = {
        {"C:\\", "C:\\", "C:"},
        {"C:\\Dest", "C:\\Dest\\", "C:\\Dest"},
        {"C:\\Dest\\", "C:\\Dest\\", "C:\\Dest"},
        {"", "\\", ""},
        /* Ends in a trail byte 0x5C, not in a backslash. */
        {"C:\\\xA5\x5C", "C:\\\xA5\x5C\\", "C:\\\xA5\x5C"},
    };
    for (auto &c : cases) {
        char a[TEXT_BUF], r[TEXT_BUF];
        strcpy(a, c.in);
        strcpy(r, c.in);
        EXPECT_STREQ(c.added, AddBackslash(a)) << c.in;
        EXPECT_STREQ(c.removed, RemoveBackslash(r)) << c.in;
    }
    char longText[TEXT_BUF];
    memset(longText, 'a', 260);
    longText[260] = 0;
    EXPECT_EQ(260, TextLength(AddBackslash(longText)));

    EXPECT_EQ(-1, FindFirstChar("", '|'));
    EXPECT_EQ(-1, FindLastChar("abc", '|'));
    EXPECT_EQ(1, FindFirstChar("a|b|c", '|'));
    EXPECT_EQ(3, FindLastChar("a|b|c", '|'));
    /* "\xB3\x7C" is a Big5 character whose trail byte is "|". */
    EXPECT_EQ(-1, FindLastChar("\xB3\x7C", '|'));
    EXPECT_EQ(2, FindLastChar("\xB3\x7C|x", '|'));

    char s[] = "a/b/\xA5/c";
    /* "/" after a lead byte is that character's second byte. */
    EXPECT_STREQ("a\\b\\\xA5/c", SlashesToBackslashes(s));

    const uint8_t buf[] = {'a', 'b', 0, 'c', 'd'};
    char text[8];
    TextFromBuffer(buf, 5, text);
    EXPECT_STREQ("ab", text);
    EXPECT_EQ(-3, MinInt(-3, 7));
}

TEST(SfxStrings, SafeMemberNames)
{
    struct { const char *name; bool safe; } cases[] = {
        {"a.txt", true},
        {"dir/sub/a.txt", true},
        {"dir/", true},
        {"..a/b..", true},
        {"./a", true},
        {"\xA5\x5C.txt", true},          /* Big5 trail byte "\" is no separator */
        {"../evil", false},
        {"a/../../evil", false},
        {"a\\..\\evil", false},
        {"..", false},
        {"a/..", false},
        {"/etc/evil", false},
        {"\\evil", false},
        {"C:evil", false},
        {"C:\\evil", false},
        {"a/b:c", false},
        {"nul", false},
        {"dir/NUL.txt", false},
        {"com1", false},
        {"Lpt9.log", false},
        {"aux /x", false},
        {"null", true},
        {"com0", true},
        {"console.txt", true},
        {"connect/a", true},
        /* Windows strips trailing dots and blanks: these become "..". */
        {".. /x", false},
        {".../x", false},
        {"..\t/x", false},
        {"a/. ./b", false},
        {". ", false},
        {"CON", false},
        {"NUL.txt", false},
        {"COM1\\x", false},
        {"a/nul .txt", false},
        {"\xA5\x5C..", true},          /* "..." after a trail byte 0x5C is no component */
    };
    for (auto &c : cases)
        EXPECT_EQ(c.safe, PlatIsSafeRelativeName(c.name) != 0) << c.name;
}

class SfxFolders : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override { root = MakeTempFolder(); }
    void TearDown() override { RemoveTree(root); }
};

TEST_F(SfxFolders, PathExistsAndCreateFolderChain)
{
    std::string chain = root + Sep + "a" + Sep + "b" + Sep + "c" + Sep;
    CreateFolderChain(chain.c_str());
    std::string c = root + Sep + "a" + Sep + "b" + Sep + "c";
    EXPECT_TRUE(IsFolder(c.c_str()));

    char text[TEXT_BUF + 10];
    snprintf(text, sizeof text, "%s%sa\\", root.c_str(), Sep);
    EXPECT_TRUE(PathExists(text));                 /* folder with trailing "\" */
    snprintf(text, sizeof text, "%s%sa/b/", root.c_str(), Sep);
    EXPECT_FALSE(PathExists(text));                /* "name/": never a file name */
    EXPECT_EQ('\\', text[strlen(text) - 1]);       /* the caller's text was converted */
    snprintf(text, sizeof text, "%s%sa/b", root.c_str(), Sep);
    EXPECT_TRUE(PathExists(text));
    snprintf(text, sizeof text, "%s%snone", root.c_str(), Sep);
    EXPECT_FALSE(PathExists(text));
    /* A text that does not get shorter towards its parent must not loop. */
    CreateFolderChain("a:b");
}

/* ---- extraction ----------------------------------------------------- */

class SfxExtract : public ::testing::Test {
protected:
    std::string root, archive, dest;

    void SetUp() override
    {
        root = MakeTempFolder();
        archive = root + Sep + "archive.bin";
        dest = root + Sep + "out";
        ResetFakeUi();
        BuildCrcTable();
        CurrentPassword[0] = 0;
        AutoExtract = NoCompletionMessage = false;
    }
    void TearDown() override
    {
        PlatClose(ArchiveHandle);
        ArchiveHandle = 0;
        RemoveTree(root);
    }
    void Open(const std::string &bytes, int32_t offset = 0)
    {
        PlatClose(ArchiveHandle);           /* Windows: no rewriting an open file */
        ArchiveHandle = 0;
        ASSERT_TRUE(WriteFile(archive, bytes));
        ArchiveHandle = PlatOpenRead(archive.c_str(), PlatShareRead);
        ASSERT_TRUE(ArchiveHandle != 0);
        ArchiveOffset = offset;
    }
    /* List, select everything, extract: as the dialog does it. */
    bool ExtractAll(uint8_t mode = Overwrite)
    {
        ExtractArchive(0, 1, true);
        for (FakeItem &f : FakeList)
            f.selected = true;
        FakeBoxes.clear();
        strcpy(DestinationFolder, dest.c_str());
        OverwriteMode = mode;
        return ExtractArchive(0, 1, false);
    }
    std::string Out(const std::string &name) { return dest + Sep + name; }
    std::string Content(const std::string &name)
    {
        std::string s;
        EXPECT_TRUE(ReadFile(Out(name), s)) << name;
        return s;
    }
    std::vector<std::string> Left()
    {
        std::vector<std::string> v;
        for (FakeItem &f : FakeList)
            if (f.selected)
                v.push_back(f.name);
        return v;
    }
    bool SawBox(const char *text)
    {
        for (Box &b : FakeBoxes)
            if (b.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};

/* Names in the destination that start with "~sfx": the work files of the
 * extraction, which must never stay behind. */
static std::vector<std::string> SideFiles(const std::string &folder)
{
    std::vector<std::string> names;
    PlatListFolder(folder.c_str(), [](const char *name, int, void *ctx) {
        if (!strncmp(name, "~sfx", 4))
            ((std::vector<std::string> *)ctx)->push_back(name);
        return 0;
    }, &names);
    return names;
}

static int SideFilesIn(const std::string &folder)
{
    return (int)SideFiles(folder).size();
}

static std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

TEST_F(SfxExtract, StoredMembersFoldersAndDirectoryEntries)
{
    std::vector<ZipMember> m(4);
    m[0].name = "top.bin", m[0].data = Pattern(100000, 1);
    m[1].name = "dir/", m[1].data = "";
    m[2].name = "dir/sub/inner.txt", m[2].data = "inner";
    m[3].name = "empty.txt", m[3].data = "", m[3].extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    Open(BuildZip(m));
    EXPECT_TRUE(ExtractAll());
    EXPECT_EQ(m[0].data, Content("top.bin"));
    EXPECT_EQ("inner", Content(std::string("dir") + Sep + "sub" + Sep + "inner.txt"));
    EXPECT_EQ("", Content("empty.txt"));
    ASSERT_EQ(1u, FakeBoxes.size());
    EXPECT_EQ("所有的檔案已經解壓縮完成。", FakeBoxes[0].text);
    EXPECT_EQ("完成", FakeBoxes[0].caption);
    EXPECT_EQ(m[0].dosDate * 65536u + m[0].dosTime, PlatGetDosTime(Out("top.bin").c_str()));
}

TEST_F(SfxExtract, DamagedMemberStaysSelectedOthersExtracted)
{
    std::vector<ZipMember> m(3);
    m[0].name = "a", m[0].data = "first";
    m[1].name = "b", m[1].data = "second", m[1].corruptCrc = true;
    m[2].name = "c", m[2].data = "third";
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ(std::vector<std::string>{"b"}, Left());
    EXPECT_EQ("third", Content("c"));
    EXPECT_FALSE(Exists(Out("b")));             /* no damaged file under its name */
    EXPECT_EQ(0, SideFilesIn(dest));
    ASSERT_FALSE(FakeBoxes.empty());
    EXPECT_EQ("選取的檔案無法獲得解壓縮。", FakeBoxes.back().text);
    EXPECT_EQ("錯誤...", FakeBoxes.back().caption);
}

TEST_F(SfxExtract, UnknownMethodStopsWithEmptyFile)
{
    std::vector<ZipMember> m(2);
    m[0].name = "odd", m[0].data = "imploded?", m[0].method = 6;
    m[1].name = "later", m[1].data = "x";
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    ASSERT_EQ(1u, FakeBoxes.size());
    EXPECT_EQ("未知的壓縮類型", FakeBoxes[0].text);
    EXPECT_EQ("", Content("odd"));
    EXPECT_FALSE(Exists(Out("later")));
}

TEST_F(SfxExtract, NamesLeavingTheDestinationAreRefused)
{
    const char *bad[] = {"../evil1", "a/../../evil2", "..\\evil3", "/evil4", "\\evil5", "C:evil6", "C:\\evil7"};
    std::vector<ZipMember> m;
    for (const char *b : bad) {
        ZipMember z;
        z.name = b, z.data = "payload";
        m.push_back(z);
    }
    ZipMember ok;
    ok.name = "fine.txt", ok.data = "fine";
    m.push_back(ok);
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ("fine", Content("fine.txt"));
    for (const char *b : bad) {
        EXPECT_TRUE(SawBox(b)) << b;                /* the box names the member */
        std::string name = strrchr(b, 'e');         /* "evilN" */
        EXPECT_FALSE(Exists(root + Sep + name)) << b;
        EXPECT_FALSE(Exists(name)) << b;
    }
    EXPECT_EQ(7u, Left().size());
    EXPECT_EQ("選取的檔案無法獲得解壓縮。", FakeBoxes.back().text);
}

TEST_F(SfxExtract, OverlongNameIsRefusedSafely)
{
    std::vector<ZipMember> m(2);
    m[0].name = std::string(300, 'n'), m[0].data = "long";
    m[1].name = "after", m[1].data = "after";
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ("after", Content("after"));
    EXPECT_EQ(1u, Left().size());
}

TEST_F(SfxExtract, Big5TrailBackslashInNameIsNoSeparator)
{
    std::vector<ZipMember> m(1);
    m[0].name = "\xA5\x5C.txt", m[0].data = "gong";  /* one character, then ".txt" */
    Open(BuildZip(m));
    EXPECT_TRUE(ExtractAll());
    EXPECT_EQ("gong", Content("\xA5\x5C.txt"));
}

/* Streamed members: zeros in the local header, sizes in a descriptor. */
/* A signed self-extractor: the stub's PE headers name a certificate
 * table after the archive, with zero padding before it.  The archive
 * closes the data there; the end record's comment length tells data
 * from padding, even when the comment itself ends in zeros. */
static std::string Signed(std::string file, size_t zerosBeforeTable = 0)
{
    std::vector<uint8_t> b(file.begin(), file.end());
    b.insert(b.end(), zerosBeforeTable, 0);
    pe::AppendSignature(b);
    return std::string(b.begin(), b.end());
}

TEST_F(SfxExtract, SignedFileArchiveEndsBeforeItsSignature)
{
    std::vector<ZipMember> m(2);
    m[0].name = "s1", m[0].data = Pattern(5000, 3), m[0].streamed = true;
    m[1].name = "plain", m[1].data = "plain";
    std::vector<uint8_t> headers = pe::Headers();
    auto sfx = [&](const std::string &comment) {
        std::string file = BuildSfx(0, "", "", "", "", BuildZip(m, true, comment));
        file.replace(0, headers.size(), std::string(headers.begin(), headers.end()));
        return file;
    };
    std::string odd = sfx("odd"), zeros = sfx(std::string("z\0\0\0", 4));
    if (odd.size() % 8 == 0)
        odd = sfx("odd!");                      /* the signature pads this one */
    ASSERT_NE(0u, odd.size() % 8);
    struct { const char *what; std::string bytes; bool fits; } cases[] = {
        {"signed", Signed(odd), true},
        {"signed, comment ending in zeros", Signed(zeros), true},
        {"signed, a byte after the certificate", Signed(odd) + "!", false},
        {"signed, a zero byte after the certificate", Signed(odd) + std::string(1, '\0'), false},
        {"signed, eight zero bytes before the table", Signed(odd, 8), false},
        {"unsigned, zero bytes appended", odd + std::string(3, '\0'), false},
        {"unsigned, a table's bytes appended", odd + Signed(odd).substr(odd.size()), false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakeUi();
        Open(c.bytes);
        InitSfxTexts();
        ASSERT_TRUE(DecodeSfxHeader());
        EXPECT_EQ(c.fits, CheckArchiveEnd());
        if (!c.fits)
            continue;
        /* The central directory is found through the same end record: the
         * streamed member takes its sizes from it. */
        RemoveTree(dest);
        EXPECT_TRUE(ExtractAll());
        EXPECT_EQ(m[0].data, Content("s1"));
        EXPECT_EQ("plain", Content("plain"));
    }
}

TEST_F(SfxExtract, StreamedMembersTakeSizesFromCentralDirectory)
{
    for (bool signature : {true, false}) {
        SCOPED_TRACE(signature ? "descriptor with signature" : "descriptor without signature");
        std::vector<ZipMember> m(3);
        m[0].name = "s1", m[0].data = Pattern(70000, 2), m[0].streamed = true;
        m[1].name = "s2", m[1].data = "", m[1].streamed = true;
        m[2].name = "s3", m[2].data = "three", m[2].streamed = true;
        for (ZipMember &z : m)
            z.descriptorSignature = signature;
        ResetFakeUi();
        RemoveTree(dest);
        Open(BuildZip(m));
        EXPECT_TRUE(ExtractAll());
        EXPECT_EQ(m[0].data, Content("s1"));
        EXPECT_EQ("", Content("s2"));
        EXPECT_EQ("three", Content("s3"));
    }
}

TEST_F(SfxExtract, StreamedMemberWithoutCentralDirectoryIsNoSuccess)
{
    std::vector<ZipMember> m(2);
    m[0].name = "s1", m[0].data = "some data", m[0].streamed = true;
    m[1].name = "s2", m[1].data = "more", m[1].streamed = true;
    Open(BuildZip(m, false));
    EXPECT_FALSE(ExtractAll());
    EXPECT_FALSE(Left().empty());
    EXPECT_EQ("選取的檔案無法獲得解壓縮。", FakeBoxes.back().text);
}

TEST_F(SfxExtract, SkipAndAskLeaveExistingFilesAlone)
{
    std::vector<ZipMember> m(2);
    m[0].name = "a", m[0].data = "new a";
    m[1].name = "b", m[1].data = "new b";
    Open(BuildZip(m));
    CreateFolderChain(dest.c_str());
    ASSERT_TRUE(WriteFile(Out("a"), "old a"));

    EXPECT_TRUE(ExtractAll(Skip));
    EXPECT_EQ("old a", Content("a"));
    EXPECT_EQ("new b", Content("b"));
    EXPECT_EQ("所有的檔案已經解壓縮完成。", FakeBoxes.back().text);

    FakeOverwriteAnswers = {0, 1};                  /* no for a, yes for b */
    ASSERT_TRUE(WriteFile(Out("b"), "old b"));
    EXPECT_TRUE(ExtractAll(Ask));
    EXPECT_EQ("old a", Content("a"));
    EXPECT_EQ("new b", Content("b"));
    EXPECT_STREQ("b", ExistingFileName);

    FakeOverwriteAnswers = {2};                     /* yes, and do not ask again */
    EXPECT_TRUE(ExtractAll(Ask));
    EXPECT_EQ("new a", Content("a"));
    EXPECT_EQ(Overwrite, OverwriteMode);
}

/* A folder the walk made is taken to hold only what the walk put there,
 * and its members' names are not looked up first; a second member of
 * the same name still meets the first as an existing file, whatever
 * the overwrite choice. */
TEST_F(SfxExtract, SecondMemberOfANameInANewFolderMeetsTheFirst)
{
    struct Case {
        const char *what;
        uint8_t mode;
        int answer;
        bool corrupt;           /* the second member's CRC */
        bool result;
        const char *content;
    } cases[] = {
        {"overwrite", Overwrite, 0, false, true, "second"},
        {"skip", Skip, 0, false, true, "first"},
        {"ask, no", Ask, 0, false, true, "first"},
        {"ask, yes", Ask, 1, false, true, "second"},
        {"overwrite, damaged", Overwrite, 0, true, false, "first"},
    };
    for (const Case &c : cases) {
        RemoveTree(dest);
        std::vector<ZipMember> m(2);
        m[0].name = "new/same.txt", m[0].data = "first";
        m[1].name = "new/same.txt", m[1].data = "second", m[1].corruptCrc = c.corrupt;
        Open(BuildZip(m));
        ResetFakeUi();
        FakeOverwriteAnswers = {c.answer};
        ExistingFileName[0] = 0;
        EXPECT_EQ(c.result, ExtractAll(c.mode)) << c.what;
        EXPECT_EQ(c.content, Content(std::string("new") + Sep + "same.txt")) << c.what;
        EXPECT_STREQ(c.mode == Ask ? "same.txt" : "", ExistingFileName) << c.what;
        EXPECT_EQ(0, SideFilesIn(dest + Sep + "new")) << c.what;
    }
}

TEST_F(SfxExtract, FileMemberWhoseTargetIsAFolderFails)
{
    std::vector<ZipMember> m(1);
    m[0].name = "taken", m[0].data = "x";
    Open(BuildZip(m));
    CreateFolderChain((dest + Sep + "taken" + Sep + "inside").c_str());
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ(1u, Left().size());
}

TEST_F(SfxExtract, PasswordsAskedOnceThenAtMostThreeTimes)
{
    std::vector<ZipMember> m(3);
    m[0].name = "p1", m[0].data = Pattern(5000, 3), m[0].password = "secret";
    m[1].name = "p2", m[1].data = "also secret", m[1].password = "secret";
    m[2].name = "p3", m[2].data = "streamed", m[2].password = "other", m[2].streamed = true;
    Open(BuildZip(m));
    FakePasswords = {"wrong", "secret", "other"};
    EXPECT_TRUE(ExtractAll());
    EXPECT_EQ(3, FakePasswordAsked);
    EXPECT_EQ(m[0].data, Content("p1"));
    EXPECT_EQ("also secret", Content("p2"));
    EXPECT_EQ("streamed", Content("p3"));

    /* Three wrong answers: false, no message, later members untouched. */
    RemoveTree(dest);
    ResetFakeUi();
    CurrentPassword[0] = 0;
    FakePasswords = {"", "nope", "still no"};
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ(3, FakePasswordAsked);
    EXPECT_TRUE(FakeBoxes.empty());
    EXPECT_FALSE(Exists(Out("p2")));
}

TEST_F(SfxExtract, NothingSelectedIsFalseWithoutMessage)
{
    std::vector<ZipMember> m(1);
    m[0].name = "a", m[0].data = "a";
    Open(BuildZip(m));
    ExtractArchive(0, 1, true);
    FakeBoxes.clear();
    strcpy(DestinationFolder, dest.c_str());
    EXPECT_FALSE(ExtractArchive(0, 1, false));
    EXPECT_TRUE(FakeBoxes.empty());
}

TEST_F(SfxExtract, ListOfNonArchiveReportsReadError)
{
    Open(std::string(100, 'x'));
    EXPECT_FALSE(ExtractArchive(0, 1, true));
    ASSERT_EQ(1u, FakeBoxes.size());
    EXPECT_EQ("讀取壓縮檔時發生錯誤。", FakeBoxes[0].text);
}

#ifndef _WIN32
/* A write that fails (a full disk) must never count as extracted. */
TEST_F(SfxExtract, FailedWriteIsNoSuccess)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::vector<ZipMember> m(1);
    m[0].name = "full", m[0].data = Pattern(200000, 4);
    Open(BuildZip(m));
    ExtractArchive(0, 1, true);
    FakeList[0].selected = true;
    strcpy(DestinationFolder, "/dev");
    OverwriteMode = Overwrite;
    EXPECT_FALSE(ExtractArchive(0, 1, false));
    EXPECT_EQ(1u, Left().size());
}
#endif

/* ---- header, archive end, start message ----------------------------- */

TEST_F(SfxExtract, HeaderFieldsAndOptions)
{
    std::vector<ZipMember> m(1);
    m[0].name = "x", m[0].data = "x";
    std::string zip = BuildZip(m);
    struct { uint8_t options; uint8_t mode; } modes[] = {{0x00, Ask}, {0x08, Overwrite}, {0x10, Skip}, {0x18, Ask}};
    for (auto &c : modes) {
        Open(BuildSfx(c.options | 0x01 | 0x04 | 0x80, "", "plain\\folder", "setup.exe|-q", "\x04hello", zip));
        InitSfxTexts();
        ASSERT_TRUE(DecodeSfxHeader());
        EXPECT_EQ(c.mode, InitialOverwriteMode);
        EXPECT_TRUE(ShowRunCheckbox && HideOverwriteChoice && NoCompletionMessage);
        EXPECT_FALSE(SelectableFiles || SkipArchiveCheck || AutoExtract);
        EXPECT_STREQ(DefaultCaption, CaptionText);
        EXPECT_STREQ("plain\\folder", DefaultFolderText);
        EXPECT_STREQ("setup.exe|-q", CommandText);
        EXPECT_TRUE(HasDefaultFolder && HasCommand && HasMessage);
        EXPECT_EQ(STUB_SIZE + 8 + 4 + 12 + 12 + 6, ArchiveOffset);
        EXPECT_TRUE(ArchiveEndFits());
    }
    /* The walk starts at ArchiveOffset and finds the member. */
    ResetFakeUi();
    ExtractArchive(0, 1, true);
    ASSERT_EQ(1u, FakeList.size());
    EXPECT_EQ("x", FakeList[0].name);
}

TEST_F(SfxExtract, DamagedHeadersGiveTheSignatureError)
{
    std::string good = BuildSfx(0, "Cap", "", "", "", BuildZip({}));
    std::string wrongSig = good;
    wrongSig[STUB_SIZE + 2] = 'X';
    std::string cut = good.substr(0, STUB_SIZE + 8 + 2);   /* ends inside the texts */
    std::string noHeader(STUB_SIZE - 5, '\0');
    for (const std::string *bytes : {&wrongSig, &cut, &noHeader}) {
        ResetFakeUi();
        Open(*bytes);
        InitSfxTexts();
        EXPECT_FALSE(DecodeSfxHeader());
        ASSERT_EQ(1u, FakeBoxes.size());
        EXPECT_EQ("不正確的檔案大小，請試著再下載一次這個檔案。", FakeBoxes[0].text);
        EXPECT_EQ("錯誤 ..", FakeBoxes[0].caption);
    }
}

TEST_F(SfxExtract, ArchiveEndCheck)
{
    std::vector<ZipMember> m(1);
    m[0].name = "x", m[0].data = "x";
    std::string zip = BuildZip(m, true, "a comment");
    std::string wrongComment = zip;
    wrongComment[zip.size() - 9 - 2] = 8;          /* comment length 8, 9 bytes follow */
    struct { std::string bytes; bool fits; } cases[] = {
        {zip, true},
        {zip + "!", false},
        {zip.substr(0, zip.size() - 1), false},
        {wrongComment, false},
        {std::string(22, '\0'), false},
    };
    for (auto &c : cases) {
        ResetFakeUi();
        Open(c.bytes);
        EXPECT_EQ(c.fits, CheckArchiveEnd()) << c.bytes.size();
        if (!c.fits) {
            ASSERT_EQ(1u, FakeBoxes.size());
            EXPECT_EQ("不正確的檔案大小，請試著再重新下載這個檔案。", FakeBoxes[0].text);
            EXPECT_EQ("錯誤...", FakeBoxes[0].caption);
        }
    }
}

TEST_F(SfxExtract, DefaultFolderResolution)
{
    char temp[TEXT_BUF];
    ASSERT_GT(PlatTempFolder(temp, sizeof temp), 0u);
    struct { const char *text; const char *expect; } cases[] = {
        {"><", temp},
        {"hkcu\\Software\\x\\y", "hkcu\\Software\\x\\y"},      /* lower case: a plain path */
        {"HKEY_CLASSES_ROOT\\Software\\x\\y", temp},           /* unknown root */
        {"HKLM\\Software\\UpdateKitNoSuchKey\\Dir|Data", temp}, /* missing value */
        {"HKLM", temp},                                          /* no key path */
        {"C:\\Program Files\\App", "C:\\Program Files\\App"},
    };
    for (auto &c : cases) {
        strcpy(DefaultFolderText, c.text);
        ResolveDefaultFolder();
        EXPECT_STREQ(c.expect, DefaultFolderText) << c.text;
    }
}

TEST_F(SfxExtract, StartMessageButtonsAndControlByte)
{
    strcpy(CaptionText, "Cap");
    struct { const char *text; int answer; unsigned style; const char *shown; bool goOn; } cases[] = {
        {"\x01go?", SFX_IDCANCEL, 0x41, "go?", false},
        {"\x01go?", SFX_IDOK, 0x41, "go?", true},
        {"\x02sure?", SFX_IDNO, 0x24, "sure?", false},
        {"\x04note", SFX_IDOK, 0, "note", true},
        {"Plain", SFX_IDOK, 0, "Plain", true},
    };
    for (auto &c : cases) {
        ResetFakeUi();
        FakeBoxAnswer = c.answer;
        strcpy(StartMessageText, c.text);
        EXPECT_EQ(c.goOn, ShowStartMessage()) << c.text;
        ASSERT_EQ(1u, FakeBoxes.size());
        EXPECT_EQ(c.style, FakeBoxes[0].style);
        EXPECT_EQ(c.shown, FakeBoxes[0].text);
        EXPECT_EQ("Cap", FakeBoxes[0].caption);
    }
}

/* ---- what a damaged member or archive must not do ---------------------- */

TEST_F(SfxExtract, OverwriteReplacesOnlyWithACheckedMember)
{
    struct Case {
        const char *what;
        bool corrupt;
        uint16_t method;
        bool result;
        const char *content;    /* of keep.txt afterwards */
    } cases[] = {
        {"good member", false, 0, true, "NEW DATA"},
        {"CRC mismatch", true, 0, false, "precious old content"},
        {"unknown method", false, 6, false, "precious old content"},
    };
    PlatMakeFolder(dest.c_str());
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFile(Out("keep.txt"), "precious old content"));
        std::vector<ZipMember> m(1);
        m[0].name = "keep.txt", m[0].data = "NEW DATA", m[0].corruptCrc = c.corrupt;
        m[0].method = c.method;
        Open(BuildZip(m));
        EXPECT_EQ(c.result, ExtractAll(Overwrite)) << c.what;
        EXPECT_EQ(c.content, Content("keep.txt")) << c.what;
        EXPECT_EQ(0, SideFilesIn(dest)) << c.what;
    }
}

TEST_F(SfxExtract, WalkStoppedByDamageIsAnError)
{
    std::vector<ZipMember> m(3);
    m[0].name = "a", m[0].data = "first";
    m[1].name = "b", m[1].data = "second";
    m[2].name = "c", m[2].data = "third";
    std::string zip = BuildZip(m);
    /* The second local header's signature loses its last byte: the walk
     * stops there, before b and c were ever seen. */
    size_t second = zip.find(std::string("PK\x03\x04", 4), 1);
    ASSERT_NE(std::string::npos, second);
    zip[second + 3] = 5;
    Open(zip);
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ("first", Content("a"));
    EXPECT_TRUE(SawBox("讀取壓縮檔時發生錯誤。"));
    EXPECT_FALSE(SawBox("所有的檔案已經解壓縮完成。"));
}

TEST_F(SfxExtract, ShortRelativeFolderIsCreated)
{
    /* "ab" is an ordinary folder, not a drive: it is created like any
     * other (only "C:" and the like end the climb). */
    char here[1024];
    PlatMakeFolder(dest.c_str());
    ASSERT_TRUE(getcwd(here, sizeof here) != nullptr);
    ASSERT_EQ(0, chdir(dest.c_str()));
    CreateFolderChain("ab");
    CreateFolderChain("cd\\ef");
    EXPECT_TRUE(IsFolder("ab"));
    EXPECT_TRUE(IsFolder("cd\\ef"));
    ASSERT_EQ(0, chdir(here));
}

/* Every work-file name is taken in the folder (planted by an earlier
 * archive): a member over an existing file must fail with a message,
 * never be written over the old file. */
TEST_F(SfxExtract, NoPlaceForAWorkFileLeavesTheExistingFileAlone)
{
    PlatMakeFolder(dest.c_str());
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(WriteFile(Out("~sfx" + std::to_string(i) + ".tmp"), "planted"));
    for (bool corrupt : {true, false}) {
        ResetFakeUi();
        ASSERT_TRUE(WriteFile(Out("keep.txt"), "precious old content"));
        std::vector<ZipMember> m(1);
        m[0].name = "keep.txt", m[0].data = "NEW DATA", m[0].corruptCrc = corrupt;
        Open(BuildZip(m));
        EXPECT_FALSE(ExtractAll(Overwrite)) << corrupt;
        EXPECT_EQ("precious old content", Content("keep.txt")) << corrupt;
        EXPECT_EQ("planted", Content("~sfx0.tmp")) << corrupt;
        EXPECT_EQ(1u, Left().size()) << corrupt;
        EXPECT_TRUE(SawBox("keep.txt")) << corrupt;
    }
}

/* Members named like work files are extracted as any other; the
 * archive cannot take every work name from the members after them. */
TEST_F(SfxExtract, MembersNamedLikeWorkFiles)
{
    PlatMakeFolder(dest.c_str());
    ASSERT_TRUE(WriteFile(Out("keep.txt"), "old"));
    std::vector<ZipMember> m;
    for (int i = 0; i < 9; i++) {
        ZipMember z;
        z.name = "~SFX" + std::to_string(i) + ".tmp", z.data = "member " + std::to_string(i);
        m.push_back(z);
    }
    ZipMember k;
    k.name = "keep.txt", k.data = "NEW DATA", k.corruptCrc = true;
    m.push_back(k);
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll(Overwrite));
    EXPECT_EQ("old", Content("keep.txt"));
    EXPECT_EQ("member 3", Content("~SFX3.tmp"));
    EXPECT_EQ(std::vector<std::string>{"keep.txt"}, Left());
}

/* A file named by the engine (a Windows path) read through the platform
 * layer, which spells it for the system. */
static bool ReadEnginePath(const std::string &path, std::string &data)
{
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead);
    if (!f)
        return false;
    data.clear();
    char piece[4096];
    uint32_t got = 0;
    bool ok;
    while ((ok = PlatRead(f, piece, sizeof piece, &got) != 0) && got > 0)
        data.append(piece, got);
    PlatClose(f);
    return ok;
}

/* A step of replacing a file fails (through the platform fault seam):
 * a rename refused half-way, a work or old file that will not go.  The
 * old version is never lost from sight: it is back under its name or a
 * box names where it stays, and every ~sfx file left in the folder is
 * named by a box. */
TEST_F(SfxExtract, FailedStepsOfAReplacementAreReported)
{
    struct Arm {
        PlatFaultCall call;
        const char *tail;
        int first, count;
    };
    struct Case {
        const char *what;
        bool existing;              /* an old version to replace */
        std::vector<Arm> arms;
        bool extracted;
        const char *inPlace;        /* content under the member's name, NULL: none */
        const char *box;            /* the box that names a left file */
        const char *leftContent;    /* what that file holds */
    } cases[] = {
        {"old version cannot go back", true,
         {{FaultRename, "~sfx0.tmp", 1, 1}, {FaultRename, "~sfx0.old", 1, 1}},
         false, NULL, "無法放回原來的檔案，它留在：", "old"},
        {"work file cannot be deleted after a refused rename", true,
         {{FaultRename, "~sfx0.tmp", 1, 1}, {FaultDelete, "~sfx0.tmp", 1, 2}},
         false, "old", "無法刪除暫存檔：", "NEW DATA"},
        {"old version cannot be deleted after the swap", true,
         {{FaultDelete, "~sfx0.old", 1, 2}},
         true, "NEW DATA", "無法刪除暫存檔：", "old"},
        {"new file's work file cannot be deleted", false,
         {{FaultRename, "~sfx0.tmp", 1, 1}, {FaultDelete, "~sfx0.tmp", 1, 2}},
         false, NULL, "無法刪除暫存檔：", "NEW DATA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(dest);
        PlatMakeFolder(dest.c_str());
        if (c.existing) {
            ASSERT_TRUE(WriteFile(Out("keep.txt"), "old"));
        }
        ResetFakeUi();
        std::vector<ZipMember> m(1);
        m[0].name = "keep.txt", m[0].data = "NEW DATA";
        Open(BuildZip(m));
        ClearPlatFaults();
        for (const Arm &a : c.arms)
            FailPlatCalls(a.call, a.tail, a.first, a.count);
        bool extracted = ExtractAll(Overwrite);
        int made = PlatFaultsMade();
        ClearPlatFaults();

        EXPECT_EQ(c.extracted, extracted);
        EXPECT_GT(made, 0);
        std::string inPlace;
        EXPECT_EQ(c.inPlace != NULL, ReadFile(Out("keep.txt"), inPlace));
        if (c.inPlace) {
            EXPECT_EQ(c.inPlace, inPlace);
        }
        /* The box gives the path on its second line; the file is there. */
        std::string named;
        for (const Box &b : FakeBoxes)
            if (b.text.compare(0, strlen(c.box), c.box) == 0)
                named = b.text.substr(b.text.find('\n') + 1);
        ASSERT_NE("", named);
        std::string left;
        EXPECT_TRUE(ReadEnginePath(named, left)) << named;
        EXPECT_EQ(c.leftContent, left);
        for (const std::string &name : SideFiles(dest))
            EXPECT_TRUE(SawBox(name.c_str())) << name << " left unreported";
    }
}

/* Local header of member 'index' (0-based) in a BuildZip archive. */
static size_t LocalHeaderAt(const std::string &zip, int index)
{
    size_t at = 0;
    for (int i = 0; i <= index; i++)
        at = zip.find(std::string("PK\x03\x04", 4), i ? at + 1 : 0);
    return at;
}

TEST_F(SfxExtract, MemberCutOutOfTheArchiveIsDamage)
{
    std::vector<ZipMember> m(3);
    m[0].name = "a", m[0].data = "first";
    m[1].name = "b", m[1].data = "second";
    m[2].name = "c", m[2].data = "third";
    std::string zip = BuildZip(m);
    /* b's header and data go; the central directory still lists b. */
    size_t b = LocalHeaderAt(zip, 1), c = LocalHeaderAt(zip, 2);
    zip.erase(b, c - b);
    Open(zip);
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ("first", Content("a"));
    EXPECT_EQ("third", Content("c"));
    EXPECT_TRUE(SawBox("讀取壓縮檔時發生錯誤。"));
    EXPECT_FALSE(SawBox("所有的檔案已經解壓縮完成。"));
}

TEST_F(SfxExtract, FileMemberOverAFolderIsNeverExtracted)
{
    struct { uint8_t mode; int answer; } cases[] = {{Skip, 0}, {Ask, 0}, {Ask, 1}, {Overwrite, 0}};
    std::vector<ZipMember> m(1);
    m[0].name = "taken", m[0].data = "x";
    for (auto &c : cases) {
        Open(BuildZip(m));
        CreateFolderChain((dest + Sep + "taken").c_str());
        ResetFakeUi();
        FakeOverwriteAnswers = {c.answer};
        EXPECT_FALSE(ExtractAll(c.mode)) << (int)c.mode;
        EXPECT_EQ(1u, Left().size()) << (int)c.mode;
        EXPECT_FALSE(SawBox("所有的檔案已經解壓縮完成。")) << (int)c.mode;
        EXPECT_TRUE(IsFolder((dest + Sep + "taken").c_str()));
    }
}

/* A deflate stream of stored blocks holding data. */
static std::string StoredDeflate(const std::string &data)
{
    std::string out;
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(65535, data.size() - at);
        out.push_back(at + n == data.size() ? 1 : 0);
        out.push_back((char)(n & 0xFF)), out.push_back((char)(n >> 8));
        out.push_back((char)(~n & 0xFF)), out.push_back((char)((~n >> 8) & 0xFF));
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    return out;
}

/* A member that declares 10 bytes but inflates to far more is written
 * only up to its declared size; the CRC then decides. */
TEST_F(SfxExtract, OutputStopsAtTheDeclaredSize)
{
    std::string big = Pattern(3 << 20, 9);
    struct { const char *what; uint32_t crc; bool result; } cases[] = {
        {"CRC of the declared 10 bytes", TestCrc32(big.substr(0, 10)), true},
        {"CRC of everything", TestCrc32(big), false},
    };
    for (auto &c : cases) {
        RemoveTree(dest);
        std::vector<ZipMember> m(1);
        m[0].name = "liar", m[0].data = StoredDeflate(big), m[0].method = 8;
        m[0].crc = c.crc, m[0].size = 10;
        Open(BuildZip(m));
        EXPECT_EQ(c.result, ExtractAll()) << c.what;
        if (c.result)
            EXPECT_EQ(big.substr(0, 10), Content("liar")) << c.what;
        else
            EXPECT_FALSE(Exists(Out("liar"))) << c.what;
        EXPECT_EQ(0, SideFilesIn(dest)) << c.what;
    }
}

/* An empty or NUL-first name in the middle: the box tells which member,
 * the members after it are still extracted, and the end is no success. */
TEST_F(SfxExtract, UnnamedMemberIsNamedByItsPlace)
{
    for (const std::string &unnamed : {std::string(), std::string("\0x", 2)}) {
        std::vector<ZipMember> m(3);
        m[0].name = "a", m[0].data = "first";
        m[1].name = unnamed, m[1].data = "lost";
        m[2].name = "c", m[2].data = "third";
        Open(BuildZip(m));
        ExtractArchive(0, 1, true);
        ASSERT_EQ(2u, FakeList.size());
        EXPECT_TRUE(SawBox("第 2 個檔案"));
        EXPECT_FALSE(ExtractAll());
        EXPECT_EQ("first", Content("a"));
        EXPECT_EQ("third", Content("c"));
        EXPECT_TRUE(SawBox("第 2 個檔案"));
        EXPECT_EQ("選取的檔案無法獲得解壓縮。", FakeBoxes.back().text);
        RemoveTree(dest);
    }
}

/* ".. " is a folder name here, but Windows strips the blank and climbs
 * out of the destination: refused, the box naming the member. */
TEST_F(SfxExtract, NamesWindowsTurnsIntoDotDotAreRefused)
{
    std::vector<ZipMember> m(3);
    m[0].name = ".. \\x", m[0].data = "escape";
    m[1].name = ".../y", m[1].data = "escape";
    m[2].name = "ok", m[2].data = "fine";
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    EXPECT_TRUE(SawBox(".. \\x"));
    EXPECT_TRUE(SawBox(".../y"));
    EXPECT_EQ("fine", Content("ok"));
    EXPECT_EQ(2u, Left().size());
}

/* The list box ignores the case of single-byte letters only: "\xA4\x61"
 * and "\xA4\x41" are two different Big5 characters, whose trail bytes
 * merely look like "a" and "A". */
TEST(SfxMemberList, CaseIsIgnoredForSingleByteLettersOnly)
{
    EXPECT_TRUE(SameMemberName("Dir/Read.ME", "dir/read.me"));
    EXPECT_TRUE(SameMemberName("ab\xA4\x61.txt", "AB\xA4\x61.TXT"));
    EXPECT_FALSE(SameMemberName("\xA4\x61.txt", "\xA4\x41.txt"));
    EXPECT_FALSE(SameMemberName("a", "ab"));
}

/* Output shorter than the declared size, with the CRC of that shorter
 * output, is no checked member: the existing file stays. */
TEST_F(SfxExtract, OutputShorterThanDeclaredIsRefused)
{
    PlatMakeFolder(dest.c_str());
    ASSERT_TRUE(WriteFile(Out("short"), "precious"));
    std::vector<ZipMember> m(1);
    m[0].name = "short", m[0].data = StoredDeflate("ten bytes!"), m[0].method = 8;
    m[0].crc = TestCrc32("ten bytes!"), m[0].size = 20;
    Open(BuildZip(m));
    EXPECT_FALSE(ExtractAll());
    EXPECT_EQ("precious", Content("short"));
    EXPECT_EQ(0, SideFilesIn(dest));
}
