// The engine's primitives: the file checksum with its exclusion range,
// temporary names, record-name safety, folder creation and extraction
// from the patch stream.
#include "PatcherTestSupport.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

using pw::Bytes;

class PrimitivesTest : public PatcherTest {};

uint32_t ChecksumOf(const std::string &path, ExclusionRange range)
{
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead);
    EXPECT_NE(f, nullptr);
    if (!f)
        return 0;
    uint32_t c = FileChecksum(f, range);
    PlatClose(f);
    return c;
}

TEST_F(PrimitivesTest, ChecksumKnownValues)
{
    ASSERT_TRUE(WriteFile(Path("abc"), Text("abc")));
    ASSERT_TRUE(WriteFile(Path("empty"), Bytes()));
    EXPECT_EQ(0xCADBBE3Du, ChecksumOf(Path("abc"), {0, 0}));
    EXPECT_EQ(0xFFFFFFFFu, ChecksumOf(Path("empty"), {0, 0}));
    EXPECT_EQ(0xFFFFFFFFu, ChecksumOf(Path("abc"), {0, 3}));
}

TEST_F(PrimitivesTest, ChecksumSkipsTheExclusionRange)
{
    Bytes data = Data(7, 100000);
    ASSERT_TRUE(WriteFile(Path("d"), data));
    const ExclusionRange ranges[] = {
        {0, 0}, {10, 5}, {0, 100000}, {99990, 100}, {32760, 20},
        {32767, 65537}, {200000, 5}, {5, 0},
        // around the edges of the 64 KiB pieces the file is read in
        {0, 65536}, {65530, 20}, {65536, 1}, {65535, 34465}, {99999, 1},
    };
    for (const ExclusionRange &r : ranges) {
        pw::Range pr;
        pr.Start = r.Start;
        pr.Length = r.Length;
        EXPECT_EQ(pw::Checksum(data, pr), ChecksumOf(Path("d"), r))
            << r.Start << "+" << r.Length;
    }
    // A range whose end lies beyond 4 GiB covers the rest of the file
    // instead of wrapping around to its start.
    Bytes head(data.begin(), data.begin() + 50);
    EXPECT_EQ(pw::Checksum(head), ChecksumOf(Path("d"), {50, 0xFFFFFFF0u}));
}

