// Inflate benchmark: sfxstub's InflateMember against zlib's inflate on
// the same raw deflate streams, in one run.
//
// Corpus (built at start-up, the same for every decoder):
//   text    source text found on the machine (Python's library, man
//           pages, licences), generated words if none is found
//   binary  executables and libraries from /usr/bin, /usr/lib
//   random  incompressible bytes (stored blocks)
//   mixed   the three above, concatenated
// each compressed with zlib level 6 (raw deflate, default strategy) and
// written to a file.  Files go to INFLATE_BENCH_DIR, else /dev/shm when
// it exists (so that disk writeback does not drown the decoders), else
// the temporary folder.
//
// Decoders, all producing the output file and its CRC-32 as extraction
// does:
//   InflateMember   archive file -> InflateMember -> output file
//   ZlibFile        the same files through the same buffered platform
//                   layer, 32 KiB reads and writes, zlib inflate + crc32
//   ZlibMemory      zlib inflate + crc32 from memory to memory (no
//                   files: a ceiling, not a like-for-like comparison)
// Throughput (bytes_per_second) is the uncompressed bytes per second of
// process CPU time, file system calls included; the Time column is wall
// clock.  CPU time keeps the comparison fair on a shared, busy machine.
//
//   bench/inflate/inflatebench [--benchmark_repetitions=5 ...]
//   INFLATE_BENCH_MB=8 sets the size of the text and binary parts.
#include <benchmark/benchmark.h>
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

Bytes Deflate(const Bytes &raw)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

    Corpus text, binary, random, mixed;
    text.name = "text";
    binary.name = "binary";
    random.name = "random";
    mixed.name = "mixed";
    Gather("/usr/lib/python3", {".py"}, text.raw, PartSize);
    for (const char *d : {"/usr/lib/python3.11", "/usr/lib/python3.12", "/usr/share/common-licenses",
                          "/usr/share/doc"})
        Gather(d, {".py", ".txt", ".md", ""}, text.raw, PartSize);
    if (text.raw.size() < PartSize) {     // generated words as a last resort
        std::mt19937 rng(3);
        static const char *w[] = {"update ", "file ", "the ", "of ", "archive ", "window\n"};
        while (text.raw.size() < PartSize) {
            const char *s = w[rng() % 6];
            text.raw.insert(text.raw.end(), s, s + strlen(s));
        }
    }
    Gather("/usr/bin", {}, binary.raw, PartSize);
    Gather("/usr/lib/x86_64-linux-gnu", {".so"}, binary.raw, PartSize);
    std::mt19937 rng(7);
    random.raw.resize(PartSize / 4);
    for (auto &b : random.raw)
        b = (uint8_t)rng();
    for (Corpus *c : {&text, &binary, &random})
        mixed.raw.insert(mixed.raw.end(), c->raw.begin(), c->raw.end());

    for (Corpus *c : {&text, &binary, &random, &mixed}) {
        c->stream = Deflate(c->raw);
        c->crc = (uint32_t)crc32(0, c->raw.data(), (uInt)c->raw.size());
        c->streamPath = base + c->name + ".deflate";
        PlatFile *f = PlatCreate(c->streamPath.c_str());
        if (!f || !PlatWrite(f, c->stream.data(), (uint32_t)c->stream.size()) || !PlatClose(f)) {
            fprintf(stderr, "cannot write %s\n", c->streamPath.c_str());
            exit(1);
        }
        Corpora.push_back(*c);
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

void BM_ZlibMemory(benchmark::State &state, size_t which)
{
    const Corpus &c = Corpora[which];
    Bytes out(c.raw.size() + 1);
    uint32_t crc = 0;
    for (auto _ : state) {
        z_stream z;
        memset(&z, 0, sizeof z);
        inflateInit2(&z, -15);
        z.next_in = const_cast<uint8_t *>(c.stream.data());
        z.avail_in = (uInt)c.stream.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        inflate(&z, Z_FINISH);
        crc = (uint32_t)crc32(0, out.data(), (uInt)z.total_out);
        inflateEnd(&z);
    }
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
        benchmark::RegisterBenchmark(("ZlibMemory/" + n).c_str(), BM_ZlibMemory, i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Corpus &c : Corpora)
        PlatDeleteFile(c.streamPath.c_str());
    PlatDeleteFile(OutputPath.c_str());
    return 0;
}
