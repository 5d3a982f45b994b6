// Loading a payload: every refusal with its exact text and no buffered
// copy left behind, the information text's decoding, and the rule that
// the information is shown again only for a file of another size.
#include "PatcherTestSupport.h"
#include "../signing/PeImage.h"

#include <string.h>

#include <functional>

namespace {

using pw::Bytes;

// The fixture of these tests: PatcherTest's SetUp gives each test its own root, temporary and app
// folders and the recording user interface, and its TearDown releases the engine's files and
// removes that root.
class LoadTest : public PatcherTest {};

// Joins the three pieces in order, so an expected message can be built around a path that changes
// per test; Quoted("a \"", "X", "\" b") gives a "X" b.
std::string Quoted(const char *before, const std::string &path, const char *after)
{
    return std::string(before) + path + after;
}

TEST_F(LoadTest, RefusedPayloadsGiveTheirMessages)
{
    // Message is the expected numbered message, formatted through Msg, or MsgNone when the
    // expected text is Literal as written.
    struct Case {
        const char *What;
        std::function<Bytes()> Make;
        int Message;         // expected message, MsgNone: literal below
        const char *Literal;
    };
    // A plan with one embedded record that each case copies and spoils in one field, so that field
    // alone accounts for the refusal.
    auto plan = [] {
        pw::PayloadPlan s;
        s.Records.push_back(pw::EmbeddedFileRecord("e.txt", Text("e")));
        return s;
    };
    const Case cases[] = {
        {"shorter than a trailer", [] { return Text("abc"); }, MsgPatchUnreadable, ""},
        {"empty file", [] { return Bytes(); }, MsgPatchUnreadable, ""},
        {"payload length beyond the file", [&] {
             auto s = plan(); s.PayloadLengthOverride = 100000; return pw::BuildPayload(s); }, MsgPatchUnreadable, ""},
        {"payload length shorter than a header", [&] {
             auto s = plan(); s.PayloadLengthOverride = 20; return pw::BuildPayload(s); }, MsgPatchUnreadable, ""},
        {"wrong header magic", [&] {
             auto s = plan(); s.HeaderMagic = 0x3E7F8444; return pw::BuildPayload(s); }, MsgNotAPatch, ""},
        {"wrong trailer magic", [&] {
             auto s = plan(); s.TrailerMagic = 0; return pw::BuildPayload(s); }, MsgNotAPatch, ""},
        {"compressed stream", [&] {
             // The compressed-stream flag is refused with a fixed text rather than a numbered
             // message, hence the literal.
             auto s = plan(); s.HeaderFlags = pw::CompressedStream; s.OverrideHeaderFlags = true;
             return pw::BuildPayload(s); }, MsgNone, "Internal compression not supported in this version!"},
        {"information block beyond 1003 bytes", [&] {
             // 1004 bytes is one past the 1003 the case name allows.
             auto s = plan(); s.Info = std::string(1004, 'i'); return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"information length beyond the stream", [&] {
             // Records, end record and backup name are dropped so that little follows the claimed
             // 1000 bytes of information.
             auto s = plan(); s.OverrideInfoLength = true; s.InfoLength = 1000;
             s.Records.clear(); s.EndRecord = false; s.BackupFolder = "";
             return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"names cut short", [&] {
             auto s = plan(); s.Info = ""; s.BackupFolder = "backup"; s.Records.clear();
             s.EndRecord = false; s.TruncateStream = 3; return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"backup folder climbing out", [&] {
             // The backup name must be a non-empty relative folder below the target: climbing out,
             // empty, "." and an absolute path are each refused as damaged.
             auto s = plan(); s.BackupFolder = "..\\old"; return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"backup folder empty", [&] {
             auto s = plan(); s.BackupFolder = ""; return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"backup folder is the target folder", [&] {
             auto s = plan(); s.BackupFolder = "."; return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
        {"backup folder absolute", [&] {
             auto s = plan(); s.BackupFolder = "C:\\bak"; return pw::BuildPayload(s); }, MsgDamagedPatch, ""},
    };
    // Each case overwrites p.patch through UsePayload, and a refused load must leave no TRQ file
    // in Temp or below App.
    for (const Case &c : cases) {
        UsePayload(c.Make());
        std::string text = ErrorOf([] { LoadPatch(); });
        std::string expected = c.Message == MsgNone ? c.Literal : Msg(c.Message);
        EXPECT_EQ(expected, text) << c.What;
        EXPECT_EQ(0, TempFilesLeft()) << c.What;
    }
    // The texts are also checked literally; the first two name PatchFilePath, which is now the
    // last p.patch written.
    EXPECT_EQ(Quoted("\r\nError, \"", PatchFilePath, "\" unreadable or not a patchfile."), Msg(MsgPatchUnreadable));
    EXPECT_EQ(Quoted("\r\nError, \"", PatchFilePath, "\" is no patchfile."), Msg(MsgNotAPatch));
    EXPECT_EQ("錯誤發生，升級程式已毀損！", Msg(MsgDamagedPatch));
}

TEST_F(LoadTest, MissingPatchFile)
{
    snprintf(PatchFilePath, TEXT_CAP, "%s", Path("nothere.exe").c_str());
    const std::string message =
        Quoted("\r\nError, cannot open patchfile \"", Path("nothere.exe"), "\" for reading!");
    // DropCause takes away the system's cause line, whose wording differs between Windows and
    // POSIX.
    EXPECT_EQ(message, DropCause(ErrorOf([] { LoadPatch(); }), message));
}

TEST_F(LoadTest, OtherFormatVersionNamesTheVersion)
{
    pw::PayloadPlan s;
    s.FormatVersion = 189;
    UsePayload(s);
    EXPECT_EQ("\r\nError, this version of Orvend can't apply this patch!\r\n"
              "Find matching version at http://www.tamrel.net/tamrel/orvend189.htm",
              ErrorOf([] { LoadPatch(); }));
    // The refusal also leaves the version number, as text, in SourceRoot.
    EXPECT_STREQ("189", SourceRoot);
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(LoadTest, SingleFileLayoutDoesNotCheckTheBackupName)
{
    // The single-file layout keeps no backups, so its backup name is
    // never used and may be anything.
    pw::PayloadPlan s;
    s.LayoutMode = pw::SingleFile;
    s.BackupFolder = "";
    s.Records.push_back(pw::PatchedFileRecord("", Text("new"), {}));
    UsePayload(s);
    EXPECT_EQ("", ErrorOf([] { LoadPatch(); }));
    // The single-file layout clears MultiFileMode; the multi-file plan below sets it.
    EXPECT_FALSE(MultiFileMode);
}

TEST_F(LoadTest, InformationTextIsDecoded)
{
    pw::PayloadPlan s;
    // The information holds a NUL and a "#%" part; InfoText turns 0x82 into 0xE9 through the
    // conversion table, the NUL into 0x01 and drops "#%" and all after it, and the shown text
    // spells 0x01 as "\r\r\n".
    s.Info = std::string("caf\x82") + '\0' + "line2#%hidden";
    s.BackupFolder = "bak";
    s.RegistryKey = "Software\\ExampleVendor";
    s.RegistryValue = "Path";
    UsePayload(s);
    LoadPatch();
    EXPECT_STREQ("caf\xE9\x01line2", InfoText);
    EXPECT_EQ("caf\xE9\r\r\nline2", Shown.Info);
    EXPECT_STREQ("bak", BackupFolderName);
    EXPECT_STREQ("Software\\ExampleVendor", RegistryKey);
    EXPECT_STREQ("Path", RegistryValueName);
    EXPECT_TRUE(MultiFileMode);
    // RecordsStart counts the 18 information bytes, then each name with one byte more: "bak" 3+1,
    // the 22-character key 22+1 and "Path" 4+1, 50 in all.
    EXPECT_EQ(s.Info.size() + (1 + 3) + (1 + 22) + (1 + 4), RecordsStart);
}

TEST_F(LoadTest, ConversionTableIsAPermutation)
{
    // Every output byte is reached by one of the 256 inputs, so no two inputs share an output.
    bool seen[256] = {false};
    for (int c = 0; c < 256; c++)
        seen[InfoCharacter((unsigned char)c)] = true;
    for (int c = 0; c < 256; c++)
        EXPECT_TRUE(seen[c]) << c;
    EXPECT_EQ(0xE9, InfoCharacter(0x82));
    EXPECT_EQ(0x41, InfoCharacter(0x41));
    EXPECT_EQ(0xA0, InfoCharacter(0xFF));
}

TEST_F(LoadTest, InformationIsShownOncePerPatchFile)
{
    pw::PayloadPlan s;
    s.Info = "first";
    UsePayload(s);
    LoadPatch();
    // InfoSets counts writes to the information box; loading the same file again, of the same
    // size, writes nothing more.
    EXPECT_EQ(2, Shown.InfoSets);   // the wait text, then the information
    EXPECT_EQ("first", Shown.Info);
    LoadPatch();
    EXPECT_EQ(2, Shown.InfoSets);

    s.Info = "another, longer text";
    // The longer text makes q.patch a file of another size, so its information is shown: two more
    // writes.
    UsePayload(s, "q.patch");
    LoadPatch();
    EXPECT_EQ(4, Shown.InfoSets);
    EXPECT_EQ("another, longer text", Shown.Info);

    s.Info = "";
    UsePayload(s, "r.patch");
    LoadPatch();
    EXPECT_EQ("", Shown.Info);
}

TEST_F(LoadTest, EveryLoadReplacesTheBufferedCopy)
{
    pw::PayloadPlan s;
    UsePayload(s);
    LoadPatch();
    // A load keeps one buffered copy as a TRQ file in Temp; a second load replaces it instead of
    // adding one, and ReleaseEngineFiles removes it.
    EXPECT_EQ(1, TempFilesLeft());
    LoadPatch();
    EXPECT_EQ(1, TempFilesLeft());
    ReleaseEngineFiles();
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(LoadTest, PayloadAfterAProgramImage)
{
    pw::PayloadPlan s;
    // 70000 bytes of program image before the payload, which is found from its trailer at the
    // file's end.
    s.ExePrefix = Data(3, 70000);
    s.Info = "embedded";
    s.Records.push_back(pw::EmbeddedFileRecord("e.txt", Text("e")));
    UsePayload(s, "lodram.exe");
    LoadPatch();
    EXPECT_STREQ("embedded", InfoText);
    // TargetRoot "T" shows that an embedded record's path is TargetRoot, a backslash and the
    // record's name.
    strcpy(TargetRoot, "T");
    SeekStream(RecordsStart);
    EXPECT_EQ(EmbeddedFile, ReadNextRecord());
    EXPECT_STREQ("e.txt", CurrentName);
    EXPECT_STREQ("T\\e.txt", Record.EmbeddedPath);
}

// A signed lodram.exe: PE headers in front, the payload, zero padding and
// the certificate table after it.  The payload ends where the padding
// begins; the certificate is no part of the stream.
TEST_F(LoadTest, SignedProgramPayloadEndsBeforeTheSignature)
{
    pw::PayloadPlan s;
    s.ExePrefix = pe::Headers();
    s.ExePrefix.resize(4093, 'x');     // the payload then needs padding
    s.Info = "signed";
    s.Records.push_back(pw::EmbeddedFileRecord("e.txt", Text("e")));
    Bytes plain = pw::BuildPayload(s);
    ASSERT_NE(0u, plain.size() % 8);
    UsePayload(plain, "plain.exe");
    LoadPatch();
    // The stream size of the unsigned file; the signed one must yield the same, since the
    // certificate is not read as stream.
    uint32_t plainStream = StreamSize();

    Bytes signedFile = plain;
    pe::AppendSignature(signedFile);
    UsePayload(signedFile, "signed.exe");
    LoadPatch();
    EXPECT_STREQ("signed", InfoText);
    EXPECT_EQ(plainStream, StreamSize());
    SeekStream(RecordsStart);
    EXPECT_EQ(EmbeddedFile, ReadNextRecord());
    EXPECT_STREQ("e.txt", CurrentName);
    ReleaseEngineFiles();

    // Refused as before: bytes after the certificate, bytes appended to an
    // unsigned program, a payload length that would reach into the
    // signature.
    auto cut = s;
    // A length of 20, shorter than a header, in an otherwise valid signed file.
    cut.PayloadLengthOverride = 20;
    Bytes shortLength = pw::BuildPayload(cut);
    pe::AppendSignature(shortLength);
    Bytes afterCertificate = signedFile;
    afterCertificate.push_back('!');
    Bytes appended = plain;
    appended.insert(appended.end(), 5, 0);
    // (Which of the two refusals depends on what the last 8 bytes hold.)
    for (const Bytes *b : {&afterCertificate, &appended, &shortLength}) {
        UsePayload(*b, "refused.exe");
        const std::string unreadable = Msg(MsgPatchUnreadable), notAPatch = Msg(MsgNotAPatch);
        std::string text = ErrorOf([] { LoadPatch(); });
        // Only this variant's cause is fixed, so only it has a single expected text.
        if (b == &shortLength)
            EXPECT_EQ(unreadable, text) << "as for the unsigned program";
        else
            EXPECT_TRUE(text == unreadable || text == notAPatch) << text;
        EXPECT_EQ(0, TempFilesLeft());
    }
}

TEST_F(LoadTest, TestProgramHasNoPayload)
{
    // The test program carries no payload of its own: LocatePayload leaves PayloadEmbedded false
    // and the empty PatchFilePath as it is.
    PatchFilePath[0] = 0;
    LocatePayload();
    EXPECT_FALSE(PayloadEmbedded);
    EXPECT_STREQ("", PatchFilePath);
}

}  // namespace
