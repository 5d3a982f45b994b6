/*
 * Differ.cpp -- one variant's commands from two versions (Differ.h).
 *
 * The planner turns the scan's regions into commands under a pair of
 * settings:
 *
 *   MinCopy  an equal run inside a region gets a copy of its own only
 *            from this length on; shorter runs stay inside the delta
 *            insert around them as zero bytes, which deflate all but
 *            erases, while a copy costs two numbers that hardly compress.
 *   Tail     the tail length every copy carries: the bytes right after a
 *            copy, added to the old bytes that follow the copied block.
 *            A tail is a delta insert without a command number, so short
 *            changes after a copy (an address in machine code) cost only
 *            their data byte.  One tail length holds for the variant, so
 *            the group length is the largest: the length is stored once
 *            per 65535 copies.
 *
 * The decoder's registers decide what a delta can be taken against: an
 * insert reads the old bytes after the last copy and its tail, and every
 * insert after the first reads the same place again.  So a delta insert
 * is used only as the first insert after a copy and only when the copy
 * left it lined up with the old bytes it belongs to; anything else is
 * stored raw.
 *
 * Which settings win is measured: each candidate plan is encoded and its
 * streams deflated, the smallest is kept.  For large files the
 * candidates are compared on a sample: a few windows spread over new.
 */
#include "Differ.h"

#include <algorithm>
#include <new>

#include "MatchScan.h"
#include "ShippingDeflate.h"
#include "SuffixArray.h"

/* One tail length for the variant: stored again only every this many
 * copies (the largest group length the descriptor holds). */
enum { OneGroup = 65535 };
/* Where the plan is not lined up with the region (at its start, after a
 * delta insert), the bytes up to the next copy can only be stored raw: a
 * copy of even one equal byte pays, because it lines the decoder up so
 * the bytes after it become a delta insert (about 1.5% of the payload on
 * library updates against stopping only at runs of four). */
enum { MinCopyAfterRaw = 1 };
/* Candidates are compared on regions covering about this much of new,
 * in this many windows. */
enum { SampleBytes = 128 << 10 };
enum { SampleWindows = 4 };

/* libdeflate level for comparing plans: the first of the near-optimal
 * levels that the shipping level 12 belongs to (a lazy level ranks plans
 * differently: long zero runs are where they part).  On the benchmark's
 * pairs it picks what level 12 picks, or better, in under half the time. */
enum { CostLevel = 10 };
/* Level for comparing two whole-file plans (with and without copies from
 * the output): the shipping level on a whole file takes longer than the
 * rest of the diff, and on the benchmark's pairs level 6 picks the same
 * plan as level 12 (or the better one) in a quarter of the time. */
enum { JudgeLevel = 6 };
/* Streams are deflated for a judgement this many bytes at a time, each
 * piece on its own: a whole file's streams in one piece would hold a copy
 * of them and an output as large beside the plans (4 MB on a 2.7 MB
 * program), and a window that restarts every 512 KiB costs the plans
 * compared alike.  A sample's plans fit one piece. */
enum { DeflatePiece = 512 << 10 };
/* The output is scanned for matches only when old leaves at least one
 * byte in this many of new without a counterpart. */
enum { OutputShareDen = 32 };
/* A new version at least this many times the old one is a major release:
 * most of it is new content, whose repeats only the output can copy, so
 * the plan with copies from the output is made alone, without first
 * scanning and planning from old alone to compare (on a 2.7 MB program
 * three times its old version that was a third of the maker's time, and
 * the output plan won by 10%). */
enum { MajorRelease = 2 };

static const uint32_t MinCopyChoices[] = {256, 1024, 4096};
static const uint8_t TailChoices[] = {0, 2};

namespace {

struct PlanSettings {
    uint32_t MinCopy;
    uint8_t Tail;
};

struct Planner {
    const uint8_t *Old;       /* the decoder's virtual source: old, */
    const uint8_t *Output;    /* then the output it writes (all of new) */
    const pw::Bytes &New;
    int64_t OldSize, NewEnd;
    int64_t BlockStart, BlockEnd;
    PlanSettings Set;
    std::vector<pw::Command> *Out;

