// The inflate benchmarks' corpus and the three decoders (see
// BenchCorpus.h).
#include "BenchCorpus.h"

#include <libdeflate.h>
#include <zlib.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "SFXgbls.h"
#include "SFXinflt.h"
#include "platform.h"

// Filled by BuildCorpora in the order text, binary, random, repeat, mixed, each at levels 1, 6 and
// 9 (mixed at 6 only), so at most 13 entries. It is only appended to here, never cleared.
std::vector<Corpus> Corpora;

namespace {

// The one output file all three decoders write, recreated by each decode and deleted by
// RemoveCorpora.
std::string OutputPath;

// Appends regular files under 'dir' whose names end in one of 'suffixes'
// (any name if suffixes is empty) until 'out' holds 'limit' bytes.
void Gather(const std::string &dir, const std::vector<std::string> &suffixes, Bytes &out,
            size_t limit, int depth = 0)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    // Sorting the names makes the same machine give the same bytes in the same order on every run.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        if (out.size() >= limit)
            break;
        std::string path = dir + "/" + n;
        struct stat st;
        // lstat reports a symbolic link as a link, so it fails both S_ISDIR and S_ISREG and is
        // skipped.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < 4)
                Gather(path, suffixes, out, limit, depth + 1);
            continue;
        }
        // 64 << 20 is 64 MiB.
        if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > (64 << 20))
            continue;
        bool match = suffixes.empty();
        // The suffix must be strictly shorter than the name, so the empty suffix "" matches any
        // name and the list {".py", ".txt", ".md", ""} takes every file.
        for (const std::string &s : suffixes)
            match = match || (n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0);
        if (!match)
            continue;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        size_t at = out.size();
        out.resize(at + (size_t)st.st_size);
        size_t got = fread(out.data() + at, 1, (size_t)st.st_size, f);
        // Shrinking to what fread returned keeps a short read from leaving zero padding.
        out.resize(at + got);
        fclose(f);
    }
    // The last file read can overshoot, e.g. limit 8 MiB with 7.9 MiB gathered plus a 1 MiB file
    // gives 8.9 MiB, trimmed back to 8 MiB.
    if (out.size() > limit)
        out.resize(limit);
}

Bytes Deflate(const Bytes &raw, int level)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // windowBits -15 gives raw deflate with no zlib header or trailer, as the decoders expect.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that the single Z_FINISH call below has room for the whole
    // stream; total_out then trims it.
    Bytes out(deflateBound(&z, (uLong)raw.size()));
    z.next_in = const_cast<Bytes::value_type *>(raw.data());
    z.avail_in = (uInt)raw.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

void BuildCorpora(const char *only)
{
    size_t partSize = 8u << 20;
    // For example INFLATE_BENCH_MB=16 gives 16 << 20 bytes per part.
    if (const char *mb = getenv("INFLATE_BENCH_MB"))
        partSize = (size_t)atoi(mb) << 20;
    // Built here once, before any decoder is called.
    BuildCrcTable();
    char tmp[PLAT_MAX_PATH];
    struct stat st;
    if (const char *dir = getenv("INFLATE_BENCH_DIR"))
        snprintf(tmp, sizeof tmp, "%s/", dir);
    else if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
        strcpy(tmp, "/dev/shm/");
    else if (!PlatTempFolder(tmp, sizeof tmp))
        strcpy(tmp, "/tmp/");
    // The process id keeps simultaneous runs (a 64-bit and a 32-bit
    // build, or two engineers) out of each other's files.
    const std::string base = std::string(tmp) + "inflatebench" + std::to_string(getpid()) + "_";
    // For example pid 4242 under /dev/shm gives "/dev/shm/inflatebench4242_out.bin".
    OutputPath = base + "out.bin";

    Bytes text, binary, random, repeat, mixed;
    Gather("/usr/lib/python3", {".py"}, text, partSize);
    // Gather stops at partSize, so these folders only fill what /usr/lib/python3 left short.
    for (const char *d : {"/usr/lib/python3.11", "/usr/lib/python3.12", "/usr/share/common-licenses",
                          "/usr/share/doc"})
        Gather(d, {".py", ".txt", ".md", ""}, text, partSize);
    if (text.size() < partSize) {     // generated words as a last resort
        // The fixed seed makes the generated words the same on every run.
        std::mt19937 rng(3);
        static const char *w[] = {"update ", "file ", "the ", "of ", "archive ", "window\n"};
        while (text.size() < partSize) {
            const char *s = w[rng() % 6];
            text.insert(text.end(), s, s + strlen(s));
        }
    }
    Gather("/usr/bin", {}, binary, partSize);
    Gather("/usr/lib/x86_64-linux-gnu", {".so"}, binary, partSize);
    // One seeded generator feeds random and then repeat, so both are the same on every run.
    std::mt19937 rng(7);
    // A quarter of the part size, 2 MiB at the default 8.
    random.resize(partSize / 4);
    for (auto &b : random)
        b = (uint8_t)rng();
    while (repeat.size() < partSize) {
        char line[128];
        int n = snprintf(line, sizeof line, "2026-12-12 14:%02u:%02u INFO update: file %u of 400 written\n",
                         (unsigned)(rng() % 4), (unsigned)(rng() % 60), (unsigned)(rng() % 8));
        repeat.insert(repeat.end(), line, line + n);
        // About one line in 64 is followed by a run of 1000 to 8999 zero bytes.
        if (rng() % 64 == 0)
            repeat.insert(repeat.end(), 1000 + rng() % 8000, (uint8_t)0);
    }
    // Trimmed to exactly partSize, which may cut the last line.
    repeat.resize(partSize);
    // At the default size mixed holds up to 8 + 8 + 2 + 8 = 26 MiB; binary is smaller when less is
    // found.
    for (const Bytes *b : {&text, &binary, &random, &repeat})
        mixed.insert(mixed.end(), b->begin(), b->end());

    struct { const char *name; const Bytes *raw; } parts[] = {
        {"text", &text}, {"binary", &binary}, {"random", &random}, {"repeat", &repeat}, {"mixed", &mixed}};
    for (const auto &part : parts)
        for (int level : {1, 6, 9}) {
            if (part.raw == &mixed && level != 6)
                continue;
            Corpus c;
            c.name = std::string(part.name) + "/" + std::to_string(level);
            // The name is compared before the costly Deflate, so a name other than `only` costs
            // nothing more; the parts above are gathered regardless.
            if (only && c.name != only)
                continue;
            c.rawSize = part.raw->size();
            c.stream = Deflate(*part.raw, level);
            c.crc = (uint32_t)crc32(0, part.raw->data(), (uInt)part.raw->size());
            // For example base + "text6.deflate".
            c.streamPath = base + part.name + std::to_string(level) + ".deflate";
            PlatFile *f = PlatCreate(c.streamPath.c_str());
            if (!f || !PlatWrite(f, c.stream.data(), (uint32_t)c.stream.size()) || !PlatClose(f)) {
                fprintf(stderr, "cannot write %s\n", c.streamPath.c_str());
                exit(1);
            }
            Corpora.push_back(c);
        }
}

