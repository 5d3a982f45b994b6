/*
 * SfxHeaderFuzz.cpp -- libFuzzer target: the self-extractor's start-up
 * over what follows the stub.  The input is everything after the
 * stub's 40960 bytes (zeros stand in for the stub): the header, then
 * normally a ZIP archive.  It runs the header decoding with the default
 * folder's resolution, the archive-end check and the member list walk,
 * none of which may write a file anywhere.
 */
#include <stdint.h>
#include <string>

#include "Dialog.h"
#include "FuzzSandbox.h"
#include "SFXgbls.h"
#include "SFXmisc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BuildCrcTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SandboxReset();
    static std::string file;              /* kept: no fresh 40 KB per run */
    file.assign(STUB_SIZE, '\0');
    file.append(reinterpret_cast<const char *>(data), size);
    SandboxWriteInput(file.data(), file.size());

    ArchiveHandle = PlatOpenRead(SandboxInput().c_str(), PlatShareRead);
    if (!ArchiveHandle)
        abort();
    InitSfxTexts();
    if (DecodeSfxHeader()) {
        ArchiveEndFits();
        CheckArchiveEnd();
        ExtractArchive(0, 0, true);
    }
    PlatClose(ArchiveHandle);
    ArchiveHandle = NULL;

    SandboxCheck(false);
    return 0;
}
