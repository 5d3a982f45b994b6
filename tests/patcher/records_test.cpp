// Reading the file records and the passes over them: damaged records
// with the damaged-patch text, names that would leave the target root,
// the variant chain, backups as sources, exclusion ranges, optional
// files and the checksum of the final product.
#include "PatcherTestSupport.h"

#include <string.h>

#include <algorithm>
#include <functional>

namespace {

using pw::Bytes;


class RecordsTest : public PatcherTest {
protected:
    Bytes V1 = Data(1, 5000), V2, V3;
    void SetUp() override
    {
        PatcherTest::SetUp();
        V2 = V1;
        V2.insert(V2.begin() + 1000, 300, 7);
        V2[4000] ^= 0x55;
        V3 = V2;
        V3.erase(V3.begin() + 100, V3.begin() + 400);
        V3.push_back(1);
    }
    pw::PayloadPlan Multi(std::vector<pw::RecordPlan> records)
    {
        pw::PayloadPlan s;
        s.Records = records;
        return s;
    }
};

TEST_F(RecordsTest, DamagedRecordsAreRefused)
{
    struct Case {
        const char *What;
        std::function<void(pw::PayloadPlan &)> Damage;
    };
    const Case cases[] = {
        {"record type 3", [](pw::PayloadPlan &s) { s.Records[0].Type = 3; }},
        {"21 variants", [](pw::PayloadPlan &s) {
             s.Records[0].OverrideVariantCount = true; s.Records[0].VariantCount = 21; }},
        {"chunk length 0", [](pw::PayloadPlan &s) {
             s.Records[0].Variants[0].Settings.ChunkLength = 0; }},
        {"stream lengths beyond the stream", [](pw::PayloadPlan &s) {
             auto &v = s.Records[0].Variants[0];
             v.OverrideLengths = true;
             for (int i = 0; i < 5; i++) v.StreamLength[i] = (uint32_t)v.Streams[i].size();
             v.StreamLength[3] = 0xFFFFFF00u; }},
        {"stream ends inside a record", [](pw::PayloadPlan &s) {
             s.EndRecord = false; s.TruncateStream = 40; }},
        {"no end record", [](pw::PayloadPlan &s) { s.EndRecord = false; }},
        {"file name climbing out", [](pw::PayloadPlan &s) { s.Records[0].Name = "..\\evil.dll"; }},
        {"file name with a drive", [](pw::PayloadPlan &s) { s.Records[0].Name = "C:\\evil.dll"; }},
        {"file name absolute", [](pw::PayloadPlan &s) { s.Records[0].Name = "/etc/evil"; }},
        {"file name CON", [](pw::PayloadPlan &s) { s.Records[0].Name = "CON"; }},
        {"file name NUL", [](pw::PayloadPlan &s) { s.Records[0].Name = "NUL"; }},
        {"file name COM1\\x", [](pw::PayloadPlan &s) { s.Records[0].Name = "COM1\\x"; }},
        {"embedded name aux.txt", [](pw::PayloadPlan &s) { s.Records[1].Name = "sub\\aux.txt"; }},
        {"source name climbing out", [](pw::PayloadPlan &s) {
             s.Records[0].Variants[0].SourceName = "sub/../../x"; }},
        {"embedded name climbing out", [](pw::PayloadPlan &s) {
             s.Records[1].Name = "sub\\..\\..\\evil.txt"; }},
        {"embedded content beyond the stream", [](pw::PayloadPlan &s) {
             s.Records[1].OverrideEmbeddedSize = true; s.Records[1].EmbeddedSize = 1000000; }},
    };
    for (const Case &c : cases) {
        pw::PayloadPlan s = Multi({pw::PatchedFileRecord("a.dat", V2, {pw::SimpleVariant(V1, V2)}),
                                   pw::EmbeddedFileRecord("e.txt", Text("e"))});
        c.Damage(s);
        UsePayload(s);
        ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
        EXPECT_EQ("錯誤發生，升級程式已毀損！", ErrorOf([&] { Pass(App, true, false); }))
            << c.What;
        EXPECT_EQ(0, TempFilesLeft()) << c.What;
        // Nothing was written outside the target folder.
        EXPECT_FALSE(Exists(Root + "evil.dll")) << c.What;
        EXPECT_FALSE(Exists(Root + "evil.txt")) << c.What;
    }
}

// Damaged difference streams: whatever error the decoder reports, its
// work files and partial output are gone and the user's file is intact.
TEST_F(RecordsTest, DamagedStreamsLeaveNothingBehind)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        pw::VariantPlan v = pw::SimpleVariant(V1, V2);
        Bytes junk = Data(seed, 64);
        int which = (int)(seed % 5);
        if (seed % 2)
            v.Streams[which] = junk;                 // garbage
        else if (!v.Streams[which].empty())
            v.Streams[which].pop_back();             // one byte short
        UsePayload(Multi({pw::PatchedFileRecord("a.dat", V2, {v})}));
        ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
        std::string text = ErrorOf([&] { Pass(App, false, false); });
        // A stream the commands never reach is no damage: then the
        // file is patched normally.
        EXPECT_EQ(text.empty() ? V2 : V1, FileBytes(InApp("a.dat"))) << seed << ": " << text;
        PlatDeleteFile(InApp("backup\\a.dat").c_str());
        ReleaseEngineFiles();
        EXPECT_EQ(0, TempFilesLeft()) << seed << ": " << text;
    }
}

