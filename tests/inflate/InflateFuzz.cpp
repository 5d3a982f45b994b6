// libFuzzer target for InflateMember: the input is one member's
// compressed data.  Built with clang: cmake -DUPDATEKIT_FUZZ=ON
// -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, then
//   inflate_fuzz_native -max_total_time=60 [corpus folder]
// (inflate_fuzz_word32: the same with the Win32 target's 32-bit bit buffer)
// Fixture streams (fixtures/*.deflate of the test build) make a good
// seed corpus.  Besides memory errors it checks the decoder's promises:
// it stops, never reads past the member, and the CRC covers the output.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <zlib.h>

#include "SFXgbls.h"
#include "SFXinflt.h"

static char ArchivePath[64], OutputPath[64];

static void RemoveFiles(void)
{
    PlatDeleteFile(ArchivePath);
    PlatDeleteFile(OutputPath);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!ArchivePath[0]) {
        BuildCrcTable();
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(ArchivePath, sizeof ArchivePath, "%s/inflfuzz%d.in", dir, (int)getpid());
        snprintf(OutputPath, sizeof OutputPath, "%s/inflfuzz%d.out", dir, (int)getpid());
        atexit(RemoveFiles);
    }
    PlatFile *f = PlatCreate(ArchivePath);
    if (!f)
        abort();
    if (size)
        PlatWrite(f, data, (uint32_t)size);
    PlatWrite(f, "trailer", 7);           // must never be read
    PlatClose(f);

    ArchiveHandle = PlatOpenRead(ArchivePath, PlatShareRead);
    OutputHandle = PlatCreate(OutputPath);
    if (!ArchiveHandle || !OutputHandle)
        abort();
    memset(&LocalHeader, 0, sizeof LocalHeader);
    CompressedLeft = (int32_t)size;
    RunningCrc = 0xFFFFFFFF;
    InflateMember();
    if (PlatTell(ArchiveHandle) > size)
        abort();                          // read past the member
    uint32_t crc = RunningCrc ^ 0xFFFFFFFF;
    uint64_t written = 0;
    PlatSize(OutputHandle, &written);
    if (written > ((uint64_t)size * 8 + 64) * 258)
        abort();                          // more output than the input can encode
    PlatClose(OutputHandle);
    PlatClose(ArchiveHandle);

    // Differential check against zlib on streams it takes as valid.
    static uint8_t ref[1 << 22];
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = (uInt)size;
    z.next_out = ref;
    z.avail_out = sizeof ref;
    int rc = inflate(&z, Z_FINISH);
    uint64_t refSize = z.total_out;
    inflateEnd(&z);
    if (rc == Z_STREAM_END) {
        if (written != refSize || crc != (uint32_t)crc32(0, ref, (uInt)refSize))
            abort();
    }
    return 0;
}
