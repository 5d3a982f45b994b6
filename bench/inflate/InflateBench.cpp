// Inflate benchmark: sfxstub's InflateMember against libdeflate and
// zlib on the same raw deflate streams, in one run.
//
// Corpus (built at start-up, the same for every decoder), one stream
// per class and zlib level (1, 6, 9; raw deflate, default strategy):
//   text    source text found on the machine (Python's library, man
//           pages, licences), generated words if none is found
//   binary  executables and libraries from /usr/bin, /usr/lib
//   random  incompressible bytes (stored blocks)
//   repeat  highly repetitive data (log lines with few distinct
//           fields, runs of one byte): long matches, short distances
//   mixed   the four above, concatenated (level 6 only)
// Files go to INFLATE_BENCH_DIR, else /dev/shm when it exists (so that
// disk writeback does not drown the decoders), else the temporary folder.
//
// Decoders, each from the stream file to an output file with the output's
// CRC-32, as extraction does:
//   InflateMember   archive file -> InflateMember -> output file
//   Libdeflate      the whole stream file read into memory, decoded in
//                   one call into a buffer of the known size, its
//                   libdeflate_crc32, written in one piece (libdeflate
//                   decodes whole buffers only)
//   ZlibFile        the same files through the same buffered platform
//                   layer, 32 KiB reads and writes, zlib inflate + crc32
// Throughput (bytes_per_second) is the uncompressed bytes per second of
// process CPU time, file system calls included; the Time column is wall
// clock.  CPU time keeps the comparison fair on a shared, busy machine.
// Run with --benchmark_enable_random_interleaving=true so that the
// decoders' repetitions alternate instead of running back to back.
//
//   bench/inflate/inflatebench [--benchmark_repetitions=5 ...]
//   INFLATE_BENCH_MB=8 sets the size of the text, binary and repeat parts.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "SFXgbls.h"
#include "SFXinflt.h"
#include "platform.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Corpus {
    std::string name;
    Bytes raw, stream;
    std::string streamPath;
    uint32_t crc = 0;
};

std::vector<Corpus> Corpora;
std::string OutputPath;
size_t PartSize = 8u << 20;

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
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        if (out.size() >= limit)
            break;
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < 4)
                Gather(path, suffixes, out, limit, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > (64 << 20))
            continue;
        bool match = suffixes.empty();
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
        out.resize(at + got);
        fclose(f);
    }
    if (out.size() > limit)
        out.resize(limit);
}

Bytes Deflate(const Bytes &raw, int level)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, raw.size()));
    z.next_in = const_cast<Bytes::value_type *>(raw.data());
    z.avail_in = (uInt)raw.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void Setup()
{
    if (const char *mb = getenv("INFLATE_BENCH_MB"))
        PartSize = (size_t)atoi(mb) << 20;
    BuildCrcTable();
    char tmp[PLAT_MAX_PATH];
    struct stat st;
    if (const char *dir = getenv("INFLATE_BENCH_DIR"))
        snprintf(tmp, sizeof tmp, "%s/", dir);
    else if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
        strcpy(tmp, "/dev/shm/");
    else if (!PlatTempFolder(tmp, sizeof tmp))
        strcpy(tmp, "/tmp/");
    const std::string base = std::string(tmp) + "inflatebench_";
    OutputPath = base + "out.bin";

    Bytes text, binary, random, repeat, mixed;
    Gather("/usr/lib/python3", {".py"}, text, PartSize);
    for (const char *d : {"/usr/lib/python3.11", "/usr/lib/python3.12", "/usr/share/common-licenses",
                          "/usr/share/doc"})
        Gather(d, {".py", ".txt", ".md", ""}, text, PartSize);
    if (text.size() < PartSize) {     // generated words as a last resort
        std::mt19937 rng(3);
        static const char *w[] = {"update ", "file ", "the ", "of ", "archive ", "window\n"};
        while (text.size() < PartSize) {
            const char *s = w[rng() % 6];
            text.insert(text.end(), s, s + strlen(s));
        }
    }
    Gather("/usr/bin", {}, binary, PartSize);
    Gather("/usr/lib/x86_64-linux-gnu", {".so"}, binary, PartSize);
    std::mt19937 rng(7);
    random.resize(PartSize / 4);
    for (auto &b : random)
        b = (uint8_t)rng();
    while (repeat.size() < PartSize) {
        char line[128];
        int n = snprintf(line, sizeof line, "2026-12-12 14:%02u:%02u INFO update: file %u of 400 written\n",
                         (unsigned)(rng() % 4), (unsigned)(rng() % 60), (unsigned)(rng() % 8));
        repeat.insert(repeat.end(), line, line + n);
        if (rng() % 64 == 0)
            repeat.insert(repeat.end(), 1000 + rng() % 8000, (uint8_t)0);
    }
    repeat.resize(PartSize);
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
            c.raw = *part.raw;
            c.stream = Deflate(c.raw, level);
            c.crc = (uint32_t)crc32(0, c.raw.data(), (uInt)c.raw.size());
            c.streamPath = base + part.name + std::to_string(level) + ".deflate";
            PlatFile *f = PlatCreate(c.streamPath.c_str());
            if (!f || !PlatWrite(f, c.stream.data(), (uint32_t)c.stream.size()) || !PlatClose(f)) {
                fprintf(stderr, "cannot write %s\n", c.streamPath.c_str());
                exit(1);
            }
            Corpora.push_back(c);
        }
}

