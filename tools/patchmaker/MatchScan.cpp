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
 *
 * The search starts inside the sorted slots whose suffixes begin with
 * new's next two bytes (a table of 65536 bucket starts, counted from the
 * indexed suffixes): the same slots as a search over the whole array,
 * some sixteen halvings sooner.  A scan of the output searches an index
 * of old's suffixes and of new's at every OutputSampleStep-th position
 * (SuffixArray.cpp), each suffix ending where its own file ends: a
 * repeat in new is found up to that many bytes late and that much
 * shorter, and the backward extension from the match gives those bytes
 * back to the region.
 */
#include "MatchScan.h"

#include <string.h>
#include <algorithm>
#include <new>

#include "SuffixArray.h"

/* A match must beat the current alignment by this many bytes before the
 * scan switches to it: fewer would be paid back by the copy's cost. */
enum { SwitchMargin = 8 };
/* An alignment in the output costs more to enter and to leave (the
 * offsets across old and the output are three-byte numbers), so an
 * output match must win by more; but not by much: on major releases 12
 * bytes beat 32 by 1 to 2% (8 loses again: short output matches break
 * the old alignments up). */
enum { OutputSwitchMargin = 12 };
/* Suffixes passed over, on each side of the searched one, that start in
 * the output not written yet (or too close behind); a run of repeats
 * longer than this in new costs a match, never a wrong one. */
enum { MaxSkippedSuffixes = 16 };

/* Suffixes looked at, on each side of the search's place, for one that
 * matches as far as the best match found and lies nearer the current
 * alignment (new code and tables repeat: the first of equal matches is
 * often the wrong copy). */
enum { TiedCandidates = 32 };

namespace {

/* The sorted slot of each of new's sampled suffixes in the index of the
 * output, for a window of them at a time: Slot[q / OutputSampleStep -
 * First] for the sampled q.  The scan asks for positions in rising order,
 * so when it passes the window's end one more pass over the index fills
 * the next window.  A search for a sampled position then starts at its
 * own slot: a step or two instead of the halving's random reads of the
 * index and the text, which are most of the scan's time.  A window of
 * this many samples takes 512 KiB.  Slot is empty when the index is
 * old's alone (or when the memory for it could not be had): the halving
 * does the work. */
enum { SlotWindowSamples = 1 << 17 };

struct SlotWindow {
    std::vector<uint32_t> Slot;
    int64_t First = 0, Count = 0;   /* in samples */
};

void StartSlots(const std::vector<int32_t> &sa, uint32_t oldSize, SlotWindow *w)
{
    const size_t samples = sa.size() - oldSize;
    if (samples == 0)
        return;
    try {
        w->Slot.resize(std::min<size_t>(samples, SlotWindowSamples));
    } catch (const std::bad_alloc &) {
        return;
    }
}

/* Fills the window that starts at sample 'first'. */
void FillSlots(const std::vector<int32_t> &sa, uint32_t oldSize, int64_t first, SlotWindow *w)
{
    w->First = first;
    w->Count = std::min<int64_t>((int64_t)w->Slot.size(), (int64_t)(sa.size() - oldSize) - first);
    uint32_t *slot = w->Slot.data();
    for (size_t i = 0; i < sa.size(); i++) {
        uint32_t p = (uint32_t)sa[i];
        if (p < oldSize)
            continue;
        uint32_t k = (p - oldSize) / OutputSampleStep - (uint32_t)first;
        if (k < (uint32_t)w->Count)
            slot[k] = (uint32_t)i;
    }
}

void CountBuckets(const uint8_t *old, uint32_t oldSize, const uint8_t *newer, uint32_t newSize,
                  bool outputIndexed, BucketTable *bucket)
{
    bucket->assign(BucketKeys + 1, 0);
    CountSuffixes(old, oldSize, 1, bucket);
    if (outputIndexed)
        CountSuffixes(newer, newSize, OutputSampleStep, bucket);
    StartBuckets(bucket);
}

struct Scan {
    const uint8_t *Old;
    int64_t OldSize;
    const uint8_t *New;        /* also the output, from virtual OldSize on */
    int64_t NewSize;
    const std::vector<int32_t> &Sa;
    const BucketTable &Bucket;
    SlotWindow *Slots;         /* filled as the scan moves on */
    int64_t BlockStart, BlockEnd;
    bool FromOutput;           /* matches may come from the output */
    int64_t End;                      /* new is scanned up to here */

    bool Blocked(int64_t p) const { return p >= BlockStart && p < BlockEnd; }