TEST_F(RecordsTest, DamagedSecondVariantRemovesTheFirstProduct)
{
    pw::VariantPlan b = pw::SimpleVariant(V2, V3);
    b.Streams[0] = Data(5, 40);     // commands that read far outside
    b.Streams[2] = Data(6, 40);
    UsePayload(Multi({pw::PatchedFileRecord("a.dat", V3, {pw::SimpleVariant(V1, V2), b})}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
    std::string text = ErrorOf([&] { Pass(App, true, false); });
    EXPECT_NE("", text);
    EXPECT_EQ(0, TempFilesLeft()) << text;
    EXPECT_EQ(V1, FileBytes(InApp("a.dat")));
}

TEST_F(RecordsTest, RecordFieldsAreRead)
{
    pw::Range range;
    range.Start = 10;
    range.Length = 4;
    pw::VariantPlan a = pw::SimpleVariant(V1, V2, "");
    pw::VariantPlan b = pw::SimpleVariant(V2, V3, "old\\name.dat");
    a.ExclRange = range;
    pw::RecordPlan r = pw::PatchedFileRecord("sub\\a.dat", V3, {a, b}, range, true);
    UsePayload(Multi({r}));
    LoadPatch();
    strcpy(SourceRoot, "S");
    strcpy(TargetRoot, "T");
    SeekStream(RecordsStart);
    ASSERT_EQ(PatchedFile, ReadNextRecord());
    EXPECT_STREQ("sub\\a.dat", CurrentName);
    EXPECT_STREQ("T\\sub\\a.dat", Record.TargetPath);
    EXPECT_EQ(V3.size(), Record.NewSize);
    EXPECT_EQ(pw::Checksum(V3, range), Record.NewChecksum);
    EXPECT_TRUE(Record.Optional);
    EXPECT_EQ(10u, Record.FileRange.Start);
    EXPECT_EQ(4u, Record.FileRange.Length);
    ASSERT_EQ(2, Record.VariantCount);
    EXPECT_STREQ("sub\\a.dat", Record.Variants[0].SourceName);   // empty: the file's name
    EXPECT_STREQ("old\\name.dat", Record.Variants[1].SourceName);
    EXPECT_EQ(V1.size(), Record.Variants[0].Desc.OldSize);
    EXPECT_EQ(10u, Record.Variants[0].Range.Start);
    EXPECT_EQ(0u, Record.Variants[1].Range.Length);
    uint32_t after0 = Record.Variants[0].StreamStart;
    for (int i = 0; i < 5; i++)
        after0 += Record.Variants[0].Desc.StreamLength[i];
    EXPECT_LT(after0, Record.Variants[1].StreamStart);
    EXPECT_EQ(EndOfRecords, ReadNextRecord());
}

TEST_F(RecordsTest, NoRecordsAtAll)
{
    UsePayload(Multi({}));
    EXPECT_TRUE(Pass(App, true, false));
    EXPECT_TRUE(Shown.Log.empty());
}

TEST_F(RecordsTest, VariantChainFromEitherVersion)
{
    UsePayload(Multi({pw::PatchedFileRecord("a.dat", V3, {pw::SimpleVariant(V1, V2), pw::SimpleVariant(V2, V3)})}));
    for (const Bytes *start : {&V1, &V2}) {
        ASSERT_TRUE(WriteFile(InApp("a.dat"), *start));
        EXPECT_TRUE(Pass(App, false, false));
        EXPECT_EQ(V3, FileBytes(InApp("a.dat")));
        EXPECT_EQ(*start, FileBytes(InApp("backup\\a.dat")));
        ReleaseEngineFiles();
        EXPECT_EQ(0, TempFilesLeft());
        EXPECT_TRUE(PlatDeleteFile(InApp("backup\\a.dat").c_str()));
    }
}

TEST_F(RecordsTest, BackupCopyServesAsSource)
{
    UsePayload(Multi({pw::PatchedFileRecord("sub\\a.dat", V2, {pw::SimpleVariant(V1, V2)})}));
    // The user's file is gone (an earlier run was interrupted); its
    // backup copy is still there.
    ForceFolders(InApp("backup\\sub\\x").c_str());
    ASSERT_TRUE(WriteFile(InApp("backup\\sub\\a.dat"), V1));
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(V2, FileBytes(InApp("sub\\a.dat")));
    EXPECT_EQ(V1, FileBytes(InApp("backup\\sub\\a.dat")));
}

TEST_F(RecordsTest, ExclusionRangeAndSize)
{
    pw::Range range;
    range.Start = 100;
    range.Length = 50;
    Bytes differentInRange = V2;
    differentInRange[120] ^= 1;
    pw::RecordPlan r = pw::PatchedFileRecord("a.dat", V2, {pw::SimpleVariant(V1, V2)}, range);
    UsePayload(Multi({r}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), differentInRange));
    EXPECT_TRUE(Pass(App, true, false));
    EXPECT_EQ(std::vector<std::string>({"Checking patchinfo for file \"a.dat\": (ok, already updated)"}),
              Shown.Log);

    // Same checksum outside the range but another size: not the new version.
    pw::Range tail;
    tail.Start = (uint32_t)V2.size() - 10;
    tail.Length = 1000;
    Bytes longer = V2;
    longer.push_back(9);
    UsePayload(Multi({pw::PatchedFileRecord("a.dat", V2, {}, tail)}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), longer));
    Shown.Log.clear();
    ResetLog();
    EXPECT_FALSE(Pass(App, true, false));
    EXPECT_EQ("Checking patchinfo for file \"a.dat\": (no matching source)", Shown.Log[0]);
}

