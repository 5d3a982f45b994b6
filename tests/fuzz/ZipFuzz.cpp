/*
 * ZipFuzz.cpp -- libFuzzer target: the self-extractor's ZIP walk with
 * extraction.  The input is a bare ZIP archive; every member is
 * extracted into the sandbox's box/, which already holds files named
 * like the seed archives' members (ExistingFiles), with "overwrite"
 * chosen, so the replacing of existing files is exercised on every run.
 * The archive-end check is left out, as a header with that check
 * switched off would, so that damaged ends still reach the walk.
 *
 * A file that existed may change only into a member the archive
 * declares: its size and CRC-32 as some local header, central directory
 * entry or data descriptor states them.
 */
#include <stdint.h>
#include <string.h>

#include <zlib.h>

#include "Dialog.h"
#include "FuzzInputs.h"
#include "FuzzSandbox.h"
#include "FuzzSfxUi.h"
#include "SFXgbls.h"
#include "SFXmisc.h"
#include "SFXstrings.h"

static uint32_t Le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The run's archive, for DeclareMembers. */
static const uint8_t *Archive;
static size_t ArchiveSize;

/* Every (size, CRC) the archive states for a member, wherever it states
 * it: signature, then the offsets of the CRC and the uncompressed size.
 * Called by the sandbox only when an existing file changed. */
static void DeclareMembers(void)
{
    const uint8_t *data = Archive;
    size_t size = ArchiveSize;
    static const struct { uint32_t Signature; size_t Crc, Size; } Places[] = {
        {0x04034B50u, 14, 22},      /* local header */
        {0x02014B50u, 16, 24},      /* central directory entry */
        {0x08074B50u, 4, 12},       /* data descriptor */
    };
    for (size_t i = 0; i + 4 <= size; i++) {
        for (const auto &place : Places) {
            if (Le32(data + i) == place.Signature && i + place.Size + 4 <= size)
                SandboxDeclare(Le32(data + i + place.Size), Le32(data + i + place.Crc));
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BuildCrcTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SandboxReset();
    SandboxWriteInput(data, size);
    SeedFiles(ExistingFiles, "");
    Archive = data;
    ArchiveSize = size;

    ArchiveHandle = PlatOpenRead(SandboxInput().c_str(), PlatShareRead);
    if (!ArchiveHandle)
        abort();
    InitSfxTexts();
    ArchiveOffset = 0;
    CurrentPassword[0] = 0;
    ExtractArchive(0, 0, true);
    SelectAllMembers();
    CopyText(DestinationFolder, SandboxBox().c_str(), TEXT_BUF);
    OverwriteMode = Overwrite;
    ExtractArchive(0, 0, false);
    PlatClose(ArchiveHandle);
    ArchiveHandle = NULL;

    SandboxCheck(false, DeclareMembers);
    return 0;
}
