/*
 * make_payload_seeds.cpp -- seed corpora of the patch engine's fuzz
 * targets, made with the payload writer against the files the targets
 * seed (FuzzInputs.h), so that the seeds reach the apply pass:
 *   OUT/payload_fuzz   patch files: multi-file with patched, embedded,
 *                      optional and ranged records, single-file, a
 *                      registry location, a file patched twice, a
 *                      backup folder over installed files
 *   OUT/diff_fuzz      framed variants (FuzzInputs.h) for the decoder:
 *                      copies, skips, raw and delta inserts, tails,
 *                      groups and both variant flags
 *   make_payload_seeds OUT
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "FuzzInputs.h"
#include "PayloadWriter.h"

static std::string Out;

static void Write(const std::string &folder, const std::string &name, const pw::Bytes &data)
{
    mkdir((Out + "/" + folder).c_str(), 0755);
    if (!pw::WriteFileBytes(Out + "/" + folder + "/" + name, data)) {
        fprintf(stderr, "make_payload_seeds: cannot write %s\n", name.c_str());
        exit(1);
    }
}

static pw::Bytes Installed(int index)
{
    return OldBytes(InstalledFiles[index].Seed, InstalledFiles[index].Size);
}

/* The new version of an installed file: a changed middle and a longer end. */
static pw::Bytes NewVersion(const pw::Bytes &old, uint32_t seed)
{
    pw::Bytes b = old;
    pw::Bytes middle = OldBytes(seed, old.size() / 5);
    std::copy(middle.begin(), middle.end(), b.begin() + (long)(old.size() / 3));
    pw::Bytes tail = OldBytes(seed + 1, 300);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

static pw::RecordPlan Patched(int index, uint32_t seed, bool optional = false,
                              pw::Range range = pw::Range())
{
    pw::Bytes old = Installed(index);
    pw::Bytes now = NewVersion(old, seed);
    if (range.Length)
        return pw::PatchedFileRecord(InstalledFiles[index].Name, now,
                                     {pw::MakeVariant(old, now, pw::PlanSimple(old, now),
                                                      pw::VariantSettings(), range)},
                                     range, optional);
    return pw::PatchedFileRecord(InstalledFiles[index].Name, now,
                                 {pw::SimpleVariant(old, now)}, pw::Range(), optional);
}

static void PayloadSeeds(void)
{
    pw::PayloadPlan multi;
    multi.Info = "Update to version 2";
    multi.Records = {Patched(0, 20), Patched(1, 21),
                     pw::EmbeddedFileRecord("readme.txt", pw::Bytes(500, 'r')),
                     pw::EmbeddedFileRecord("docs\\new.txt", pw::Bytes(50, 'n'))};
    Write("payload_fuzz", "multi.patch", pw::BuildPayload(multi));

    pw::PayloadPlan options = multi;
    options.BackupFolder = "old\\versions";
    options.RegistryKey = "Software\\Vendor\\App";
    options.RegistryValue = "Path";
    options.Records = {Patched(0, 22, true), Patched(1, 23, false, pw::Range{100, 40}),
                       Patched(2, 24, true)};
    Write("payload_fuzz", "options.patch", pw::BuildPayload(options));

    /* Two variants for one record: the second matches the installed file. */
    pw::PayloadPlan variants = multi;
    pw::Bytes old = Installed(0), now = NewVersion(old, 25), other = OldBytes(99, 2000);
    variants.Records = {pw::PatchedFileRecord(InstalledFiles[0].Name, now,
                                              {pw::SimpleVariant(other, now),
                                               pw::SimpleVariant(old, now)})};
    Write("payload_fuzz", "variants.patch", pw::BuildPayload(variants));

    /* One file patched twice in one run: version 1 to 2, then 2 to 3. */
    pw::PayloadPlan twice = multi;
    pw::Bytes v3 = NewVersion(now, 26);
    twice.Records = {pw::PatchedFileRecord(InstalledFiles[0].Name, now, {pw::SimpleVariant(old, now)}),
                     pw::PatchedFileRecord(InstalledFiles[0].Name, v3, {pw::SimpleVariant(now, v3)},
                                           pw::Range(), true)};
    Write("payload_fuzz", "twice.patch", pw::BuildPayload(twice));


    /* A backup folder named like a folder that holds records: the
     * backup of app.dat would land on the live bin\app.dat. */
    pw::PayloadPlan overlap = multi;
    overlap.BackupFolder = "bin";
    overlap.Records = {pw::EmbeddedFileRecord("app.dat", pw::Bytes(80, 'a')), Patched(1, 28)};
    Write("payload_fuzz", "backup-overlap.patch", pw::BuildPayload(overlap));

    /* A product longer than the decoder's buffer whose last copy comes
     * from its start: a read-back served wholly by the written file.
     * Copy offsets count from the end of the block copied before; the
     * output starts where the old file ends. */
    pw::PayloadPlan farBack = multi;
    pw::Bytes base = Installed(1), grown = base;
    std::vector<pw::Command> doubling = {pw::Copy(0, (uint32_t)base.size())};
    int64_t copiedTo = (int64_t)base.size(), outputStart = (int64_t)base.size();
    while (grown.size() < 320 * 1024) {
        doubling.push_back(pw::Copy(outputStart - copiedTo, (uint32_t)grown.size()));
        copiedTo = outputStart + (int64_t)grown.size();
        grown.insert(grown.end(), grown.begin(), grown.end());
    }
    doubling.push_back(pw::Copy(outputStart - copiedTo, 1000));
    grown.insert(grown.end(), grown.begin(), grown.begin() + 1000);
    pw::VariantSettings fromOutput;
    fromOutput.Flags = pw::RangeIncludesOutput;
    farBack.Records = {pw::PatchedFileRecord(
        InstalledFiles[1].Name, grown, {pw::MakeVariant(base, grown, doubling, fromOutput)})};
    Write("payload_fuzz", "far-back.patch", pw::BuildPayload(farBack));

    pw::PayloadPlan single;
    single.LayoutMode = pw::SingleFile;
    single.BackupFolder = "";
    single.Records = {Patched(0, 27)};
    single.ExePrefix = pw::Bytes(64, 'M');
    Write("payload_fuzz", "single.patch", pw::BuildPayload(single));
}

static void Le16(pw::Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

/* A framed decoder input (FuzzInputs.h) for source -> target. */
static void DiffSeed(const std::string &name, size_t sourceSize, const pw::Bytes &target,
                     const std::vector<pw::Command> &commands, pw::VariantSettings settings)
{
    pw::Bytes source = OldBytes(DiffSourceSeed, sourceSize);
    pw::Encoding e = pw::EncodeVariant(source, target, commands, settings);
    pw::Bytes b = {settings.Flags, settings.ChunkLength};
    Le16(b, settings.GroupLength);
    Le16(b, (uint32_t)e.Output.size());
    Le16(b, (uint32_t)sourceSize);
    for (const pw::Bytes &s : e.Streams)
        Le16(b, (uint32_t)s.size());
    for (const pw::Bytes &s : e.Streams)
        b.insert(b.end(), s.begin(), s.end());
    Write("diff_fuzz", name, b);
}

static void DiffSeeds(void)
{
    pw::Bytes source = OldBytes(DiffSourceSeed, 4000);
    pw::Bytes target = NewVersion(source, 30);
    pw::VariantSettings plain;
    DiffSeed("simple.bin", 4000, target, pw::PlanSimple(source, target), plain);

    using namespace pw;
    std::vector<Command> mixed = {Copy(0, 500, 3), InsertChunks(700, {true, false, true}, false),
                                  Copy(-200, 300, 1), Skip(), Insert(40), Copy(1000, 800, 0)};
    VariantSettings grouped;
    grouped.GroupLength = 3;
    grouped.ChunkLength = 64;
    grouped.Flags = LiteralTails;
    DiffSeed("grouped.bin", 4000, target, mixed, grouped);
    VariantSettings withOutput = grouped;
    withOutput.Flags = RangeIncludesOutput | LiteralTails;
    DiffSeed("output-copies.bin", 4000, target, {Copy(0, 1000), Copy(4000, 600, 2), Insert(100)},
             withOutput);
    DiffSeed("insert-only.bin", 0, OldBytes(31, 600), {InsertChunks(600, {false}, false)}, plain);
    DiffSeed("empty.bin", 100, pw::Bytes(), {}, plain);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_payload_seeds OUT\n");
        return 64;
    }
    Out = argv[1];
    mkdir(Out.c_str(), 0755);
    PayloadSeeds();
    DiffSeeds();
    return 0;
}