void Report(benchmark::State &state, const Corpus &c, uint32_t crc)
{
    if (crc != c.crc)
        state.SkipWithError("wrong CRC");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.raw.size());
    state.counters["ratio"] = (double)c.stream.size() / (double)c.raw.size();
}

void BM_InflateMember(benchmark::State &state, size_t which)
{
    const Corpus &c = Corpora[which];
    uint32_t crc = 0;
    for (auto _ : state) {
        ArchiveHandle = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
        OutputHandle = PlatCreate(OutputPath.c_str());
        LocalHeader.Flags = 0;
        CompressedLeft = (int32_t)c.stream.size();
        RunningCrc = 0xFFFFFFFF;
        InflateMember();
        crc = RunningCrc ^ 0xFFFFFFFF;
        if (!PlatClose(OutputHandle) || OutputFailed)
            crc = ~c.crc;
        PlatClose(ArchiveHandle);
    }
    Report(state, c, crc);
}

void BM_ZlibFile(benchmark::State &state, size_t which)
{
    const Corpus &c = Corpora[which];
    static uint8_t in[32768], out[32768];
    uint32_t crc = 0;
    for (auto _ : state) {
        PlatFile *src = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
        PlatFile *dst = PlatCreate(OutputPath.c_str());
        z_stream z;
        memset(&z, 0, sizeof z);
        inflateInit2(&z, -15);
        uLong sum = crc32(0, Z_NULL, 0);
        uint32_t left = (uint32_t)c.stream.size();
        int rc = Z_OK;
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
        crc = (uint32_t)sum;
    }
    Report(state, c, crc);
}

void BM_Libdeflate(benchmark::State &state, size_t which)
{
    const Corpus &c = Corpora[which];
    Bytes in(c.stream.size()), out(c.raw.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    uint32_t crc = 0;
    for (auto _ : state) {
        PlatFile *src = PlatOpenRead(c.streamPath.c_str(), PlatShareRead);
        PlatFile *dst = PlatCreate(OutputPath.c_str());
        crc = ~c.crc;
        size_t n = 0;
        if (PlatReadExact(src, in.data(), (uint32_t)in.size()) &&
            libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &n) ==
                LIBDEFLATE_SUCCESS &&
            PlatWrite(dst, out.data(), (uint32_t)n))
            crc = libdeflate_crc32(0, out.data(), n);
        if (!PlatClose(dst))
            crc = ~c.crc;
        PlatClose(src);
    }
    libdeflate_free_decompressor(d);
    Report(state, c, crc);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Setup();
    for (size_t i = 0; i < Corpora.size(); i++) {
        const std::string n = Corpora[i].name;
        benchmark::RegisterBenchmark(("InflateMember/" + n).c_str(), BM_InflateMember, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ZlibFile/" + n).c_str(), BM_ZlibFile, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Libdeflate/" + n).c_str(), BM_Libdeflate, i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Corpus &c : Corpora)
        PlatDeleteFile(c.streamPath.c_str());
    PlatDeleteFile(OutputPath.c_str());
    return 0;
}
