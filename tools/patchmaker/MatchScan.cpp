/*
 * MatchScan.cpp -- approximate matches of new against old (MatchScan.h).
 *
 * The scan walks new.  At each position it asks the suffix array for the
 * longest exact match in old.  It counts how many of those bytes the
 * current alignment (the old offset in use) already gets right; a match
 * that beats the current alignment by more than a few bytes starts a new
 * region.  The previous alignment is then extended forwards from where
 * it started, and the new one backwards from the match, each as far as
 * equal bytes stay in the majority (score = 2 * equal - length, kept at
 * its best), so the regions cover changed bytes in between copies: those
 * become deltas, which cost almost nothing where old and new agree.
 * What lies between the two extensions has no counterpart: extra bytes.
 */
#include "MatchScan.h"

#include <string.h>
#include <algorithm>
#include <new>

/* A match must beat the current alignment by this many bytes before the
 * scan switches to it: fewer would be paid back by the copy's cost. */
enum { SwitchMargin = 8 };

namespace {

struct Scan {
    const uint8_t *Old;
    int64_t OldSize;
    const std::vector<int32_t> &Sa;
    const uint8_t *New;
    int64_t NewSize;
    int64_t BlockStart, BlockEnd;

    bool Blocked(int64_t oldPos) const { return oldPos >= BlockStart && oldPos < BlockEnd; }
    /* old[o] may stand for new[n] and is equal to it. */
    bool Equal(int64_t o, int64_t n) const
    {
        return o >= 0 && o < OldSize && !Blocked(o) && Old[o] == New[n];
    }

    int64_t CommonLength(int64_t o, int64_t n) const
    {
        int64_t limit = std::min(OldSize - o, NewSize - n), k = 0;
        while (k < limit && Old[o + k] == New[n + k])
            k++;
        return k;
    }

    /* Longest exact match of new[n..] in old; its start in *pos. */
    int64_t Longest(int64_t n, int64_t *pos) const
    {
        int64_t lo = 0, hi = OldSize - 1;
        while (hi - lo > 1) {
            int64_t mid = lo + (hi - lo) / 2;
            int64_t o = Sa[(size_t)mid];
            int64_t k = std::min(OldSize - o, NewSize - n);
            int c = memcmp(Old + o, New + n, (size_t)k);
            if (c < 0 || (c == 0 && OldSize - o < NewSize - n))
                lo = mid;
            else
                hi = mid;
        }
        int64_t a = CommonLength(Sa[(size_t)lo], n), b = CommonLength(Sa[(size_t)hi], n);
        *pos = a >= b ? Sa[(size_t)lo] : Sa[(size_t)hi];
        return ClipBlocked(*pos, std::max(a, b));
    }

    /* A match may not cover blocked old bytes: cut it before them. */
    int64_t ClipBlocked(int64_t pos, int64_t len) const
    {
        if (BlockEnd <= BlockStart || pos + len <= BlockStart || pos >= BlockEnd)
            return len;
        return pos < BlockStart ? BlockStart - pos : 0;
    }
};

}  /* namespace */

bool ScanMatches(const uint8_t *oldData, uint32_t oldSize, const std::vector<int32_t> &sa,
                 const uint8_t *newData, uint32_t newSize, BlockedRange blocked,
                 ScanProgress progress, void *ctx, std::vector<MatchRegion> *regions)
{
    Scan s{oldData, oldSize, sa, newData, newSize, blocked.Start,
           (int64_t)blocked.Start + blocked.Length};
    regions->clear();
    const int64_t T = newSize;
    if (oldSize == 0) {
        if (T > 0)
            regions->push_back(MatchRegion{0, 0, 0, newSize});
        return true;
    }
    int64_t scan = 0, len = 0, pos = 0;
    int64_t lastScan = 0, lastPos = 0, lastOffset = 0;
    int64_t nextReport = 0;
    try {
        while (scan < T) {
            int64_t oldScore = 0, scsc;
            for (scsc = scan += len; scan < T; scan++) {
                len = s.Longest(scan, &pos);
                for (; scsc < scan + len; scsc++)
                    if (s.Equal(scsc + lastOffset, scsc))
                        oldScore++;
                if ((len == oldScore && len != 0) || len > oldScore + SwitchMargin)
                    break;
                if (s.Equal(scan + lastOffset, scan))
                    oldScore--;
            }
            if (len == oldScore && scan != T)
                continue;

            /* Forwards from the previous alignment. */
            int64_t lenF = 0;
            for (int64_t i = 0, eq = 0, best = 0; lastScan + i < scan &&
                 lastPos + i < s.OldSize && !s.Blocked(lastPos + i);) {
                if (s.Equal(lastPos + i, lastScan + i))
                    eq++;
                i++;
                if (eq * 2 - i > best) {
                    best = eq * 2 - i;
                    lenF = i;
                }
            }
            /* Backwards from the new match. */
            int64_t lenB = 0;
            if (scan < T) {
                for (int64_t i = 1, eq = 0, best = 0; scan >= lastScan + i && pos >= i; i++) {
                    if (s.Blocked(pos - i))
                        break;
                    if (s.Equal(pos - i, scan - i))
                        eq++;
                    if (eq * 2 - i > best) {
                        best = eq * 2 - i;
                        lenB = i;
                    }
                }
            }
            /* Both claim the same bytes: split where the forward side
             * stops winning. */
            if (lastScan + lenF > scan - lenB) {
                int64_t overlap = lastScan + lenF - (scan - lenB);
                int64_t score = 0, bestScore = 0, keep = 0;
                for (int64_t i = 0; i < overlap; i++) {
                    int64_t n = lastScan + lenF - overlap + i;
                    if (s.Equal(lastPos + lenF - overlap + i, n))
                        score++;
                    if (s.Equal(pos - lenB + i, scan - lenB + i))
                        score--;
                    if (score > bestScore) {
                        bestScore = score;
                        keep = i + 1;
                    }
                }
                lenF += keep - overlap;
                lenB -= keep;
            }
            regions->push_back(MatchRegion{(uint32_t)lastScan, (uint32_t)lastPos, (uint32_t)lenF,
                                           (uint32_t)(scan - lenB - lastScan - lenF)});
            lastScan = scan - lenB;
            lastPos = pos - lenB;
            lastOffset = pos - scan;
            if (progress && scan >= nextReport) {
                progress((uint64_t)scan, (uint64_t)T, ctx);
                nextReport = scan + (T / 100 + 1);
            }
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (progress)
        progress((uint64_t)T, (uint64_t)T, ctx);
    return true;
}