    int64_t Cursor = 0;       /* bytes of new the commands produce so far */
    int64_t LastEnd = 0;      /* CopyStart + CopyLength in the decoder */
    bool FreshCopy = false;   /* no insert since the last copy */
    bool UsesOutput = false;  /* some copy reads the output */

    /* Virtual [o, o + n) may be read: old bytes that exist and are not
     * blocked, or output bytes (the scan keeps an output region far enough
     * behind the bytes it produces that they are written by then). */
    bool Readable(int64_t o, int64_t n) const
    {
        if (o >= OldSize)
            return n >= 0 && o + n <= OldSize + NewEnd;
        if (o < 0 || n < 0 || o + n > OldSize)
            return false;
        return BlockEnd <= BlockStart || o + n <= BlockStart || o >= BlockEnd;
    }

    bool Equal(int64_t o, int64_t n) const
    {
        if (n >= NewEnd || !Readable(o, 1))
            return false;
        return (o < OldSize ? Old[o] : Output[o - OldSize]) == New[(size_t)n];
    }

    int64_t RunLength(int64_t o, int64_t n, int64_t limit) const
    {
        int64_t k = 0;
        while (k < limit && Equal(o + k, n + k))
            k++;
        return k;
    }

    /* The longest copy of at most c bytes at old o whose tail is still
     * readable and whose output stays inside new. */
    int64_t FitCopy(int64_t o, int64_t c) const
    {
        c = std::min(c, NewEnd - Cursor - Set.Tail);
        if (o < OldSize) {
            c = std::min(c, OldSize - o - Set.Tail);
            if (BlockEnd > BlockStart && o < BlockStart)
                c = std::min(c, BlockStart - o - Set.Tail);
        }
        return c >= 1 && Readable(o, c + Set.Tail) ? c : 0;
    }

    void Copy(int64_t o, int64_t c)
    {
        Out->push_back(pw::Copy(o - LastEnd, (uint32_t)c, Set.Tail));
        LastEnd = o + c;
        Cursor += c + Set.Tail;
        FreshCopy = true;
        UsesOutput = UsesOutput || o >= OldSize;
    }

    /* new[Cursor, end) as one insert: a delta against the virtual source
     * from oldAt when the decoder will read exactly there, stored
     * otherwise. */
    void Fill(int64_t end, int64_t oldAt)
    {
        int64_t n = std::min(end, NewEnd) - Cursor;
        if (n <= 0)
            return;
        bool delta = oldAt >= 0 && FreshCopy && LastEnd + Set.Tail == oldAt &&
                     Readable(oldAt, n);
        Out->push_back(pw::Insert((uint32_t)n, !delta));
        Cursor += n;
        FreshCopy = false;
    }

    bool LinedUp(int64_t o) const { return FreshCopy && LastEnd + Set.Tail == o; }

