// inflatecompare: InflateMember, libdeflate and zlib side by side on the
// corpus of BenchCorpus.h, in rounds that alternate the decoders (the
// first one rotates from round to round), so that the load of a shared
// machine falls on all three alike.  The engine is compiled as the stub
// compiles it (-Os); bench/inflate/run.sh builds this program for the
// host and for i686, the stub's processor.
//
//   inflatecompare [ROUNDS [STREAM]]      default 7 rounds, every stream
//   inflatecompare --once STREAM          one decode by each decoder, for
//       valgrind --tool=callgrind --toggle-collect='DecodeInflateMember*' (and
//       the same for DecodeLibdeflate, DecodeZlib; see run.sh)
//
// Prints a Markdown table: median MB/s of process CPU time per decoder
// (uncompressed bytes, file to file with the CRC) and the ratios of
// ours to libdeflate and to zlib.  A decoder whose CRC is wrong fails
// the run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "BenchCorpus.h"

namespace {

typedef uint32_t (*Decoder)(const Corpus &);
const Decoder Decoders[] = {DecodeInflateMember, DecodeLibdeflate, DecodeZlib};
const int DECODERS = 3;

double CpuSeconds(void)
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Check(const Corpus &c, int decoder, uint32_t crc)
{
    if (crc == c.crc)
        return true;
    fprintf(stderr, "%s: decoder %d gave a wrong CRC\n", c.name.c_str(), decoder);
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    bool once = argc > 2 && strcmp(argv[1], "--once") == 0;
    int rounds = once ? 1 : argc > 1 ? atoi(argv[1]) : 7;
    BuildCorpora(once ? argv[2] : argc > 2 ? argv[2] : nullptr);
    bool ok = true;
    if (!once)
        printf("| stream | InflateMember MB/s | libdeflate MB/s | zlib MB/s | ÷ libdeflate | ÷ zlib |\n"
               "|---|---|---|---|---|---|\n");
    for (const Corpus &c : Corpora) {
        std::vector<double> mbs[DECODERS];
        for (int r = 0; r < rounds; r++)
            for (int k = 0; k < DECODERS; k++) {
                int d = (r + k) % DECODERS;
                double t0 = CpuSeconds();
                uint32_t crc = Decoders[d](c);
                double t = CpuSeconds() - t0;
                ok = Check(c, d, crc) && ok;
                mbs[d].push_back((double)c.rawSize / 1e6 / (t > 0 ? t : 1e-9));
            }
        if (once)
            continue;
        double ours = Median(mbs[0]), lib = Median(mbs[1]), z = Median(mbs[2]);
        printf("| %-9s | %5.0f | %5.0f | %5.0f | %.2f | %.2f |\n", c.name.c_str(), ours, lib, z,
               ours / lib, ours / z);
        fflush(stdout);
    }
    RemoveCorpora();
    return ok ? 0 : 1;
}
