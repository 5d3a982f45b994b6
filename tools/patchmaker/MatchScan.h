/*
 * MatchScan.h -- lines up a new file against an old one: the regions of
 * new that correspond to a stretch of old, found with a suffix array of
 * old and extended into approximate matches.
 */
#ifndef MATCH_SCAN_H
#define MATCH_SCAN_H

#include <stdint.h>
#include <vector>

/* new[NewStart, NewStart + Length) lines up with old[OldStart, ...): most
 * of those bytes are equal (Length may be 0).  It is followed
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

typedef void (*ScanProgress)(uint64_t done, uint64_t total, void *ctx);

/* sa: the suffix array of old.  False only when memory runs out. */
bool ScanMatches(const uint8_t *oldData, uint32_t oldSize, const std::vector<int32_t> &sa,
                 const uint8_t *newData, uint32_t newSize, BlockedRange blocked,
                 ScanProgress progress, void *ctx, std::vector<MatchRegion> *regions);

#endif