    void Region(const MatchRegion &r)
    {
        const int64_t a = r.NewStart, o = r.OldStart, L = r.Length;
        for (int64_t i = std::max<int64_t>(0, Cursor - a); i < L; i = Cursor - a) {
            int64_t need = LinedUp(o + i) ? (int64_t)Set.MinCopy : (int64_t)MinCopyAfterRaw;
            int64_t run = RunLength(o + i, a + i, L - i);
            if (run >= need) {
                int64_t c = run;
                if (i + run >= L && Set.Tail > 0 && run > Set.Tail)
                    c = run - Set.Tail;   /* the tail covers equal bytes */
                c = FitCopy(o + i, c);
                if (c > 0) {
                    Copy(o + i, c);
                    continue;
                }
            }
            /* A zone up to the next run worth a copy. */
            int64_t j = i + std::max<int64_t>(run, 1);
            while (j < L) {
                int64_t k = RunLength(o + j, a + j, L - j);
                if (k >= need)
                    break;
                j += std::max<int64_t>(k, 1);
            }
            Fill(a + j, o + i);
        }
        Fill((int64_t)r.NewStart + r.Length + r.ExtraLength, -1);
    }
};

/* What every plan is made from. */
struct Versions {
    const pw::Bytes &Old;
    const pw::Bytes &New;     /* also the output, as the decoder reads it back */
    pw::Range Blocked;
};

struct PlanOutcome {
    std::vector<pw::Command> Commands;
    bool UsesOutput;
};

/* The commands for regions[0, regionCount), which produce new (or the
 * sample of it) up to newer.size(). */
PlanOutcome Plan(const Versions &v, const pw::Bytes &newer,
                 const std::vector<MatchRegion> &regions, size_t regionCount, PlanSettings set)
{
    PlanOutcome out;
    int64_t newEnd = (int64_t)newer.size();
    Planner p{v.Old.data(), v.New.data(), newer, (int64_t)v.Old.size(), newEnd, v.Blocked.Start,
              (int64_t)v.Blocked.Start + v.Blocked.Length, set, &out.Commands};
    for (size_t k = 0; k < regionCount; k++)
        p.Region(regions[k]);
    p.Fill(newEnd, -1);
    out.UsesOutput = p.UsesOutput;
    return out;
}

/* Copies from the output need offsets as wide as old and new together;
 * otherwise the narrower range keeps numbers near the size limits one
 * byte shorter. */
pw::VariantSettings SettingsFor(uint64_t newSize, bool usesOutput)
{
    pw::VariantSettings v;
    v.GroupLength = OneGroup;
    v.Flags = usesOutput ? pw::RangeIncludesOutput : 0;
    v.ChunkLength = 255;
    v.ExpectedSize = newSize;
    return v;
}

}  /* namespace */

uint64_t DeflatedSize(const pw::Bytes *parts, int count, int level)
{
    pw::Bytes piece, out;
    uint64_t total = 0;
    int i = 0;
    size_t at = 0;   /* in parts[i] */
    do {
        piece.clear();
        for (; i < count && piece.size() < DeflatePiece; at = 0, i++) {
            size_t take = std::min(parts[i].size() - at, (size_t)DeflatePiece - piece.size());
            piece.insert(piece.end(), parts[i].begin() + at, parts[i].begin() + at + take);
            at += take;
            if (at < parts[i].size())
                break;   /* the piece is full */
        }
        if (!DeflateAtLevel(piece.data(), piece.size(), level, &out))
            return UINT64_MAX;
        total += out.size();
    } while (i < count);
    return total;
}

/* Deflated size of the plan under 'set' over regions[0, count), which
 * produce the sample (new, or its first part). */
static uint64_t PlanCost(const Versions &v, const pw::Bytes &sample,
                         const std::vector<MatchRegion> &regions, size_t count,
                         PlanSettings set)
{
    PlanOutcome plan = Plan(v, sample, regions, count, set);
    pw::Encoding e = pw::EncodeVariant(v.Old, sample, plan.Commands,
                                       SettingsFor(sample.size(), plan.UsesOutput));
    return e.Decodable ? DeflatedSize(e.Streams, 5, CostLevel) : UINT64_MAX;
}

/* The regions over new[from, to), cut to it and moved to start at 'at'
 * (where the window lies in the sample). */
static void CutWindow(const std::vector<MatchRegion> &regions, uint64_t from, uint64_t to,
                      uint64_t at, std::vector<MatchRegion> *part)
{
    for (MatchRegion r : regions) {
        uint64_t start = r.NewStart, end = start + r.Length + r.ExtraLength;
        if (end <= from || start >= to)
            continue;
        if (start < from) {
            uint64_t cut = from - start;
            if (cut <= r.Length) {
                r.OldStart += (uint32_t)cut;
                r.Length -= (uint32_t)cut;
            } else {
                r.ExtraLength -= (uint32_t)(cut - r.Length);
                r.Length = 0;
            }
            start = from;
        }
        uint64_t room = to - start;
        if (r.Length > room)
            r.Length = (uint32_t)room;
        if ((uint64_t)r.Length + r.ExtraLength > room)
            r.ExtraLength = (uint32_t)(room - r.Length);
        r.NewStart = (uint32_t)(start - from + at);
        part->push_back(r);
    }
}

