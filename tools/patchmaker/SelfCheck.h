/*
 * SelfCheck.h -- applies a freshly made payload with lodram's engine to
 * a copy of each old version and compares the result with the new one.
 */
#ifndef SELF_CHECK_H
#define SELF_CHECK_H

#include <string>
#include <vector>

#include "PayloadWriter.h"
#include "SourceTree.h"

/* A file the patched folder must hold afterwards: the new version's
 * file (re-read from disk and compared), and the checksum the maker
 * took when it read it, so a new file that changed since is caught. */
struct ExpectedFile {
    TreeFile New;                  /* Name: where it must be */
    uint32_t Checksum;             /* pw::Checksum of its whole content */
    pw::Range Range;               /* bytes that may differ (--exclude) */
};

/* One old version as the check lays it out: its files under their
 * stored names (only those the payload can touch). */
struct OldVersion {
    std::string Label;             /* for messages */
    std::vector<TreeFile> Files;
};

/* Multi-file layout: each version becomes a folder.  Single-file
 * layout: each version holds one file, which becomes the target.
 * False with *error naming the version and what went wrong. */
bool CheckPayload(const pw::Bytes &payload, bool multiFile, const std::vector<OldVersion> &olds,
                  const std::vector<ExpectedFile> &expected, std::string *error);

#endif
