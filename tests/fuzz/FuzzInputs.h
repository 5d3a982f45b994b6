/*
 * FuzzInputs.h -- what a fuzz target and the program that writes its
 * seeds (make_payload_seeds.cpp) must agree on: the bytes of the files
 * seeded into the sandbox before each run, and the framing of the
 * difference decoder target's input.
 */
#ifndef FUZZ_INPUTS_H
#define FUZZ_INPUTS_H

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "FuzzSandbox.h"

/* Deterministic "old version" bytes: text-like, different per seed. */
inline std::vector<uint8_t> OldBytes(uint32_t seed, size_t size)
{
    std::vector<uint8_t> b(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (uint8_t &c : b) {
        x = x * 1103515245u + 12345u;
        c = (uint8_t)(' ' + (x >> 16) % 95);
    }
    return b;
}

/* The installed software the payload target patches: box/app/<name>.
 * Names in the engine's spelling ("\" separated). */
struct SeededFile {
    const char *Name;
    uint32_t Seed;
    size_t Size;
};
static const SeededFile InstalledFiles[] = {
    {"a.dat", 1, 3000},
    {"bin\\app.dat", 2, 1500},
    {"readme.txt", 3, 200},
    {"app.dat", 8, 700},        /* beside bin\app.dat: see the overlap seed */
};
/* Single-file payloads patch this one. */
static const char SingleTarget[] = "a.dat";

/* Files already in the destination of the ZIP target (box/<name>); the
 * seed archives (make_seeds.py) hold members of the same names. */
static const SeededFile ExistingFiles[] = {
    {"a.txt", 4, 100},
    {"sub/b.txt", 5, 300},
    {"c.bin", 6, 50},
};

/* Seed the files of a table into box/, under folder (ends with "/"). */
template <size_t N> void SeedFiles(const SeededFile (&files)[N], const std::string &folder)
{
    /* The same bytes on every run: made once, not per input. */
    static std::vector<uint8_t> bytes[N];
    if (bytes[0].empty())
        for (size_t i = 0; i < N; i++)
            bytes[i] = OldBytes(files[i].Seed, files[i].Size);
    for (size_t i = 0; i < N; i++) {
        std::string name = folder + files[i].Name;
        for (char &c : name)
            c = c == '\\' ? '/' : c;
        SandboxSeed(name, bytes[i].data(), bytes[i].size());
    }
}

/* Difference decoder input:
 *   0     variant flags          1  chunk length
 *   2..3  group length (LE)      4..5  expected output size (LE)
 *   6..7  source size (LE, taken modulo DiffSourceMax + 1)
 *   8..17 five stream lengths (LE 16-bit each)
 *   18..  the five streams, one after another (each cut short at the
 *         end of the input)
 * The source is OldBytes(DiffSourceSeed, source size). */
enum { DiffFrameHeader = 18, DiffSourceMax = 8192, DiffSourceSeed = 7 };

#endif