static PlanSettings ChooseSettings(const Versions &v, const std::vector<MatchRegion> &regions)
{
    const pw::Bytes &newer = v.New;
    std::vector<MatchRegion> part;
    pw::Bytes sampleStore;
    const pw::Bytes *sample = &newer;
    if (newer.size() <= SampleBytes) {
        part = regions;
    } else {
        /* Windows spread over new: the head of a file alone (an
         * executable's headers and symbol tables) misleads about the
         * code that makes up most of it. */
        const uint64_t w = SampleBytes / SampleWindows;
        for (int k = 0; k < SampleWindows; k++) {
            uint64_t from = (newer.size() - w) * (2 * k + 1) / (2 * SampleWindows);
            CutWindow(regions, from, from + w, sampleStore.size(), &part);
            sampleStore.insert(sampleStore.end(), newer.begin() + (size_t)from,
                               newer.begin() + (size_t)(from + w));
        }
        sample = &sampleStore;
    }
    size_t count = part.size();
    PlanSettings best{MinCopyChoices[0], 0};
    uint64_t bestCost = UINT64_MAX;
    /* Copy threshold first without tails, then the tail under it. */
    for (uint32_t m : MinCopyChoices) {
        uint64_t c = PlanCost(v, *sample, part, count, PlanSettings{m, 0});
        if (c < bestCost) {
            bestCost = c;
            best = PlanSettings{m, 0};
        }
    }
    uint32_t minCopy = best.MinCopy;
    for (uint8_t t : TailChoices) {
        if (t == 0)
            continue;
        uint64_t c = PlanCost(v, *sample, part, count, PlanSettings{minCopy, t});
        if (c < bestCost) {
            bestCost = c;
            best = PlanSettings{minCopy, t};
        }
    }
    return best;
}

/* A plan over all of new, encoded.  Its commands (80 bytes each, more
 * than the streams they make) are kept only when asked for. */
static DiffResult Finish(const Versions &v, PlanOutcome plan, bool keepCommands)
{
    DiffResult r;
    /* Grown by doubling, the list can hold half again as many commands
     * as it has (2 MB on a 2.7 MB program) through the encoding, which is
     * the differ's largest moment now. */
    plan.Commands.shrink_to_fit();
    r.Settings = SettingsFor(v.New.size(), plan.UsesOutput);
    r.Encoding = pw::EncodeVariant(v.Old, v.New, plan.Commands, r.Settings);
    if (keepCommands)
        r.Commands = std::move(plan.Commands);
    /* The decoder's output served the check alone: as large as new, it
     * would otherwise stay alive beside the other plan's. */
    pw::Bytes().swap(r.Encoding.Output);
    for (pw::Bytes &stream : r.Encoding.Streams)
        stream.shrink_to_fit();   /* grown by doubling */
    return r;
}

/* The output's positions fit the index: virtual positions are 32-bit. */
static bool OutputFits(uint64_t oldSize, uint64_t newSize)
{
    return oldSize + newSize <= (uint64_t)INT32_MAX;
}

/* Whether scanning again with matches from the output may pay: old
 * leaves enough of new without a counterpart (a small update has little
 * new code to repeat; indexing and scanning again cost as much as the
 * rest of the diff), and the output's positions fit the index. */
static bool OutputMayPay(const std::vector<MatchRegion> &fromOld, uint64_t oldSize,
                         uint64_t newSize)
{
    if (!OutputFits(oldSize, newSize))
        return false;
    uint64_t extra = 0;
    for (const MatchRegion &r : fromOld)
        extra += r.ExtraLength;
    return extra * OutputShareDen >= newSize;
}

/* Scans new against the index *sa into *regions. */
static bool Scan(const pw::Bytes &older, const pw::Bytes &newer, const std::vector<int32_t> &sa,
                 BlockedRange blocked, bool fromOutput, DiffProgress progress, void *progressCtx,
                 std::vector<MatchRegion> *regions, std::string *error)
{
    if (!ScanMatches(older.data(), newer.data(), (uint32_t)older.size(), (uint32_t)newer.size(),
                     sa, blocked, fromOutput, progress, progressCtx, regions)) {
        *error = "out of memory while matching";
        return false;
    }
    return true;
}

