/*
 * DiffTestSupport.h -- a private temporary folder per test, payload
 * loading and one-call decoding for the difference decoder tests.
 *
 * Each test gets its own folder as the engine's TempFolder, so the
 * "no temporary file left behind" checks see only what the engine made.
 */
#ifndef DIFF_TEST_SUPPORT_H
#define DIFF_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PatchEngine.h"
#include "PayloadWriter.h"

/* A path as the engine writes it ("\" separated) in the form the C
 * library of this build opens. */
std::string NativePath(const std::string &enginePath);

struct DecodeResult {
    bool Raised = false;
    std::string Error;          /* PatchError text when raised */
    bool Result = false;        /* ApplyVariant's value when not raised */
    std::string OutputPath;     /* engine path of the output */
    pw::Bytes Output;           /* its content when Result */
};

class DiffTest : public ::testing::Test {
protected:
    std::string Folder;         /* engine path, ends with "\" */

    void SetUp() override;
    void TearDown() override;

    std::string EnginePath(const std::string &name) const { return Folder + name; }
    void PutFile(const std::string &name, const pw::Bytes &data);

    /* Writes the payload, buffers its patch stream and reads its first
     * file record into Record.  Multi-file payloads: records are read
     * until 'record' (0-based) is current. */
    void LoadRecord(const pw::PayloadPlan &plan, int record = 0);

    /* ApplyVariant on the current record; errors are caught. */
    DecodeResult Apply(int variant, const std::string &sourceName, bool verify,
                       uint32_t expectedSize, ExclusionRange range = ExclusionRange());

    /* Source "old.bin" := source; one single-file variant from the
     * commands; decode it (no verification, expected size from the
     * settings or the target). */
    DecodeResult Decode(const pw::Bytes &source, const pw::Bytes &target,
                        const std::vector<pw::Command> &commands,
                        const pw::VariantSettings &settings = pw::VariantSettings(),
                        pw::Encoding *encoding = nullptr);

    /* Same with streams given byte by byte. */
    DecodeResult DecodeRaw(const pw::Bytes &source, const pw::Bytes streams[5],
                           uint16_t groupLength, uint8_t flags, uint8_t chunkLength,
                           uint32_t expectedSize);

    /* Names of the files in the folder (sorted). */
    std::vector<std::string> FolderFiles() const;
    std::vector<std::string> TempFiles() const;   /* TRQ*.tmp only */
};

/* The texts of the decoder's messages as the program holds them. */
extern const char *const TextDamaged;
extern const char *const TextWriteFailed;
extern const char *const TextSourceRead;
extern const char *const TextPatchRead;
extern const char *const TextBuffering;
extern const char *const TextTempFile;

#endif
