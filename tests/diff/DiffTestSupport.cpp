/*
 * DiffTestSupport.cpp -- folders, payload loading and decoding for the
 * difference decoder tests (see DiffTestSupport.h).
 */
#include "DiffTestSupport.h"

#include <stdio.h>
#include <string.h>
#include <algorithm>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define getpid _getpid
#define rmdir _rmdir
#else
#include <unistd.h>
#endif

// Tests compare DecodeResult.Error with these texts, so each must equal the engine's message byte
// for byte.
const char *const TextDamaged = "錯誤發生，升級程式已毀損！";
const char *const TextWriteFailed = "Error, writing patched file failed!";
const char *const TextSourceRead = "Error, reading source file failed!";
const char *const TextPatchRead = "Error, reading patchfile failed!";
const char *const TextBuffering = "Error, buffering patchdata in temp files failed!";
const char *const TextTempFile = "Error, opening temp file failed!";

// On POSIX every backslash becomes a slash, e.g. "/tmp/difftest42_0\old.bin" gives
// "/tmp/difftest42_0/old.bin"; Windows takes the engine form as it is.
std::string NativePath(const std::string &enginePath)
{
#ifdef _WIN32
    return enginePath;
#else
    std::string p = enginePath;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
#endif
}

void DiffTest::SetUp()
{
    // The process id and this counter make each test's folder name unique, e.g. the second test of
    // process 4242 gets "difftest4242_1".
    static int counter = 0;
    char temp[TEXT_CAP];
    ASSERT_NE(PlatTempFolder(temp, sizeof temp), 0u);
    char name[64];
    snprintf(name, sizeof name, "difftest%d_%d", (int)getpid(), counter++);
    Folder = std::string(temp) + name;
    PlatMakeFolder(Folder.c_str());
    ASSERT_EQ(PlatPathKind(Folder.c_str()), PlatIsFolder) << Folder;
    // Folder keeps the engine form with a trailing backslash; TearDown strips it again before
    // removing the folder.
    Folder += "\\";
    // The engine's TempFolder is this test's folder, so TempFiles sees exactly the work files the
    // engine made.
    snprintf(TempFolder, TEXT_CAP, "%s", Folder.c_str());
    snprintf(SourceRoot, TEXT_CAP, "%sold.bin", Folder.c_str());
    snprintf(TargetRoot, TEXT_CAP, "%s", SourceRoot);
    snprintf(PatchFilePath, TEXT_CAP, "%spatch.bin", Folder.c_str());
}

void DiffTest::TearDown()
{
    // Engine files are released first so none is still held while the folder's files are deleted.
    ReleaseEngineFiles();
    for (const std::string &f : FolderFiles())
        PlatDeleteFile((Folder + f).c_str());
    rmdir(NativePath(Folder.substr(0, Folder.size() - 1)).c_str());
}

// The PlatListFolder callback keeps only names that are not folders, appending them to the vector
// passed as ctx.
static int CollectFile(const char *name, int isFolder, void *ctx)
{
    if (!isFolder)
        static_cast<std::vector<std::string> *>(ctx)->push_back(name);
    return 0;
}

