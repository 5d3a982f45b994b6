/*
 * PatchMaker.h -- from old versions and a new version of some software
 * to a lodram payload, checked before it is handed back.
 *
 *   old folders + new folder  -> multi-file layout: every new file that
 *        some old version holds differently becomes a patched-file record
 *        whose variants form a chain from the oldest distinct old content
 *        to the new one; a new file that some old version lacks is
 *        embedded whole (a chain cannot start from nothing, and every
 *        named old version must come out updated); files equal in every
 *        old version are left out.
 *   old files + new file      -> single-file layout: one record, no names.
 *
 * Before anything is returned the payload is applied, by lodram's own
 * engine, to a copy of every old version in a temporary folder, and the
 * result compared with the new version byte for byte: a payload that
 * does not rebuild every file exactly is a fault of the maker and is
 * reported, never returned.
 */
#ifndef PATCH_MAKER_H
#define PATCH_MAKER_H

#include <stdint.h>
#include <filesystem>
#include <string>
#include <vector>

#include "PayloadWriter.h"

struct ExcludeOption {
    std::string Name;          /* stored form */
    uint32_t Start = 0;
    uint32_t Length = 0;
};

struct RenameOption {
    std::string OldName;       /* stored form */
    std::string NewName;
};

struct MakeOptions {
    std::vector<std::filesystem::path> Olds;   /* oldest first */
    std::filesystem::path New;
    std::string Info;                          /* code page 950, as shown */
    std::string BackupFolder = "backup";
    bool HasRegistry = false;
    std::string RegistryKey, RegistryValue;    /* code page 950 */
    std::vector<std::string> Optional;         /* globs, stored form */
    std::vector<ExcludeOption> Excludes;
    std::vector<RenameOption> Renames;
};

/* What the maker tells while it works; every entry may be NULL. */
struct MakeProgress {
    /* A line of its own ("name: patched, 2 variants"). */
    void (*Line)(const std::string &text, void *ctx);
    /* How far the current large file is, 0 to 100. */
    void (*Percent)(int percent, void *ctx);
    void *Ctx;
};

/* What a made payload holds, for a tool's report. */
struct MakeSummary {
    size_t Patched = 0;        /* patched-file records */
    size_t Embedded = 0;       /* files carried whole */
    size_t Unchanged = 0;      /* new files equal in every old version */
    size_t Variants = 0;       /* source variants of all patched files */
    size_t OldVersions = 0;
};

/* Build and check the payload (header to trailer).  False with *error,
 * for the user, when the input cannot make a patch or the check failed;
 * nothing is written anywhere but the temporary folder, which is
 * removed.  *summary, when given, is filled on success. */
bool MakePatch(const MakeOptions &options, const MakeProgress &progress, pw::Bytes *payload,
               std::string *error, MakeSummary *summary = nullptr);

/* For tests: damage the first variant's streams after they were made,
 * so the check must catch it. */
extern bool MakerBreaksEncoding;

#endif
