/*
 * PayloadFuzz.cpp -- libFuzzer target: a whole patch run on a patch file
 * (the input): load, check pass and apply pass over an installed tree
 * in box/app (InstalledFiles), as patchtool apply runs them, with every
 * question answered Yes.  Single-file payloads patch box/app/a.dat.
 *
 * When an installed file changed, the records are read to learn what
 * the payload declares: each patched file's new size and checksum
 * (under its excluded range) and each embedded file's size and CRC.  An
 * installed file may only have become one of those, and in the
 * multi-file layout its old version must still be in the tree (the
 * backup).
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <zlib.h>

#include "FuzzInputs.h"
#include "FuzzSandbox.h"
#include "PatchEngine.h"
#include "RunDriver.h"
#include "UiBackend.h"

static bool AnswerYes(const char *, const char *) { return true; }
static const UiBackend Silent = {NULL, NULL, NULL, NULL, AnswerYes, NULL,
                                 NULL, NULL, NULL, NULL, NULL};

/* The checksum register holds the CRC-32 without its final complement. */
static uint32_t Crc32OfRegister(uint32_t reg) { return reg ^ 0xFFFFFFFFu; }

static void DeclareEmbeddedFile(void)
{
    uint32_t size, time;
    ReadEmbeddedHeader(&size, &time);
    if ((uint64_t)StreamPosition() + size > StreamSize())
        RaiseMessage(MsgDamagedPatch);
    static uint8_t piece[32768];
    uLong crc = crc32(0, Z_NULL, 0);
    for (uint32_t left = size; left > 0;) {
        uint32_t n = left < sizeof piece ? left : (uint32_t)sizeof piece;
        ReadExact(piece, n);
        crc = crc32(crc, piece, n);
        left -= n;
    }
    SandboxDeclare(size, (uint32_t)crc);
}

/* Load the payload and read its records; stops quietly at damage. */
static void DeclareRecords(void)
{
    try {
        LoadPatch();
        SeekStream(RecordsStart);
        for (;;) {
            int type = ReadNextRecord();
            if (type == EndOfRecords)
                break;
            if (type == EmbeddedFile) {
                DeclareEmbeddedFile();
                continue;
            }
            SandboxDeclare(Record.NewSize, Crc32OfRegister(Record.NewChecksum),
                           Record.FileRange.Start, Record.FileRange.Length);
            if (!MultiFileMode)
                break;
        }
    } catch (const PatchError &) {
    }
    ClosePatchFile();
    ReleaseEngineFiles();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetUiBackend(&Silent);
    return 0;
}

/* The payload's layout byte, read as the load reads it (where the
 * payload ends, the trailer's length, the header): the run needs its
 * target before it loads.  A payload that the load refuses fails before
 * the target matters, so reading only these bytes decides the same. */
static bool PayloadIsMultiFile(void)
{
    PlatFile *f = PlatOpenRead(SandboxInput().c_str(), PlatShareRead);
    uint64_t end = 0;
    unsigned char trailer[8], header[HEADER_SIZE];
    bool multi = f && PayloadEnd(f, &end) && end >= 8 && end <= 0xFFFFFFFFu &&
                 PlatSeek(f, (int64_t)end - 8, PlatFromStart, NULL) &&
                 PlatReadExact(f, trailer, 8) && GetLE32(trailer) <= end &&
                 GetLE32(trailer) >= HEADER_SIZE &&
                 PlatSeek(f, (int64_t)(end - GetLE32(trailer)), PlatFromStart, NULL) &&
                 PlatReadExact(f, header, HEADER_SIZE) && header[8] == 2;
    if (f)
        PlatClose(f);
    return multi;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SandboxReset();
    SandboxWriteInput(data, size);
    SeedFiles(InstalledFiles, "app/");
    InitTempFolder();
    snprintf(PatchFilePath, TEXT_CAP, "%s", SandboxInput().c_str());
    bool multiFile = PayloadIsMultiFile();

    std::string app = SandboxBox() + "/app";
    if (multiFile)
        snprintf(SourceRoot, TEXT_CAP, "%s", app.c_str());
    else
        snprintf(SourceRoot, TEXT_CAP, "%s/%s", app.c_str(), SingleTarget);
    SearchForTarget = false;
    StopRequested = QuitRequested = false;
    StartRun();

    /* Only the multi-file layout keeps backups: a single-file run
     * replaces its one target without a copy, by design.  What the
     * payload declares is read only when an installed file changed. */
    SandboxCheck(multiFile, DeclareRecords);
    return 0;
}