    /* The bytes from virtual position p on, and how many there are: an
     * old suffix ends where old does. */
    const uint8_t *At(int64_t p) const { return p < OldSize ? Old + p : New + (p - OldSize); }
    int64_t SuffixLength(int64_t p) const
    {
        return p < OldSize ? OldSize - p : OldSize + NewSize - p;
    }

    /* Virtual position p may be read by an alignment of the given kind:
     * old bytes that are not blocked, or output bytes. */
    bool Inside(int64_t p, bool inOutput) const
    {
        if (inOutput)
            return p >= OldSize && p < OldSize + NewSize;
        return p >= 0 && p < OldSize && !Blocked(p);
    }

    /* Virtual byte p may stand for new[n] and is equal to it. */
    bool Equal(int64_t p, int64_t n, bool inOutput) const
    {
        return Inside(p, inOutput) && *At(p) == New[n];
    }

    /* A match for new[n..] may start at virtual p, which lies in the
     * given kind of source. */
    bool Usable(int64_t p, int64_t n, bool inOutput) const
    {
        if (inOutput)
            return p >= OldSize && p - OldSize + MinOutputDistance <= n;
        return p < OldSize && !Blocked(p);
    }

    /* Equal bytes from virtual p on against new[n..]; a match in old
     * stops at old's end and before a blocked byte (an output match may
     * run into the bytes it produces: the decoder copies those in order). */
    int64_t CommonLength(int64_t p, int64_t n, int64_t cap = INT64_MAX) const
    {
        int64_t limit = std::min(End - n, cap);
        if (p < OldSize) {
            limit = std::min(limit, OldSize - p);
            if (BlockEnd > BlockStart && p < BlockStart)
                limit = std::min(limit, BlockStart - p);
        }
        return EqualPrefix(At(p), New + n, limit);
    }

    /* The kinds of match the scan takes: old only, or old and output. */
    int Kinds() const { return FromOutput && (int64_t)Sa.size() > OldSize ? 2 : 1; }

    /* The nearest usable suffix of each kind from sorted slot i on,
     * walking by step: found[0] in old, found[1] in the output; -1 where
     * none is near.  One walk serves both kinds: a kind gives up after
     * as many slots as the walk allows, whichever kind they hold. */
    void NearestUsable(int64_t i, int step, int64_t n, int64_t found[2]) const
    {
        const int32_t *sa = Sa.data();
        const int64_t end = step < 0 ? std::max<int64_t>(i - MaxSkippedSuffixes - 1, -1)
                                     : std::min<int64_t>(i + MaxSkippedSuffixes + 1, (int64_t)Sa.size());
        const bool outputToo = Kinds() == 2;
        found[0] = found[1] = -1;
        for (; i != end; i += step) {
            int64_t p = sa[i];
            if (p < OldSize) {
                if (found[0] < 0 && !Blocked(p)) {
                    found[0] = p;
                    if (!outputToo || found[1] >= 0)
                        return;
                }
            } else if (outputToo && found[1] < 0 && Usable(p, n, true)) {
                found[1] = p;
                if (found[0] >= 0)
                    return;
            }
        }
    }

    /* Of two starts for a match, the one nearer the virtual position the
     * current alignment reads (near): its copy offset is the smaller
     * number, and what follows the match is likelier to line up there
     * too. */
    static bool Nearer(int64_t p, int64_t than, int64_t near)
    {
        return than < 0 || std::llabs(p - near) < std::llabs(than - near);
    }

    /* Among the usable suffixes beside sorted slots lo and hi that match
     * new[n..] for best bytes too, the start nearest near, into *pos.
     * Suffixes sorted further away share less with new[n..], so a side
     * is walked only while they match as far. */
    void NearestOfEqual(int64_t lo, int64_t hi, int64_t n, bool inOutput, int64_t best,
                        int64_t near, int64_t *pos) const
    {
        const int64_t total = (int64_t)Sa.size();
        for (int step = -1; step <= 1; step += 2) {
            int64_t i = step < 0 ? lo : hi;
            for (int seen = 0; i >= 0 && i < total && seen < TiedCandidates; i += step, seen++) {
                int64_t p = Sa[(size_t)i];
                if (!Usable(p, n, inOutput))
                    continue;
                if (CommonLength(p, n, best) < best)
                    break;
                if (Nearer(p, *pos, near))
                    *pos = p;
            }
        }
    }

    /* The longer match of new[n..] from the usable suffixes of one kind
     * nearest below and above its place among the sorted slots (-1:
     * none), the nearer to near of two equals; its start in *pos (-1:
     * none). */
    int64_t LongestOfKind(int64_t below, int64_t above, int64_t n, int64_t near,
                          int64_t *pos) const
    {
        int64_t best = -1;
        *pos = -1;
        const int64_t found[2] = {below, above};
        for (int64_t p : found) {
            int64_t k = p < 0 ? -1 : CommonLength(p, n);
            if (k > best || (k == best && Nearer(p, *pos, near))) {
                best = k;
                *pos = p;
            }
        }
        return best;
    }

