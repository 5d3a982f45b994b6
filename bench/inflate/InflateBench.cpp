// Inflate benchmark: sfxstub's InflateMember against libdeflate and
// zlib on the same raw deflate streams, in one run (Google Benchmark).
// The corpus and the three decoders are described in BenchCorpus.h; the
// engine here is the native build's (-O2).  inflatecompare runs the same
// decoders with the engine built as the stub builds it.
//
// Throughput (bytes_per_second) is the uncompressed bytes per second of
// process CPU time, file system calls included; the Time column is wall
// clock.  CPU time keeps the comparison fair on a shared, busy machine.
// Run with --benchmark_enable_random_interleaving=true so that the
// decoders' repetitions alternate instead of running back to back.
//
//   bench/inflate/inflatebench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include "BenchCorpus.h"

namespace {

typedef uint32_t (*Decoder)(const Corpus &);

void Run(benchmark::State &state, Decoder decode, size_t which)
{
    const Corpus &c = Corpora[which];
    uint32_t crc = 0;
    for (auto _ : state)
        crc = decode(c);
    if (crc != c.crc)
        state.SkipWithError("wrong CRC");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.rawSize);
    state.counters["ratio"] = (double)c.stream.size() / (double)c.rawSize;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    BuildCorpora();
    static const struct { const char *name; Decoder decode; } decoders[] = {
        {"InflateMember/", DecodeInflateMember}, {"ZlibFile/", DecodeZlib},
        {"Libdeflate/", DecodeLibdeflate}};
    for (size_t i = 0; i < Corpora.size(); i++)
        for (const auto &d : decoders)
            benchmark::RegisterBenchmark((d.name + Corpora[i].name).c_str(), Run, d.decode, i)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveCorpora();
    return 0;
}
