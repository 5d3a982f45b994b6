/*
 * patchbench.cpp -- fixtures and the decoder-only driver of the patch
 * benchmark (bench/patch/run.sh runs it).
 *
 *   patchbench gen SIZE_MIB SEED DIR
 *       DIR/old.bin: SIZE_MIB MiB of pseudo-random bytes;
 *       DIR/new.bin: old with about 1% of its bytes changed in scattered
 *       runs, 16 blocks inserted and 16 blocks deleted;
 *       DIR/patch.bin: a single-file payload that turns old into new,
 *       encoded by the payload writer from the edit list (no searching).
 *   patchbench gen-repeats SIZE_MIB SEED DIR
 *       Same files, but new.bin is made of 2..8 KiB blocks copied from
 *       the old file and, half of them, from earlier parts of new.bin:
 *       the decoder's copies from its own output.
 *   patchbench decode PATCH OLD OUT
 *       Loads the payload and runs the difference decoder alone on OLD,
 *       then moves its output to OUT.  Prints the decode time (without
 *       loading) on stderr.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <string>
#include <vector>

#include "PatchEngine.h"
#include "PayloadWriter.h"

using pw::Bytes;

static uint64_t RngState;

static uint64_t Next(void)
{
    /* xorshift64*: fast enough to fill 64 MiB in a blink */
    RngState ^= RngState >> 12;
    RngState ^= RngState << 25;
    RngState ^= RngState >> 27;
    return RngState * 2685821657736338717ull;
}

static uint32_t Below(uint32_t n) { return (uint32_t)(Next() % n); }

static void Fill(uint8_t *p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v = Next();
        memcpy(p + i, &v, 8);
    }
    for (; i < n; i++)
        p[i] = (uint8_t)Next();
}

enum EditKind { Change, BigChange, InsertBlock, DeleteBlock };

struct Edit {
    uint32_t At;        /* old position */
    uint32_t Length;    /* bytes changed/deleted/inserted */
    EditKind Kind;
};

/* Encode the single-file patch of one case and write old.bin, new.bin and
 * patch.bin into dir; false (after saying why) when the commands do not
 * reproduce the new file or a file cannot be written. */
static bool WriteCase(const std::string &dir, const Bytes &old, const Bytes &target,
                      const std::vector<pw::Command> &cmds, const pw::VariantSettings &st,
                      size_t *patchSize)
{
    pw::Encoding enc;
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Info = "benchmark";
    plan.Records.push_back(pw::PatchedFileRecord(
        "", target, {pw::MakeVariant(old, target, cmds, st, pw::Range(), &enc)}));
    if (!enc.MatchesTarget) {
        fprintf(stderr, "patchbench: encoding does not reproduce the new file: %s\n",
                enc.Problem.c_str());
        return false;
    }
    Bytes payload = pw::BuildPayload(plan);
    if (!pw::WriteFileBytes(dir + "/old.bin", old) || !pw::WriteFileBytes(dir + "/new.bin", target) ||
        !pw::WriteFileBytes(dir + "/patch.bin", payload)) {
        fprintf(stderr, "patchbench: cannot write into %s\n", dir.c_str());
        return false;
    }
    *patchSize = payload.size();
    return true;
}

static int Generate(uint32_t mib, uint64_t seed, const std::string &dir)
{
    RngState = seed * 0x9E3779B97F4A7C15ull + 1;
    uint32_t n = mib << 20;
    Bytes old(n);
    Fill(old.data(), n);

    /* Edits: 1% of the bytes in runs (mostly short, a few long), then
     * 16 inserted and 16 deleted blocks of 4..64 KiB. */
    std::vector<Edit> edits;
    uint64_t changed = 0;
    while (changed < n / 100) {
        Edit e;
        bool big = Below(50) == 0;
        e.Kind = big ? BigChange : Change;
        e.Length = big ? 256 + Below(769) : 1 + Below(32);
        e.At = Below(n - e.Length);
        edits.push_back(e);
        changed += e.Length;
    }
    for (int i = 0; i < 32; i++) {
        Edit e;
        e.Kind = i < 16 ? InsertBlock : DeleteBlock;
        e.Length = 4096 + Below(61441);
        e.At = Below(n - e.Length);
        edits.push_back(e);
    }
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.At < b.At; });

    /* Walk the old file; every edit starts at least one byte after the
     * previous one ended, so every edit has a copy in front of it. */
    Bytes target;
    target.reserve(n + n / 16);
    std::vector<pw::Command> cmds;
    int64_t cs = 0;        /* next old byte not yet in the new file */
    int64_t end = 0;       /* CopyStart + CopyLength of the decoder */
    uint8_t fresh[65536 + 1024];
    size_t used = 0;
    for (const Edit &e : edits) {
        if ((int64_t)e.At <= cs)
            continue;
        if (e.Kind == DeleteBlock || e.Kind == InsertBlock || e.Kind == BigChange) {
            cmds.push_back(pw::Copy(cs - end, (uint32_t)(e.At - cs), 0));
            target.insert(target.end(), old.begin() + cs, old.begin() + e.At);
            end = e.At;
        }
        switch (e.Kind) {
        case Change:
            /* copy up to the run, the run itself as a tail */
            cmds.push_back(pw::Copy(cs - end, (uint32_t)(e.At - cs), (int)e.Length));
            target.insert(target.end(), old.begin() + cs, old.begin() + e.At);
            Fill(fresh, e.Length);
            target.insert(target.end(), fresh, fresh + e.Length);
            end = e.At;
            cs = (int64_t)e.At + e.Length;
            break;
        case BigChange:
            /* stored as a delta against the bytes it replaces */
            Fill(fresh, e.Length);
            cmds.push_back(pw::Insert(e.Length, false));
            target.insert(target.end(), fresh, fresh + e.Length);
            cs = (int64_t)e.At + e.Length;
            break;
        case InsertBlock:
            Fill(fresh, e.Length);
            cmds.push_back(pw::Insert(e.Length, true));
            target.insert(target.end(), fresh, fresh + e.Length);
            cs = e.At;
            break;
        case DeleteBlock:
            cs = (int64_t)e.At + e.Length;
            break;
        }
        used++;
        if (cs >= n)
            break;
    }
    if (cs < n) {
        cmds.push_back(pw::Copy(cs - end, (uint32_t)(n - cs), 0));
        target.insert(target.end(), old.begin() + cs, old.end());
    }

    pw::VariantSettings st;
    st.GroupLength = 1;
    st.ChunkLength = 255;
    size_t patchSize;
    if (!WriteCase(dir, old, target, cmds, st, &patchSize))
        return 1;
    fprintf(stderr, "old %u bytes, new %zu bytes, %zu edits, %zu commands, patch %zu bytes\n",
            n, target.size(), used, cmds.size(), patchSize);
    return 0;
}