// The register over memory, each way of computing it against a plain
// byte-at-a-time loop: every length up to a few blocks (the folding
// works in 64- and 16-byte blocks and hands the rest on), every
// alignment, a start value other than 0xFFFFFFFF (a piece in the middle
// of a file), and a large buffer.  ChecksumFolded is the portable loop
// where the machine cannot fold; both builds run this.
uint32_t BytewiseRegister(uint32_t crc, const uint8_t *p, size_t n)
{
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

// The 64-byte folding alone, where the engine would take the 128-byte
// form: the self-extractor uses only this one.
uint32_t NarrowFolded(uint32_t crc, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    if (n >= 64 && PlatCrcFoldUsable()) {
        size_t blocks = n & ~(size_t)15;
        crc = PlatCrcFold(crc, p, blocks);
        p += blocks;
        n -= blocks;
    }
    return ChecksumPortable(crc, p, n);
}

TEST(ChecksumRegister, EveryWayMatchesTheBytewiseLoop)
{
    EXPECT_EQ(0xCADBBE3Du, ChecksumUpdate(0xFFFFFFFFu, "abc", 3));
    EXPECT_EQ(0xFFFFFFFFu, ChecksumUpdate(0xFFFFFFFFu, "", 0));

    pw::Bytes data = Data(11, (1u << 20) + 77);
    struct Way {
        const char *Name;
        uint32_t (*Update)(uint32_t, const void *, size_t);
    };
    const Way ways[] = {{"portable", ChecksumPortable},
                        {"folded", ChecksumFolded},
                        {"folded 64 bytes per step", NarrowFolded},
                        {"update", ChecksumUpdate}};
    const uint32_t starts[] = {0xFFFFFFFFu, 0x12345678u, 0};
    for (const Way &w : ways) {
        for (uint32_t start : starts)
            for (size_t offset = 0; offset < 8; offset++)
                for (size_t n = 0; n <= 300; n++)
                    ASSERT_EQ(BytewiseRegister(start, data.data() + offset, n),
                              w.Update(start, data.data() + offset, n))
                        << w.Name << " start " << start << " offset " << offset << " n " << n;
        for (size_t offset = 0; offset < 3; offset++) {
            size_t n = data.size() - offset;
            EXPECT_EQ(BytewiseRegister(0xFFFFFFFFu, data.data() + offset, n),
                      w.Update(0xFFFFFFFFu, data.data() + offset, n))
                << w.Name << " large, offset " << offset;
        }
    }
    // Where the processor and system allow it, the engine folds: the
    // case above then checked the fast path too.
    printf("checksum: folding %s, 256-bit folding %s\n",
           ChecksumFoldedAvailable() ? "in use" : "not available",
           PlatCrcFoldWideUsable() ? "in use" : "not available");
}

// The covered part of a piece at a file position, pieces of any size:
// together they give the file's checksum with its exclusion range.
TEST(ChecksumRegister, PiecesAtPositionsSkipTheRange)
{
    pw::Bytes data = Data(12, 50000);
    const ExclusionRange ranges[] = {{0, 0},     {0, 100},   {20000, 333}, {49990, 10},
                                     {49990, 500}, {60000, 5}, {7, 0}};
    const uint32_t pieces[] = {1, 7, 64, 1000, 4096, 65536};
    for (const ExclusionRange &r : ranges) {
        pw::Range pr;
        pr.Start = r.Start;
        pr.Length = r.Length;
        uint32_t want = pw::Checksum(data, pr);
        for (uint32_t piece : pieces) {
            uint32_t crc = 0xFFFFFFFFu;
            for (uint32_t pos = 0; pos < data.size(); pos += piece) {
                uint32_t n = std::min<uint32_t>(piece, (uint32_t)data.size() - pos);
                crc = ChecksumCovered(crc, pos, data.data() + pos, n, r);
            }
            EXPECT_EQ(want, crc) << r.Start << "+" << r.Length << " in pieces of " << piece;
        }
    }
}

TEST_F(PrimitivesTest, TempNamesTakeTheLowestFreeNumber)
{
    char name[TEXT_CAP];
    MakeTempName(name);
    EXPECT_EQ(Temp + "TRQ0.tmp", name);
    ASSERT_TRUE(WriteFile(Temp + "TRQ0.tmp", Text("x")));
    MakeTempName(name);
    EXPECT_EQ(Temp + "TRQ1.tmp", name);
    ASSERT_TRUE(PlatDeleteFile((Temp + "TRQ0.tmp").c_str()));
    MakeTempName(name);
    EXPECT_EQ(Temp + "TRQ0.tmp", name);
    // A folder of that name cannot be created as a file: taking its name
    // would make every creation fail with the same name.
    ASSERT_TRUE(PlatMakeFolder((Temp + "TRQ0.tmp").c_str()));
    MakeTempName(name);
    EXPECT_EQ(Temp + "TRQ1.tmp", name);
}

TEST_F(PrimitivesTest, UnusableTempFolderFailsInsteadOfRetryingForever)
{
    snprintf(TempFolder, TEXT_CAP, "%s", (Root + "missing\\").c_str());
    char name[TEXT_CAP];
    // The message, and why the system refused on the next line.
    const std::string message = "Error, buffering patchdata in temp files failed!";
    EXPECT_EQ(message, DropCause(ErrorOf([&] { CreateTempFile(name, MsgBufferingFailed); }),
                                 message));
    EXPECT_EQ(MsgBufferingFailed, LastRaisedMessage);
}

TEST_F(PrimitivesTest, RecordNamesMustStayBelowTheirRoot)
{
    const char *refused[] = {
        "", "..", "..\\x", "a\\..\\..\\b", "a/../b", "\\abs", "/abs",
        "C:\\x", "c:x", "a:b", "...", "a\\. .\\b", ". .",
        // What Windows makes of these: "..", or a device instead of a file.
        ".. \\x", "..\t\\x", "CON", "nul", "NUL.txt", "COM1\\x", "sub\\lpt9.log", "aux .dat",
    };
    for (const char *n : refused)
        EXPECT_FALSE(IsSafeRelativeName(n)) << n;
    const char *accepted[] = {
        "a.txt", "sub\\a.txt", "sub/dir/a.txt", "a..b", "x\\.\\y", ".profile",
        "功能\\x.txt",   // 功 = A5 5C: the trail byte is not a separator
    };
    for (const char *n : accepted)
        EXPECT_TRUE(IsSafeRelativeName(n)) << n;
}

TEST_F(PrimitivesTest, JoinPathDoesNotDoubleASeparator)
{
    char out[TEXT_CAP];
    ASSERT_TRUE(JoinPath(out, "C:\\App", "a.txt"));
    EXPECT_STREQ("C:\\App\\a.txt", out);
    ASSERT_TRUE(JoinPath(out, "C:\\App\\", "a.txt"));
    EXPECT_STREQ("C:\\App\\a.txt", out);
    ASSERT_TRUE(JoinPath(out, "C:\\功", "a.txt"));   // ends in a 0x5C trail byte
    EXPECT_STREQ("C:\\功\\a.txt", out);
    std::string longRoot(TEXT_CAP - 3, 'r');
    EXPECT_FALSE(JoinPath(out, longRoot.c_str(), "abc"));
}

TEST(PathText, SeparatorsAreNeverTrailBytes)
{
    // 功 = A5 5C, 許 = B3 5C: their second byte is no separator.
    struct Case {
        const char *Path;
        size_t After, AfterWithDrive;
        bool Ends;
    };
    const Case cases[] = {
        {"", 0, 0, false},
        {"a", 0, 0, false},
        {"a\\b", 2, 2, false},
        {"a/b\\", 4, 4, true},
        {"C:x", 0, 2, false},
        {"C:\\d\\x.exe", 5, 5, false},
        {"功", 0, 0, false},
        {"d\\功能", 2, 2, false},
        {"d\\許\\", 5, 5, true},
        {"x\xA5", 0, 0, false},          // a lead byte at the end stands alone
        {"x\xA5\\", 0, 0, false},      // ... and takes a following "\\"
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.After, AfterLastSeparator(c.Path, false)) << c.Path;
        EXPECT_EQ(c.AfterWithDrive, AfterLastSeparator(c.Path, true)) << c.Path;
        EXPECT_EQ(c.Ends, EndsWithSeparator(c.Path)) << c.Path;
        char text[TEXT_CAP];
        snprintf(text, sizeof text, "%s", c.Path);
        EnsureSeparator(text);
        std::string expected = c.Path;
        if (!expected.empty() && !c.Ends)
            expected += "\\";
        EXPECT_EQ(expected, text) << c.Path;
    }
    const unsigned char number[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0x12345678u, GetLE32(number));
    EXPECT_EQ(0x5678u, GetLE16(number));
}

