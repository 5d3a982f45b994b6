/*
 * DiffFuzz.cpp -- libFuzzer target: the difference decoder.  The input
 * is a variant descriptor and its five streams (framing in
 * FuzzInputs.h); the harness wraps them in a single-file payload with
 * the payload writer, loads it and decodes the variant from a source
 * file seeded in box/.  The source must come through unchanged, and
 * once the output is deleted no work file may be left.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "FuzzInputs.h"
#include "FuzzSandbox.h"
#include "PatchEngine.h"
#include "PayloadWriter.h"
#include "RunDriver.h"

static uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

/* The payload the input describes, or false when it is too short to
 * hold the descriptor. */
static bool BuildDiffPayload(const uint8_t *data, size_t size, const pw::Bytes &source,
                             uint32_t *expectedSize, pw::Bytes *payload)
{
    if (size < DiffFrameHeader)
        return false;
    pw::VariantPlan v;
    v.Settings.Flags = data[0];
    v.Settings.ChunkLength = data[1];
    v.Settings.GroupLength = Le16(data + 2);
    *expectedSize = Le16(data + 4);
    v.OldSize = (uint32_t)source.size();
    v.OldChecksum = pw::Checksum(source);
    size_t at = DiffFrameHeader;
    for (int i = 0; i < 5; i++) {
        size_t n = Le16(data + 8 + 2 * i);
        if (n > size - at)
            n = size - at;
        v.Streams[i].assign(data + at, data + at + n);
        at += n;
    }
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    pw::RecordPlan record = pw::PatchedFileRecord("", pw::Bytes(), {v});
    record.NewSize = *expectedSize;
    plan.Records.push_back(record);
    *payload = pw::BuildPayload(plan);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SandboxReset();
    size_t sourceSize = size >= DiffFrameHeader ? Le16(data + 6) % (DiffSourceMax + 1) : 0;
    /* Every source is a prefix of the longest one: made once. */
    static const pw::Bytes longest = OldBytes(DiffSourceSeed, DiffSourceMax);
    pw::Bytes source(longest.begin(), longest.begin() + (ptrdiff_t)sourceSize);
    uint32_t expectedSize = 0;
    pw::Bytes payload;
    if (!BuildDiffPayload(data, size, source, &expectedSize, &payload))
        return 0;
    SandboxWriteInput(payload.data(), payload.size());
    SandboxSeed("old.bin", source.data(), source.size());
    std::string sourcePath = SandboxBox() + "/old.bin";

    InitTempFolder();
    snprintf(PatchFilePath, TEXT_CAP, "%s", SandboxInput().c_str());
    char output[TEXT_CAP] = "";
    try {
        LoadPatch();
        SeekStream(RecordsStart);
        if (ReadNextRecord() == PatchedFile)
            ApplyVariant(0, sourcePath.c_str(), false, expectedSize, ExclusionRange(), output);
    } catch (const PatchError &) {
    }
    DeleteQuietly(output);
    ClosePatchFile();
    ReleaseEngineFiles();
    SandboxCheck(false);
    return 0;
}