TEST_F(RecordsTest, ZeroVariants)
{
    UsePayload(Multi({pw::PatchedFileRecord("a.dat", V2, {})}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), V2));
    EXPECT_TRUE(Pass(App, false, false));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
    EXPECT_FALSE(Pass(App, false, false));
    EXPECT_EQ(V1, FileBytes(InApp("a.dat")));
}

TEST_F(RecordsTest, OptionalFileDoesNotStopThePass)
{
    UsePayload(Multi({pw::PatchedFileRecord("opt.dat", V2, {pw::SimpleVariant(V1, V2)}, pw::Range(), true),
                      pw::PatchedFileRecord("b.dat", V2, {pw::SimpleVariant(V1, V2)})}));
    ASSERT_TRUE(WriteFile(InApp("b.dat"), V1));
    EXPECT_TRUE(Pass(App, true, false));
    EXPECT_EQ(std::vector<std::string>(
                  {"Checking patchinfo for file \"opt.dat\": (no matching source)",
                   "Warning, cannot create new file, but patched software will work without it.",
                   "Checking patchinfo for file \"b.dat\": (ok)"}),
              Shown.Log);
}

TEST_F(RecordsTest, WrongFinalChecksum)
{
    pw::RecordPlan r = pw::PatchedFileRecord("a.dat", V2, {pw::SimpleVariant(V1, V2)});
    r.NewChecksum ^= 1;
    UsePayload(Multi({r}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
    // Silent: just "does not fit", nothing logged, nothing raised.
    EXPECT_FALSE(Pass(App, true, true));
    EXPECT_TRUE(Shown.Log.empty());
    EXPECT_EQ(0, TempFilesLeft() - 1);   // only the buffered copy
    // The check pass measures its product without keeping it; the
    // apply pass writes it beside the target: both refuse it.
    for (bool checkOnly : {true, false})
        EXPECT_EQ("Error, internal file checksum mismatch, please contact Tamrel author!",
                  ErrorOf([&] { Pass(App, checkOnly, false); }));
    EXPECT_EQ(V1, FileBytes(InApp("a.dat")));
    EXPECT_EQ(0, TempFilesLeft());
}

// Within a record the same file may be tested more than once; a
// checksum measured under one range is never taken for another, and
// nothing measured is taken over by a later record once a file has
// been written.
TEST_F(RecordsTest, RepeatedTestsOfOneFileSeeTheRightChecksum)
{
    // Same sizes throughout, so that every test measures the file.
    Bytes s1 = V1, s2 = V1;
    s2[4000] ^= 0x55;
    Bytes user = s1;
    user[120] ^= 1;    // inside both ranges below
    pw::Range fileRange, variantRange;
    fileRange.Start = 100;
    fileRange.Length = 50;
    variantRange.Start = 110;
    variantRange.Length = 20;
    // Target test under the file's range (no match: byte 4000), source
    // check under the variant's range (a match).
    pw::VariantPlan v = pw::MakeVariant(s1, s2, pw::PlanSimple(s1, s2), pw::VariantSettings(),
                                        variantRange);
    UsePayload(Multi({pw::PatchedFileRecord("a.dat", s2, {v}, fileRange)}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), user));
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(std::vector<std::string>({"Patching file \"a.dat\": (ok)"}), Shown.Log);
    Bytes want = s2;
    want[120] = user[120];          // copied from the user's file
    EXPECT_EQ(want, FileBytes(InApp("a.dat")));
    EXPECT_EQ(user, FileBytes(InApp("backup\\a.dat")));

    // A file that one record found up to date, then an embedded file of
    // the same size in its place: the record after it must see the new
    // content and rewrite it.
    Bytes other = Data(3, (uint32_t)s1.size());
    UsePayload(Multi({pw::PatchedFileRecord("b.dat", s1, {}),
                      pw::EmbeddedFileRecord("b.dat", other),
                      pw::PatchedFileRecord("b.dat", s1, {pw::SimpleVariant(other, s1)})}));
    ASSERT_TRUE(WriteFile(InApp("b.dat"), s1));
    Shown.Log.clear();
    ResetLog();
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(std::vector<std::string>({"Patching file \"b.dat\": (ok, already updated)",
                                        "Writing embedded file \"b.dat\".",
                                        "Patching file \"b.dat\": (ok)"}),
              Shown.Log);
    EXPECT_EQ(s1, FileBytes(InApp("b.dat")));
}

TEST_F(RecordsTest, ProducedFileOfWrongSizeIsRefused)
{
    // The new version's checksum excludes its last bytes; a product
    // that is shorter still differs in size and must not be installed.
    // (A longer one is stopped by the decoder as soon as it passes the
    // declared size: see DecoderStopsAnOutputPastItsDeclaredSize.)
    pw::Range tail;
    tail.Start = (uint32_t)V2.size() - 4;
    tail.Length = 100;
    Bytes shorter(V2.begin(), V2.end() - 2);
    pw::VariantPlan v = pw::SimpleVariant(V1, shorter);
    pw::RecordPlan r = pw::PatchedFileRecord("a.dat", V2, {v}, tail);
    UsePayload(Multi({r}));
    ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
    EXPECT_EQ("Error, internal file checksum mismatch, please contact Tamrel author!",
              ErrorOf([&] { Pass(App, false, false); }));
    EXPECT_EQ(V1, FileBytes(InApp("a.dat")));
}

TEST_F(RecordsTest, EmbeddedFilesWithFoldersAndTimes)
{
    pw::RecordPlan e1 = pw::EmbeddedFileRecord("sub/dir/name.ext", Text("hello"), 0x5A8B6000);
    pw::RecordPlan e2 = pw::EmbeddedFileRecord("empty.txt", Bytes(), 0x20A46000);
    UsePayload(Multi({e1, e2}));
    ASSERT_TRUE(WriteFile(InApp("empty.txt"), Text("old")));
    EXPECT_TRUE(Pass(App, true, false));
    EXPECT_FALSE(Exists(InApp("sub\\dir\\name.ext")));
    EXPECT_EQ(std::vector<std::string>({"Skipping embedded file \"sub/dir/name.ext\".",
                                        "Skipping embedded file \"empty.txt\"."}),
              Shown.Log);
    ResetLog();
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(Text("hello"), FileBytes(InApp("sub\\dir\\name.ext")));
    EXPECT_EQ(Bytes(), FileBytes(InApp("empty.txt")));
    EXPECT_EQ(Text("old"), FileBytes(InApp("backup\\empty.txt")));
    EXPECT_EQ(0x5A8B6000u, PlatGetDosTime(InApp("sub\\dir\\name.ext").c_str()));
    EXPECT_EQ(0x20A46000u, PlatGetDosTime(InApp("empty.txt").c_str()));
}

TEST_F(RecordsTest, Big5NamesWithBackslashTrailBytes)
{
    // 功 is A5 5C, 許 is B3 5C: their trail bytes are "\".
    pw::RecordPlan e = pw::EmbeddedFileRecord("新功能/許可.txt", Text("big5"));
    pw::RecordPlan p = pw::PatchedFileRecord("功能.dat", V2, {pw::SimpleVariant(V1, V2)});
    UsePayload(Multi({p, e}));
    ASSERT_TRUE(WriteFile(InApp("功能.dat"), V1));
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(Text("big5"), FileBytes(InApp("新功能\\許可.txt")));
    EXPECT_EQ(V2, FileBytes(InApp("功能.dat")));
    EXPECT_EQ(V1, FileBytes(InApp("backup\\功能.dat")));
    EXPECT_TRUE(IsFolder(InApp("新功能")));
}


// A file replaced twice in one pass: the backup keeps what the user had,
// never the version the first replacement wrote, and nothing set aside
// for the second replacement stays behind.
TEST_F(RecordsTest, BackupKeepsTheOriginalOfAFileReplacedTwice)
{
    struct Case {
        const char *What;
        std::vector<pw::RecordPlan> Records;
    };
    const Case cases[] = {
        {"patched twice", {
             pw::PatchedFileRecord("a.dat", V2, {pw::SimpleVariant(V1, V2)}),
             pw::PatchedFileRecord("a.dat", V3, {pw::SimpleVariant(V2, V3)})}},
        {"embedded, then patched", {
             pw::EmbeddedFileRecord("a.dat", V2),
             pw::PatchedFileRecord("a.dat", V3, {pw::SimpleVariant(V2, V3)})}},
        {"patched, then embedded", {
             pw::PatchedFileRecord("a.dat", V2, {pw::SimpleVariant(V1, V2)}),
             pw::EmbeddedFileRecord("a.dat", V3)}},
    };
    for (const Case &c : cases) {
        UsePayload(Multi(c.Records));
        ASSERT_TRUE(WriteFile(InApp("a.dat"), V1));
        DeleteQuietly(InApp("backup\\a.dat").c_str());
        EXPECT_TRUE(Pass(App, false, false)) << c.What;
        EXPECT_EQ(V3, FileBytes(InApp("a.dat"))) << c.What;
        EXPECT_EQ(V1, FileBytes(InApp("backup\\a.dat"))) << c.What;
        std::vector<std::string> names;
        PlatListFolder(App.c_str(), [](const char *name, int, void *ctx) {
            if (name[0] != '.')
                ((std::vector<std::string> *)ctx)->push_back(name);
            return 0;
        }, &names);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::vector<std::string>({"a.dat", "backup"}), names) << c.What;
    }
}