/* A new file made only of blocks: half copied from random places of the
 * old file, half from random earlier places of the new file itself
 * (copies from the output, which read behind the write position). */
static int GenerateRepeats(uint32_t mib, uint64_t seed, const std::string &dir)
{
    RngState = seed * 0x9E3779B97F4A7C15ull + 7;
    uint32_t n = mib << 20;
    Bytes old(n);
    Fill(old.data(), n);
    Bytes target;
    target.reserve(n + 65536);
    std::vector<pw::Command> cmds;
    int64_t end = 0;
    while (target.size() < n) {
        uint32_t len = 2048 + Below(6145);
        int64_t p;
        if (target.size() < 4096 || Below(2) == 0) {
            p = Below(n - len);
            target.insert(target.end(), old.begin() + p, old.begin() + p + len);
            cmds.push_back(pw::Copy(p - end, len, 0));
        } else {
            uint32_t q = Below((uint32_t)target.size() - 1000);
            if (len > target.size() - q)
                len = (uint32_t)(target.size() - q);
            for (uint32_t i = 0; i < len; i++) {
                uint8_t b = target[q + i];
                target.push_back(b);
            }
            p = (int64_t)n + q;
            cmds.push_back(pw::Copy(p - end, len, 0));
        }
        end = p + len;
    }
    pw::VariantSettings st;
    st.Flags = pw::RangeIncludesOutput;   /* output positions lie above n */
    size_t patchSize;
    if (!WriteCase(dir, old, target, cmds, st, &patchSize))
        return 1;
    fprintf(stderr, "old %u bytes, new %zu bytes, %zu copies (half from the output), patch %zu bytes\n",
            n, target.size(), cmds.size(), patchSize);
    return 0;
}

static double Seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void SetText(char out[TEXT_CAP], const std::string &s)
{
    snprintf(out, TEXT_CAP, "%s", s.c_str());
}

static int Decode(const char *patch, const char *old, const char *out)
{
    std::string dir = out;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string("./") : dir.substr(0, slash + 1);
    SetText(TempFolder, dir);
    SetText(PatchFilePath, patch);
    SetText(SourceRoot, old);
    SetText(TargetRoot, old);
    try {
        LoadPatch();
        SeekStream(RecordsStart);
        if (ReadNextRecord() != PatchedFile || Record.VariantCount < 1) {
            fprintf(stderr, "patchbench: no patched file in %s\n", patch);
            return 1;
        }
        char produced[TEXT_CAP];
        double t0 = Seconds();
        bool ok = ApplyVariant(0, old, false, Record.NewSize, Record.Variants[0].Range, produced);
        double t1 = Seconds();
        if (!ok)
            return 1;
        PlatDeleteFile(out);
        if (!PlatRename(produced, out)) {
            fprintf(stderr, "patchbench: cannot move %s to %s\n", produced, out);
            return 1;
        }
        ClosePatchFile();
        ReleaseEngineFiles();
        fprintf(stderr, "decode %.3f s\n", t1 - t0);
    } catch (const PatchError &e) {
        fprintf(stderr, "patchbench: %s\n", e.Text);
        return 2;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "gen") == 0)
        return Generate((uint32_t)atoi(argv[2]), strtoull(argv[3], NULL, 10), argv[4]);
    if (argc == 5 && strcmp(argv[1], "gen-repeats") == 0)
        return GenerateRepeats((uint32_t)atoi(argv[2]), strtoull(argv[3], NULL, 10), argv[4]);
    if (argc == 5 && strcmp(argv[1], "decode") == 0)
        return Decode(argv[2], argv[3], argv[4]);
    fputs("usage: patchbench gen|gen-repeats SIZE_MIB SEED DIR\n"
          "       patchbench decode PATCH OLD OUT\n", stderr);
    return 64;
}