/* The regions from old alone (*fromOld) and from the output too
 * (*fromOutput), each left empty where that scan is not run. */
static bool FindRegions(const pw::Bytes &older, const pw::Bytes &newer, BlockedRange blocked,
                        DiffProgress progress, void *progressCtx,
                        std::vector<MatchRegion> *fromOld, std::vector<MatchRegion> *fromOutput,
                        std::string *error)
{
    const bool fits = OutputFits(older.size(), newer.size());
    const bool major = fits && newer.size() >= MajorRelease * (uint64_t)older.size();
    /* Old's array keeps room for the output's index to grow into, so that
     * it grows without a second copy; the room is only touched if the
     * output is scanned. */
    std::vector<int32_t> sa;
    size_t room = fits ? older.size() + newer.size() / OutputSampleStep + 1 : 0;
    if (!BuildSuffixArray(older.data(), (uint32_t)older.size(), &sa, room)) {
        *error = "out of memory while indexing the old version";
        return false;
    }
    if (!major) {
        if (!Scan(older, newer, sa, blocked, false, progress, progressCtx, fromOld, error))
            return false;
        if (!OutputMayPay(*fromOld, older.size(), newer.size()))
            return true;
        progress = nullptr;   /* reported once */
    }
    if (!AddOutputSuffixes(older.data(), (uint32_t)older.size(), newer.data(),
                           (uint32_t)newer.size(), OutputSampleStep, &sa)) {
        *error = "out of memory while indexing the new version";
        return false;
    }
    return Scan(older, newer, sa, blocked, true, progress, progressCtx, fromOutput, error);
}

bool DiffVersions(const pw::Bytes &older, const pw::Bytes &newer, pw::Range oldBlocked,
                  DiffProgress progress, void *progressCtx, DiffResult *result,
                  std::string *error, bool keepCommands)
{
    if (older.size() > UINT32_MAX || newer.size() > UINT32_MAX) {
        *error = "file too large";
        return false;
    }
    try {
        std::vector<MatchRegion> regions[2];   /* from old only; from the output too */
        if (!FindRegions(older, newer, BlockedRange{oldBlocked.Start, oldBlocked.Length},
                         progress, progressCtx, &regions[0], &regions[1], error))
            return false;
        Versions v{older, newer, oldBlocked};
        /* A major release scans the output alone: its plan is the only one. */
        const std::vector<MatchRegion> &first = regions[0].empty() ? regions[1] : regions[0];
        PlanSettings set = ChooseSettings(v, first);
        *result = Finish(v, Plan(v, v.New, first, first.size(), set), keepCommands);
        if (!regions[0].empty() && !regions[1].empty()) {
            /* Judged and dropped before the other plan is made, so that
             * the two plans and their encodings are never all alive at
             * once; made again in the rarer case that it wins.  The other
             * plan's regions go as soon as it is made. */
            uint64_t fromOld = DeflatedSize(result->Encoding.Streams, 5, JudgeLevel);
            *result = DiffResult();
            PlanOutcome plan = Plan(v, v.New, regions[1], regions[1].size(), set);
            std::vector<MatchRegion>().swap(regions[1]);
            *result = Finish(v, std::move(plan), keepCommands);
            if (!result->Encoding.Decodable ||
                DeflatedSize(result->Encoding.Streams, 5, JudgeLevel) >= fromOld) {
                *result = DiffResult();
                *result = Finish(v, Plan(v, v.New, regions[0], regions[0].size(), set),
                                 keepCommands);
            }
        }
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
    if (!result->Encoding.MatchesTarget) {
        *error = "the difference does not reproduce the new version (" +
                 (result->Encoding.Decodable ? std::string("wrong bytes")
                                             : result->Encoding.Problem) + ")";
        return false;
    }
    return true;
}