    /* Suffix o sorts below new[n..] by their first OrderedBytes bytes at
     * most (a suffix that is a shorter prefix of it sorts below), the
     * first 'known' of them being equal already; *common: how many of
     * those bytes the two share.  Sorted slots that sort below new[n..]
     * come first, then the others. */
    bool SortsBelow(int64_t o, int64_t n, int64_t known, int64_t *common) const
    {
        return CompareOrdered(At(o), SuffixLength(o), New + n, NewSize - n, known, common) < 0;
    }

    /* Halves the slots between *lo and *hi down to two neighbours.  Every
     * suffix sorted between two others shares with new[n..] at least as
     * many bytes as the fewer of theirs, so a comparison starts past
     * those: in a run of repeats most of the 256 bytes would otherwise
     * be compared again at every step. */
    void Narrow(int64_t n, int64_t *lo, int64_t *hi) const
    {
        int64_t commonLo = 0, commonHi = 0;   /* 0: not known yet */
        while (*hi - *lo > 1) {
            int64_t mid = *lo + (*hi - *lo) / 2, common;
            if (SortsBelow(Sa[(size_t)mid], n, std::min(commonLo, commonHi), &common)) {
                *lo = mid;
                commonLo = common;
            } else {
                *hi = mid;
                commonHi = common;
            }
        }
    }

    /* The two neighbouring slots the search for new[n..] ends between,
     * by halving from inside its bucket: every slot before the bucket
     * sorts below new[n..], every slot after it does not, so the halving
     * ends where it would from the whole array (the last slot that sorts
     * below and the next; at the array's ends, the end slot and its
     * neighbour). */
    void Halve(int64_t n, int64_t *lo, int64_t *hi) const
    {
        const int64_t total = (int64_t)Sa.size();
        *lo = 0;
        *hi = total - 1;
        if (NewSize - n >= 2 && total >= 2) {
            uint32_t key = (uint32_t)New[n] << 8 | New[n + 1];
            *lo = std::min<int64_t>(std::max<int64_t>(0, (int64_t)Bucket[key] - 1), total - 2);
            *hi = std::max<int64_t>(std::min<int64_t>(total - 1, Bucket[key + 1]), *lo + 1);
        }
        Narrow(n, lo, hi);
    }

    /* The same two slots for a sampled position, found from new[n..]'s
     * own slot: it does not sort below itself, and the slots before it
     * that do not either share its first OrderedBytes bytes, usually
     * none.  Steps back that double, then a halving between the last
     * two: a long run of repeats costs its logarithm. */
    void FromOwnSlot(int64_t n, int64_t *lo, int64_t *hi) const
    {
        const int64_t sample = n / OutputSampleStep;
        if (sample < Slots->First || sample >= Slots->First + Slots->Count)
            FillSlots(Sa, (uint32_t)OldSize, sample, Slots);
        *hi = Slots->Slot[(size_t)(sample - Slots->First)];   /* does not sort below */
        *lo = *hi - 1;
        int64_t common;
        for (int64_t step = 2; *lo >= 0 && !SortsBelow(Sa[(size_t)*lo], n, 0, &common);
             step *= 2) {
            *hi = *lo;
            *lo = *hi - step;
        }
        *lo = std::max<int64_t>(*lo, -1);   /* -1: before every slot */
        Narrow(n, lo, hi);
        if (*lo < 0) {   /* nothing sorts below: the first two slots */
            *lo = 0;
            *hi = 1;
        }
    }

    /* The longest match for new[n..] in what the decoder can read then;
     * its start in *pos, the sorted slots the search ended between in
     * *lo and *hi (for NearestOfEqual).  Among equal lengths the nearer
     * to near wins, old or output: a major release copies its new code
     * back and forth between the two, and the nearer start costs the
     * shorter offset. */
    int64_t Longest(int64_t n, int64_t near, int64_t *pos, int64_t *slotLo,
                    int64_t *slotHi) const
    {
        int64_t lo, hi;
        if (!Slots->Slot.empty() && n % OutputSampleStep == 0 && Sa.size() >= 2)
            FromOwnSlot(n, &lo, &hi);
        else
            Halve(n, &lo, &hi);
        *slotLo = lo;
        *slotHi = hi;
        int64_t below[2], above[2];
        NearestUsable(lo, -1, n, below);
        NearestUsable(hi, 1, n, above);
        int64_t inOld = LongestOfKind(below[0], above[0], n, near, pos);
        if (Kinds() == 2) {
            int64_t outPos, inOut = LongestOfKind(below[1], above[1], n, near, &outPos);
            if (inOut > std::max<int64_t>(inOld, 0) ||
                (inOut == inOld && inOut > 0 && Nearer(outPos, *pos, near))) {
                *pos = outPos;
                return inOut;
            }
        }
        if (inOld < 0) {
            *pos = 0;
            return 0;
        }
        return inOld;
    }
};

}  /* namespace */