TEST_F(PrimitivesTest, ForceFoldersCreatesEveryFolderBeforeTheName)
{
    ForceFolders((Root + "a\\b/c\\name.txt").c_str());
    EXPECT_TRUE(IsFolder(Root + "a\\b\\c"));
    EXPECT_FALSE(Exists(Root + "a\\b\\c\\name.txt"));
    ForceFolders((Root + "x\\y\\").c_str());
    EXPECT_TRUE(IsFolder(Root + "x\\y"));
    // 功 ends in 0x5C: one folder "功能", not "\xA5" and "能".
    ForceFolders((Root + "功能\\f.txt").c_str());
    EXPECT_TRUE(IsFolder(Root + "功能"));
    std::vector<std::string> names;
    PlatListFolder(Root.c_str(), [](const char *name, int, void *ctx) {
        if (name[0] != '.')
            ((std::vector<std::string> *)ctx)->push_back(name);
        return 0;
    }, &names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<std::string>({"a", "app", "tmp", "x", "功能"}), names);
}

TEST_F(PrimitivesTest, ExtractToFileCopiesFromTheStream)
{
    pw::PayloadPlan plan;
    plan.Info = "0123456789";
    UsePayload(plan);
    LoadPatch();
    SeekStream(2);
    PlatFile *f = NULL;
    std::string out = Path("x.bin");
    ASSERT_TRUE(ExtractToFile(5, &f, out.c_str()));
    ASSERT_NE(f, nullptr);
    char buf[8] = {0};
    uint32_t got = 0;
    EXPECT_TRUE(PlatRead(f, buf, 8, &got));
    EXPECT_EQ(5u, got);
    EXPECT_STREQ("23456", buf);
    PlatClose(f);

    // A stream that ends early: damaged patch, and no partial file.
    SeekStream(8);
    EXPECT_EQ("錯誤發生，升級程式已毀損！",
              ErrorOf([&] { ExtractToFile(100000, &f, out.c_str()); }));
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(0, TempFilesLeft());

    // An output that cannot be created: false, the stream untouched.
    LoadPatch();
    SeekStream(0);
    EXPECT_FALSE(ExtractToFile(3, &f, (Root + "nofolder\\x").c_str()));
    EXPECT_EQ(0u, StreamPosition());
}

TEST_F(PrimitivesTest, SeekingPastTheStreamIsDamage)
{
    pw::PayloadPlan plan;
    UsePayload(plan);
    LoadPatch();
    EXPECT_EQ("錯誤發生，升級程式已毀損！", ErrorOf([] { SeekStream(StreamSize() + 1); }));
    EXPECT_EQ(0, TempFilesLeft());
}

}  // namespace