std::vector<std::string> DiffTest::FolderFiles() const
{
    std::vector<std::string> names;
    PlatListFolder(Folder.c_str(), CollectFile, &names);
    // Sorted so that checks against expected name lists do not depend on the listing order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DiffTest::TempFiles() const
{
    std::vector<std::string> names;
    for (const std::string &f : FolderFiles())
        if (f.compare(0, 3, "TRQ") == 0)
            names.push_back(f);
    return names;
}

void DiffTest::PutFile(const std::string &name, const pw::Bytes &data)
{
    ASSERT_TRUE(pw::WriteFileBytes(NativePath(Folder + name), data)) << name;
}

void DiffTest::LoadRecord(const pw::PayloadPlan &plan, int record)
{
    pw::Bytes file = pw::BuildPayload(plan);
    PutFile("patch.bin", file);
    // Sharing read and write lets the harness and engine hold patch.bin open together.
    PlatFile *f = PlatOpenRead(PatchFilePath, PlatShareRead | PlatShareWrite);
    ASSERT_TRUE(f);
    ASSERT_TRUE(PlatSeek(f, (int64_t)plan.ExePrefix.size() + HEADER_SIZE, PlatFromStart, NULL));
    try {
        // The buffered length is what follows the prefix and header, so the whole patch stream is
        // buffered.
        BufferPayload(f, 0, (uint32_t)(file.size() - plan.ExePrefix.size() - HEADER_SIZE));
    } catch (const PatchError &e) {
        PlatClose(f);
        // FAIL returns from LoadRecord, so the file is closed first.
        FAIL() << "BufferPayload: " << e.Text;
    }
    PlatClose(f);
    MultiFileMode = plan.LayoutMode == pw::MultiFile;
    // Records follow Info, one byte more, and BackupFolder; with a registry key and value, 2 bytes
    // plus both lengths come after that. E.g. Info "abc", empty BackupFolder, key "K", value "V"
    // gives 3+1+0+2+2 = 8.
    uint32_t start = (uint32_t)plan.Info.size() + 1 + (uint32_t)plan.BackupFolder.size();
    if (!plan.RegistryKey.empty() || !plan.RegistryValue.empty())
        start += 2 + (uint32_t)(plan.RegistryKey.size() + plan.RegistryValue.size());
    RecordsStart = start;
    try {
        SeekStream(RecordsStart);
        // record+1 records are read and each must be PatchedFile, so an embedded record before the
        // wanted one fails here.
        for (int i = 0; i <= record; i++)
            ASSERT_EQ(ReadNextRecord(), (int)PatchedFile);
    } catch (const PatchError &e) {
        FAIL() << "ReadNextRecord: " << e.Text;
    }
}

DecodeResult DiffTest::Apply(int variant, const std::string &sourceName, bool verify,
                             uint32_t expectedSize, ExclusionRange range)
{
    DecodeResult r;
    // Starts empty, so OutputPath is "" when ApplyVariant raises before naming an output.
    char out[TEXT_CAP] = "";
    std::string source = Folder + sourceName;
    try {
        r.Result = ApplyVariant(variant, source.c_str(), verify, expectedSize, range, out);
    } catch (const PatchError &e) {
        r.Raised = true;
        r.Error = e.Text;
    }
    r.OutputPath = out;
    // Output is read only after a successful call, so a failed decode leaves it empty.
    if (!r.Raised && r.Result) {
        EXPECT_TRUE(pw::ReadFileBytes(NativePath(r.OutputPath), &r.Output)) << r.OutputPath;
    }
    return r;
}

DecodeResult DiffTest::Decode(const pw::Bytes &source, const pw::Bytes &target,
                              const std::vector<pw::Command> &commands,
                              const pw::VariantSettings &settings, pw::Encoding *encoding)
{
    PutFile("old.bin", source);
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    pw::Encoding enc;
    plan.Records.push_back(pw::PatchedFileRecord(
        "", target, {pw::MakeVariant(source, target, commands, settings, pw::Range(), &enc)}));
    // MakeVariant fills enc; it is copied out only when the caller asked for it.
    if (encoding)
        *encoding = enc;
    LoadRecord(plan);
    // UINT64_MAX in ExpectedSize means no size was set, so the target's length is used.
    uint32_t expected = settings.ExpectedSize == UINT64_MAX ? (uint32_t)target.size()
                                                           : (uint32_t)settings.ExpectedSize;
    return Apply(0, "old.bin", false, expected);
}

DecodeResult DiffTest::DecodeRaw(const pw::Bytes &source, const pw::Bytes streams[5],
                                 uint16_t groupLength, uint8_t flags, uint8_t chunkLength,
                                 uint32_t expectedSize)
{
    PutFile("old.bin", source);
    pw::VariantPlan v;
    v.Settings.GroupLength = groupLength;
    v.Settings.Flags = flags;
    v.Settings.ChunkLength = chunkLength;
    // OldSize and OldChecksum come from the source, so the variant describes the old.bin written
    // above.
    v.OldSize = (uint32_t)source.size();
    v.OldChecksum = pw::Checksum(source);
    for (int i = 0; i < 5; i++)
        v.Streams[i] = streams[i];
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    pw::RecordPlan rec = pw::PatchedFileRecord("", pw::Bytes(), {v});
    // The record carries no target bytes, so NewSize is set to the size the decode is told to
    // expect.
    rec.NewSize = expectedSize;
    plan.Records.push_back(rec);
    LoadRecord(plan);
    return Apply(0, "old.bin", false, expectedSize);
}