/* Scan new[from, s.End) into regions, starting with the alignment at
 * virtual startPos (in old; -1: none). */
static void ScanStretch(const Scan &s, int64_t from, int64_t startPos, ScanProgress progress,
                        void *ctx, std::vector<MatchRegion> *regions)
{
    const int64_t T = s.End;
    int64_t scan = from, len = 0, pos = 0, slotLo = 0, slotHi = 0;
    int64_t lastScan = from, lastPos = startPos, lastOffset = startPos - from;
    bool lastInOutput = false;
    int64_t nextReport = 0;
    while (scan < T) {
        int64_t oldScore = 0, scsc;
        for (scsc = scan += len; scan < T; scan++) {
            len = s.Longest(scan, scan + lastOffset, &pos, &slotLo, &slotHi);
            for (; scsc < scan + len; scsc++)
                if (s.Equal(scsc + lastOffset, scsc, lastInOutput))
                    oldScore++;
            int64_t margin = pos >= s.OldSize ? (int64_t)OutputSwitchMargin : (int64_t)SwitchMargin;
            if ((len == oldScore && len != 0) || len > oldScore + margin)
                break;
            if (s.Equal(scan + lastOffset, scan, lastInOutput))
                oldScore--;
        }
        if (len == oldScore && scan != T)
            continue;
        const bool inOutput = pos >= s.OldSize;
        /* The switch is made: of the starts as long, the nearest (looked
         * for only now, as it costs a walk over the sorted suffixes). */
        if (scan < T && len > 0)
            s.NearestOfEqual(slotLo, slotHi, scan, inOutput, len, scan + lastOffset, &pos);

        /* Forwards from the previous alignment. */
        int64_t lenF = 0;
        for (int64_t i = 0, eq = 0, best = 0;
             lastScan + i < scan && s.Inside(lastPos + i, lastInOutput);) {
            if (s.Equal(lastPos + i, lastScan + i, lastInOutput))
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
            for (int64_t i = 1, eq = 0, best = 0;
                 scan >= lastScan + i && s.Inside(pos - i, inOutput); i++) {
                if (s.Equal(pos - i, scan - i, inOutput))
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
                if (s.Equal(lastPos + lenF - overlap + i, n, lastInOutput))
                    score++;
                if (s.Equal(pos - lenB + i, scan - lenB + i, inOutput))
                    score--;
                if (score > bestScore) {
                    bestScore = score;
                    keep = i + 1;
                }
            }
            lenF += keep - overlap;
            lenB -= keep;
        }
        regions->push_back(MatchRegion{(uint32_t)lastScan, (uint32_t)(lenF > 0 ? lastPos : 0), (uint32_t)lenF,
                                       (uint32_t)(scan - lenB - lastScan - lenF)});
        lastScan = scan - lenB;
        lastPos = pos - lenB;
        lastOffset = pos - scan;
        lastInOutput = inOutput;
        if (progress && scan >= nextReport) {
            progress((uint64_t)scan, (uint64_t)T, ctx);
            nextReport = scan + (T / 100 + 1);
        }
    }
    if (progress)
        progress((uint64_t)T, (uint64_t)T, ctx);
}

bool ScanMatches(const uint8_t *old, const uint8_t *newer, uint32_t oldSize, uint32_t newSize,
                 const std::vector<int32_t> &sa, BlockedRange blocked, bool fromOutput,
                 ScanProgress progress, void *ctx, std::vector<MatchRegion> *regions,
                 SearchPath path)
{
    regions->clear();
    if (sa.empty()) {
        if (newSize > 0)
            regions->push_back(MatchRegion{0, 0, 0, newSize});
        return true;
    }
    try {
        BucketTable bucket;
        CountBuckets(old, oldSize, newer, newSize, sa.size() > oldSize, &bucket);
        SlotWindow slots;
        if (fromOutput && path == SearchFastest)
            StartSlots(sa, oldSize, &slots);
        Scan s{old, oldSize, newer, newSize, sa, bucket, &slots, blocked.Start,
               (int64_t)blocked.Start + blocked.Length, fromOutput, newSize};
        ScanStretch(s, 0, 0, progress, ctx, regions);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
