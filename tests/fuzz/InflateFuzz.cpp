/*
 * InflateFuzz.cpp -- libFuzzer target: InflateMember on one member's
 * compressed data (the input), read from the sandbox's input file and
 * written to a file in box/.  inflate_fuzz_word32 is the same with the
 * 32-bit bit buffer of the shipped stub.
 *
 * Besides memory errors and the sandbox rule it checks the decoder's
 * promises: it stops, never reads past the member (a trailer follows
 * it in the file), writes no more than the input can encode, and on
 * streams that zlib takes as valid produces zlib's output, as the CRC
 * and size show.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include <zlib.h>

#include "FuzzSandbox.h"
#include "SFXgbls.h"
#include "SFXinflt.h"

static const char Trailer[] = "trailer";     /* must never be read */

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BuildCrcTable();
    return 0;
}

/* zlib's raw inflate of the input: true with size and CRC of its output
 * when the stream ends properly. */
static bool ReferenceInflate(const uint8_t *data, size_t size, uint64_t *outSize, uint32_t *crc)
{
    static uint8_t out[1 << 22];
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = (uInt)size;
    z.next_out = out;
    z.avail_out = sizeof out;
    int rc = inflate(&z, Z_FINISH);
    *outSize = z.total_out;
    *crc = (uint32_t)crc32(0, out, (uInt)z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SandboxReset();
    static std::string file;              /* kept: no fresh buffer per run */
    file.assign(reinterpret_cast<const char *>(data), size);
    file += Trailer;
    SandboxWriteInput(file.data(), file.size());
    std::string output = SandboxBox() + "/member.out";

    ArchiveHandle = PlatOpenRead(SandboxInput().c_str(), PlatShareRead);
    OutputHandle = PlatCreate(output.c_str());
    if (!ArchiveHandle || !OutputHandle)
        abort();
    /* Every run starts as the walk starts a member, but with no declared
     * size: the data alone decides where the output ends.  The output
     * budget is set each run; left over from the last one it would run
     * out after a few gigabytes written over many runs, and cut a valid
     * stream short. */
    memset(&LocalHeader, 0, sizeof LocalHeader);
    CompressedLeft = (int32_t)size;
    OutputLeft = 0xFFFFFFFFu;
    RunningCrc = 0xFFFFFFFF;
    OutputFailed = false;
    InflateMember();
    if (PlatTell(ArchiveHandle) > size)
        abort();                          /* read past the member */
    uint32_t crc = RunningCrc ^ 0xFFFFFFFF;
    uint64_t written = 0;
    PlatSize(OutputHandle, &written);
    if (written > ((uint64_t)size * 8 + 64) * 258)
        abort();                          /* more output than the input can encode */
    PlatClose(OutputHandle);
    PlatClose(ArchiveHandle);
    OutputHandle = ArchiveHandle = NULL;

    uint64_t refSize;
    uint32_t refCrc;
    if (ReferenceInflate(data, size, &refSize, &refCrc) && (written != refSize || crc != refCrc))
        abort();
    SandboxCheck(false);
    return 0;
}
