// The inflate benchmarks' corpus and decoders, shared by inflatebench
// (Google Benchmark) and inflatecompare (the alternating side-by-side
// run, also built for i686 by bench/inflate/run.sh).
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
// INFLATE_BENCH_MB sets the size of the text, binary and repeat parts
// (default 8; random is a quarter of it).
//
// Decoders, each from the stream file to an output file with the output's
// CRC-32, as extraction does; each returns the CRC it computed:
//   DecodeInflateMember  archive file -> InflateMember -> output file
//   DecodeLibdeflate     the whole stream file read into memory, decoded
//                        in one call into a buffer of the known size, its
//                        libdeflate_crc32, written in one piece
//                        (libdeflate decodes whole buffers only)
//   DecodeZlib           the same files through the same buffered
//                        platform layer, 32 KiB reads and writes, zlib
//                        inflate + crc32
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct Corpus {
    std::string name;             // class/level, e.g. "text/6"
    size_t rawSize = 0;
    Bytes stream;
    std::string streamPath;
    uint32_t crc = 0;             // CRC-32 of the uncompressed bytes
};

extern std::vector<Corpus> Corpora;

// Fills Corpora and writes the stream files; 'only', when given, names
// the one stream to build ("text/6").
void BuildCorpora(const char *only = nullptr);
void RemoveCorpora(void);         // deletes the files

uint32_t DecodeInflateMember(const Corpus &c);
uint32_t DecodeLibdeflate(const Corpus &c);
uint32_t DecodeZlib(const Corpus &c);

#endif
