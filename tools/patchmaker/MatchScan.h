/*
 * MatchScan.h -- lines up a new file against what the decoder can read
 * while it writes it: the regions of new that correspond to a stretch of
 * old, or to a stretch of new itself written well before, found with a
 * suffix array of old (with a sample of new's suffixes for the output)
 * and extended into approximate matches.
 *
 * Positions in old and in new's earlier part are "virtual" positions, as
 * the decoder counts them: 0 to old size - 1 address old, old size + q
 * addresses byte q of new (of the output already written).
 */
#ifndef MATCH_SCAN_H
#define MATCH_SCAN_H

#include <stdint.h>
#include <vector>

/* new[NewStart, NewStart + Length) lines up with the virtual source from
 * OldStart on: most of those bytes are equal (Length may be 0).  A region
 * lies wholly in old or wholly in the output, and one in the output is at
 * least MinOutputDistance bytes behind the new bytes it stands for.  It is followed
 * by new[NewStart + Length, NewStart + Length + ExtraLength), which has
 * no counterpart in old.  Regions are in order and tile new. */
struct MatchRegion {
    uint32_t NewStart;
    uint32_t OldStart;
    uint32_t Length;
    uint32_t ExtraLength;
};

/* Old bytes that a region may not cover (Length 0: none). */
struct BlockedRange {
    uint32_t Start;
    uint32_t Length;
};

/* How far behind the byte being written an output match must start.
 * The decoder copies from the output in pieces of 1000 bytes, each of
 * which must already be written, and reads tails and delta chunks there
 * too; closer repeats are deflate's job (its window sees them in the
 * stored bytes anyway). */
enum { MinOutputDistance = 1024 };

typedef void (*ScanProgress)(uint64_t done, uint64_t total, void *ctx);

/* The index of the output holds new's suffixes at every this many
 * positions (and all of old's).  All of them would take 4 bytes per byte
 * of new; with 4 a repeat is found up to 3 bytes late, which the scan's
 * backward extension mostly makes good (on a major release of a 2.7 MB
 * program: an index of 5.7 instead of 13.9 MB, a payload 1.7% larger;
 * every second position: 1.4%, every eighth: 2.8%). */
enum { OutputSampleStep = 4 };

/* How the search finds its place among the sorted suffixes.  Both give
 * the same regions; the second exists so tests can hold the first to it. */
enum SearchPath {
    SearchFastest,      /* from a sampled position's own slot in the output's index */
    SearchByHalving     /* always by halving inside a two-byte bucket */
};

/* old, newer: the two files.  sa: old's suffix array (matches in old
 * only), or the index of the output (AddOutputSuffixes with
 * OutputSampleStep).  fromOutput: take matches from the output too
 * (where sa covers it).  False only when memory runs out. */
bool ScanMatches(const uint8_t *old, const uint8_t *newer, uint32_t oldSize, uint32_t newSize,
                 const std::vector<int32_t> &sa, BlockedRange blocked, bool fromOutput,
                 ScanProgress progress, void *ctx, std::vector<MatchRegion> *regions,
                 SearchPath path = SearchFastest);

#endif