// A backup folder that holds files of the payload would have a backup
// delete the live file of its name: the payload is damaged, and the
// apply pass says so before it touches anything.
TEST_F(RecordsTest, BackupFolderOverlappingTheRecordsIsDamage)
{
    const char *folders[] = {"bin", "BIN\\", "bin/"};
    for (const char *folder : folders) {
        pw::PayloadPlan plan = Multi({
            pw::PatchedFileRecord("app.dat", V2, {pw::SimpleVariant(V1, V2)}),
            pw::PatchedFileRecord("bin\\app.dat", V3, {pw::SimpleVariant(V1, V3)})});
        plan.BackupFolder = folder;
        UsePayload(plan);
        ForceFolders(InApp("bin\\app.dat").c_str());
        ASSERT_TRUE(WriteFile(InApp("app.dat"), V1));
        ASSERT_TRUE(WriteFile(InApp("bin\\app.dat"), V1));
        EXPECT_EQ(Msg(MsgDamagedPatch), ErrorOf([&] { Pass(App, false, false); })) << folder;
        EXPECT_EQ(V1, FileBytes(InApp("app.dat"))) << folder;
        EXPECT_EQ(V1, FileBytes(InApp("bin\\app.dat"))) << folder;
    }
    // A folder whose name only begins like a record's folder is apart.
    pw::PayloadPlan plan = Multi({
        pw::PatchedFileRecord("app.dat", V2, {pw::SimpleVariant(V1, V2)}),
        pw::PatchedFileRecord("binary\\app.dat", V3, {pw::SimpleVariant(V1, V3)})});
    plan.BackupFolder = "bin";
    UsePayload(plan);
    ForceFolders(InApp("binary\\app.dat").c_str());
    ASSERT_TRUE(WriteFile(InApp("app.dat"), V1));
    ASSERT_TRUE(WriteFile(InApp("binary\\app.dat"), V1));
    EXPECT_TRUE(Pass(App, false, false));
    EXPECT_EQ(V1, FileBytes(InApp("bin\\app.dat")));
    EXPECT_EQ(V3, FileBytes(InApp("binary\\app.dat")));
}

}  // namespace
