/*
 * Differ.h -- from an old and a new version of one file to the commands
 * of one source variant.
 *
 * Data flow:
 *
 *   old + new --suffix array--> index of the decoder's virtual source
 *        (old, then the output it has written)
 *   new --approximate-match scan over the index--> regions: a stretch of
 *        new that lines up with a stretch of old, or of new well before
 *        it (most bytes equal), then a stretch of new found nowhere
 *   regions --planner(settings)--> copy / insert commands
 *   commands --payload writer's encoder--> five streams
 *
 * The scan runs with matches from old only and, when that leaves enough
 * of new without a counterpart, again with matches from the output too;
 * the plan whose streams deflate smaller is kept.  New
 * code repeating itself (a major release) gains from the output; a small
 * update loses where an output match displaces old's alignment.
 *
 * A region becomes exact copies for its long equal runs, each followed
 * by a tail and a delta insert that continues after it (the decoder adds
 * the old bytes there, so equal bytes cost a zero); a stretch with no
 * counterpart becomes a stored insert.  How long an equal run must be to
 * pay for a copy of its own, and the tail length shared by the copies,
 * are not fixed: several plans are encoded and the one whose streams
 * deflate smallest wins, because deflate is what the payload is shipped
 * with.
 *
 * A blocked range of the old file (bytes that differ between
 * installations) is never read by any command, so the output does not
 * depend on it.
 */
#ifndef DIFFER_H
#define DIFFER_H

#include <stdint.h>
#include <string>
#include <vector>

#include "PayloadWriter.h"

/* Progress of the long steps: done out of total units of work. */
typedef void (*DiffProgress)(uint64_t done, uint64_t total, void *ctx);

struct DiffResult {
    pw::VariantSettings Settings;
    std::vector<pw::Command> Commands;
    pw::Encoding Encoding;          /* the winning plan, encoded */
};

/* Diff 'older' into 'newer'.  oldBlocked: bytes of 'older' no command may
 * read (Length 0: none).  keepCommands: fill result->Commands too (a
 * caller that ships the streams leaves them out: they take more memory
 * than the rest of the result).  False (with *error) when memory runs
 * out or the plan cannot be encoded, which would be a fault of the
 * differ. */
bool DiffVersions(const pw::Bytes &older, const pw::Bytes &newer, pw::Range oldBlocked,
                  DiffProgress progress, void *progressCtx, DiffResult *result,
                  std::string *error, bool keepCommands = true);

/* Deflated size of some byte strings deflated back to back, the way the
 * payload's streams meet the shipping compressor (libdeflate's level;
 * zlib's, at most 9, where libdeflate is absent: DeflateAtLevel); in
 * pieces of half a MiB, each deflated on its own. */
uint64_t DeflatedSize(const pw::Bytes *parts, int count, int level = 12);

#endif