void RemoveCorpora(void)
{
    for (const Corpus &c : Corpora)
        PlatDeleteFile(c.streamPath.c_str());
    PlatDeleteFile(OutputPath.c_str());
}

uint32_t DecodeInflateMember(const Corpus &c)
{
    // These globals are what InflateMember works from: the stream file, the output file and the
    // compressed length to consume.
    ArchiveHandle = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
    OutputHandle = PlatCreate(OutputPath.c_str());
    LocalHeader.Flags = 0;
    CompressedLeft = (int32_t)c.stream.size();
    OutputLeft = 0xFFFFFFFFu;
    // The register starts at 0xFFFFFFFF and is complemented after, so the result compares directly
    // with zlib's crc32 in c.crc.
    RunningCrc = 0xFFFFFFFF;
    InflateMember();
    uint32_t crc = RunningCrc ^ 0xFFFFFFFF;
    if (!PlatClose(OutputHandle) || OutputFailed)
        crc = ~c.crc;
    PlatClose(ArchiveHandle);
    return crc;
}

uint32_t DecodeZlib(const Corpus &c)
{
    static uint8_t in[32768], out[32768];
    PlatFile *src = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
    PlatFile *dst = PlatCreate(OutputPath.c_str());
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    uLong sum = crc32(0, Z_NULL, 0);
    uint32_t left = (uint32_t)c.stream.size();
    int rc = Z_OK;
    // The loop ends on Z_STREAM_END or any error; input is refilled only when the last piece is
    // used up and stream bytes remain.
    while (rc == Z_OK) {
        if (z.avail_in == 0 && left) {
            uint32_t got = 0;
            PlatRead(src, in, left < sizeof in ? left : sizeof in, &got);
            left -= got;
            z.next_in = in;
            z.avail_in = got;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        uint32_t n = (uint32_t)(sizeof out - z.avail_out);
        if (n) {
            PlatWrite(dst, out, n);
            sum = crc32(sum, out, n);
        }
    }
    inflateEnd(&z);
    PlatClose(dst);
    PlatClose(src);
    // No failure value is returned: an error leaves a partial CRC, which the callers' comparison
    // rejects.
    return (uint32_t)sum;
}

uint32_t DecodeLibdeflate(const Corpus &c)
{
    // Buffers and decompressor kept between calls, as the other two
    // keep their static buffers: no page faults in the measurement.
    static Bytes in, out;
    static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    // The buffers only grow, so after the largest stream no further allocation happens.
    if (in.size() < c.stream.size())
        in.resize(c.stream.size());
    if (out.size() < c.rawSize)
        out.resize(c.rawSize);
    PlatFile *src = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
    PlatFile *dst = PlatCreate(OutputPath.c_str());
    // Starting from a CRC that cannot match means any failed read, decode or write reports as a
    // wrong CRC.
    uint32_t crc = ~c.crc;
    size_t n = 0;
    if (PlatReadExact(src, in.data(), (uint32_t)c.stream.size()) &&
        libdeflate_deflate_decompress(d, in.data(), c.stream.size(), out.data(), c.rawSize, &n) ==
            LIBDEFLATE_SUCCESS &&
        PlatWrite(dst, out.data(), (uint32_t)n))
        crc = libdeflate_crc32(0, out.data(), n);
    // A failed close also forces the mismatch.
    if (!PlatClose(dst))
        crc = ~c.crc;
    PlatClose(src);
    return crc;
}
