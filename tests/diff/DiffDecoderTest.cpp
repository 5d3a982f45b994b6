/*
 * DiffDecoderTest.cpp -- the difference decoder on fixtures: hand-made
 * streams (independent of the payload writer), writer-made variants for
 * each number width, group/skip interplay, insert chunking, tails, copies
 * from the output, source verification, every failure with its exact
 * text, and a seeded round-trip property over random command lists.
 */
#include <stdint.h>
#include <errno.h>
#include <string.h>
#include <algorithm>
#include <random>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "DiffTestSupport.h"

using pw::Bytes;
using pw::Command;

static Bytes Text(const char *s) { return Bytes(s, s + strlen(s)); }

static Bytes RandomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

static std::string Opening(const std::string &what)
{
    return "Error, opening \"" + what + "\" for patching failed,\r\nthis file probably does not exist!";
}

/* ---- hand-assembled streams ------------------------------------------- */

TEST_F(DiffTest, HandMadeCopyTailInsert)
{
    /* Old "ABCDEFGHIJ"; copy 3 at 2 ("CDE"), tail of 2 added to "FG"
     * (+1 each: "GH"), insert "xy" raw.  NumberRange 10: one byte per
     * number and only the sign bit in stream 2. */
    Bytes s[5];
    s[0] = {3, 2, 2, 2};          /* n, d, tail length, |insert| */
    s[1] = {0x01};                /* insert chunk: raw */
    s[2] = {0x04};                /* signs: +, +, - */
    s[3] = Text("xy");
    s[4] = {1, 1};
    DecodeResult r = DecodeRaw(Text("ABCDEFGHIJ"), s, 1, 0, 4, 7);
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
    EXPECT_EQ(r.Output, Text("CDEGHxy"));
}

TEST_F(DiffTest, HandMadeInsertChunksAndDeltas)
{
    /* ChunkLength 2: an insert of 3 (2c - 1) is one chunk and takes one
     * bit; an insert of 4 (2c) is two chunks.  Inserts move no register,
     * so the delta chunk (the second of the second insert) adds source
     * bytes at 0 + 0 + 0 + done = 2 ("CD" + 1 = "DE"). */
    Bytes s[5];
    s[0] = {3, 4};
    s[1] = {0x03};                /* raw, raw, delta */
    s[2] = {0x03};                /* -, - */
    s[3] = {'a', 'b', 'c', 'd', 'e', 1, 1};
    DecodeResult r = DecodeRaw(Text("ABCDEFGH"), s, 1, 0, 2, 7);
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, Text("abcdeDE"));
}

TEST_F(DiffTest, HandMadeTwoByteNumbersAndNegativeZeroSkip)
{
    /* NumberRange 300 (> 255): each number has a second-byte flag in
     * stream 2 right after its sign.  Copy 258 bytes at 1 (two bytes:
     * 01 02), a "-0" skip, then copy 1 at d = -259 (back to 0). */
    Bytes old(300);
    for (size_t i = 0; i < old.size(); i++)
        old[i] = (uint8_t)(i * 7);
    Bytes s[5];
    /* n=258 d=1 tail=0 | -0 | n=1 d=-259 (2 bytes: 01 03) */
    s[0] = {0x01, 0x02, 0x01, 0x00, 0x00, 0x01, 0x01, 0x03};
    /* bits B: n(+,2) d(+,1) skip(-,1) n(+,1) d(-,2):
     * 0 1 | 0 0 | 1 0 | 0 0 | 1 1  -> 0b0000_0100_0010 ..., LSB first */
    int bits[] = {0, 1, 0, 0, 1, 0, 0, 0, 1, 1};
    s[2] = {0, 0};
    for (int i = 0; i < 10; i++)
        if (bits[i])
            s[2][i / 8] |= (uint8_t)(1 << (i % 8));
    DecodeResult r = DecodeRaw(old, s, 0, 0, 255, 259);
    ASSERT_FALSE(r.Raised) << r.Error;
    Bytes want(old.begin() + 1, old.begin() + 259);
    want.push_back(old[0]);
    EXPECT_EQ(r.Output, want);
}

TEST_F(DiffTest, HandMadeThreeByteNumberHasNoFourthFlag)
{
    /* NumberRange 65536: a third byte on a stream-1 flag, never a fourth
     * flag.  Copy n = 00 00 03 (three bytes), d = 2, tail 0, then an
     * insert of 1 whose raw bit is the next bit of stream 1: a decoder
     * that read a fourth-byte flag would take it for that flag. */
    Bytes s[5];
    s[0] = {0x00, 0x00, 0x03, 0x02, 0x00, 0x01};
    s[1] = {0x03};                /* third-byte flag, raw */
    s[2] = {0x12};                /* n: +,1  d: +,0  insert: -,0 */
    s[3] = Text("z");
    DecodeResult r = DecodeRaw(Text("ABCDEFGHIJ"), s, 1, 0, 255, 65536);
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, Text("CDEz"));
}

/* ---- number widths ---------------------------------------------------- */

struct RangeCase {
    const char *Name;
    uint64_t Expected;     /* expected output size given to the decoder */
    uint8_t Flags;
    int Width;             /* forced width of every number, 0 = shortest */
};

class NumberRangeTest : public DiffTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(NumberRangeTest, DecodesToTarget)
{
    const RangeCase &c = GetParam();
    std::mt19937 rng(7);
    Bytes old = RandomBytes(rng, 200);
    /* target: old[50..150) with changes, a block from the front, inserts */
    Bytes target(old.begin() + 50, old.begin() + 150);
    target[10] ^= 0x55;
    Bytes more = RandomBytes(rng, 40);
    target.insert(target.end(), more.begin(), more.end());
    target.insert(target.end(), old.begin(), old.begin() + 30);

    pw::VariantSettings st;
    st.Flags = c.Flags;
    st.ChunkLength = 16;
    if (c.Expected)
        st.ExpectedSize = c.Expected;
    std::vector<Command> cmds = {
        pw::Copy(50, 10), pw::InsertChunks(1, {false}), pw::Copy(1, 89, 0),
        pw::InsertChunks(40, {true, false, true}), pw::Copy(-150, 30)};
    for (auto &cmd : cmds) {
        cmd.Width = c.Width;
        cmd.OffsetWidth = c.Width;
    }
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, st, &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, NumberRangeTest,
    ::testing::Values(RangeCase{"OneByte", 0, 0, 0},
                      RangeCase{"TwoBytesByRangeIncludingOutput", 200, pw::RangeIncludesOutput, 0},
                      RangeCase{"TwoBytesForced", 65535, 0, 2},
                      RangeCase{"ThreeBytes", 65536, 0, 3},
                      RangeCase{"ThreeBytesShortValues", 16777215, 0, 0},
                      RangeCase{"FourBytes", 16777216, 0, 4},
                      RangeCase{"FourBytesMixed", 0x7FFFFFF0, pw::LiteralTails, 2},
                      RangeCase{"FourBytesByRangeIncludingOutput", 16777100,
                                pw::RangeIncludesOutput, 4}),
    [](const ::testing::TestParamInfo<RangeCase> &i) { return std::string(i.param.Name); });

TEST_F(DiffTest, FourByteValuesReachFarIntoALargeFile)
{
    /* Offsets above 2^24 need a real fourth byte. */
    std::mt19937 rng(11);
    Bytes old = RandomBytes(rng, (1 << 24) + 4096);
    Bytes target(old.begin() + 100, old.begin() + 1100);
    target.insert(target.end(), old.end() - 3000, old.end());
    target.insert(target.end(), old.begin() + 5, old.begin() + 50);
    std::vector<Command> cmds = {
        pw::Copy(100, 1000), pw::Copy((int64_t)old.size() - 3000 - 1100, 3000),
        pw::Copy(5 - (int64_t)old.size(), 45)};
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, pw::VariantSettings(), &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

/* ---- groups, skips and tails ----------------------------------------- */

struct GroupCase {
    const char *Name;
    uint16_t GroupLength;
    std::vector<bool> SkipAfter;   /* a skip after copy i */
    uint8_t Flags;
};

class GroupTest : public DiffTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupTest, TailLengthsFollowGroupCounter)
{
    const GroupCase &c = GetParam();
    std::mt19937 rng(3);
    Bytes old = RandomBytes(rng, 4000);
    Bytes target = RandomBytes(rng, 1);   /* filled by the copies below */
    target.clear();
    /* Eight copies of 100 bytes, 300 apart; every copy asks for a
     * different tail length, only those that read one get it. */
    std::vector<Command> cmds;
    for (int i = 0; i < 8; i++) {
        cmds.push_back(pw::Copy(i == 0 ? 0 : 200, 100, 3 + 5 * i));
        if (i < (int)c.SkipAfter.size() && c.SkipAfter[i])
            cmds.push_back(pw::Skip(i % 2 == 1));
    }
    pw::VariantSettings st;
    st.GroupLength = c.GroupLength;
    st.Flags = c.Flags;
    /* First pass finds what the copies produce; the tails then carry
     * fresh random bytes. */
    pw::Encoding probe = pw::EncodeVariant(old, target, cmds, st);
    ASSERT_TRUE(probe.Decodable) << probe.Problem;
    target = probe.Output;
    for (size_t i = 0; i < target.size(); i += 7)
        target[i] = (uint8_t)rng();
    pw::Encoding enc = pw::EncodeVariant(old, target, cmds, st);
    /* Copies are not steerable; rebuild the target from the encoding
     * and check the decoder reproduces it exactly. */
    target = enc.Output;
    DecodeResult r = Decode(old, target, cmds, st, &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupTest,
    ::testing::Values(GroupCase{"EveryCopy", 1, {}, 0},
                      GroupCase{"ThreePerGroup", 3, {}, 0},
                      GroupCase{"SkipAfterFirstOfThree", 3, {true}, 0},
                      GroupCase{"SkipsEverywhere", 2, {true, true, false, true, true}, 0},
                      GroupCase{"GroupLengthZeroReadsOnce", 0, {}, 0},
                      GroupCase{"SkipAtZeroNeverReadsAgain", 1, {true, false, true}, 0},
                      GroupCase{"LiteralTails", 2, {false, true}, pw::LiteralTails}),
    [](const ::testing::TestParamInfo<GroupCase> &i) { return std::string(i.param.Name); });

TEST_F(DiffTest, SkipMovesTheNextTailLengthForward)
{
    /* GroupLength 3 and a skip after copy 1: copy 3 reads the next tail
     * length, not copy 4.  Hand-made so the writer's own group logic
     * is not what is checked.  Old "0123456789"; every copy takes one
     * byte at d = 0 (consecutive). */
    Bytes s[5];
    /* copy1: n=1 d=0 tail=1 | skip | copy2: 1 0 | copy3: 1 0 tail=0 | copy4: 1 0 */
    s[0] = {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0};
    s[2] = {0x00, 0x00};          /* all signs + */
    s[4] = {'A', 'B'};            /* tails after copy 1 and copy 2 */
    DecodeResult r = DecodeRaw(Text("0123456789"), s, 3, pw::LiteralTails, 255, 10);
    ASSERT_FALSE(r.Raised) << r.Error;
    /* copy1 "0" + tail "A", copy2 "1" + tail "B", copy3 "2" (tail 0 from
     * now on), copy4 "3". */
    EXPECT_EQ(r.Output, Text("0A1B23"));
}

TEST_F(DiffTest, AddedTailsUseBytesAfterTheBlockAndInsertsDoNotMoveRegisters)
{
    /* Delta bytes for an insert come from CopyStart + CopyLength +
     * TailLength: two inserts in a row use the same place, and the next
     * copy is relative to the end of the copied block, not its tail. */
    std::mt19937 rng(5);
    Bytes old = RandomBytes(rng, 600);
    Bytes target;
    target.insert(target.end(), old.begin() + 10, old.begin() + 110);
    Bytes fresh = RandomBytes(rng, 20 + 30 + 30);
    target.insert(target.end(), fresh.begin(), fresh.end());
    target.insert(target.end(), old.begin() + 110, old.begin() + 200);
    std::vector<Command> cmds = {pw::Copy(10, 100, 20), pw::Insert(30, false),
                                 pw::Insert(30, false), pw::Copy(0, 90)};
    pw::VariantSettings st;
    st.ChunkLength = 7;
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, st, &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

struct ChunkCase {
    uint8_t Chunk;
    uint32_t Length;
    std::vector<bool> Raw;
};

class InsertChunkTest : public DiffTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(InsertChunkTest, DecodesToTarget)
{
    const ChunkCase &c = GetParam();
    std::mt19937 rng(c.Chunk * 1000 + c.Length);
    Bytes old = RandomBytes(rng, 2000);
    Bytes target = RandomBytes(rng, c.Length);
    /* a second insert after it checks that the bit stream stayed aligned */
    Bytes tailpart = RandomBytes(rng, 5);
    target.insert(target.end(), tailpart.begin(), tailpart.end());
    pw::VariantSettings st;
    st.ChunkLength = c.Chunk;
    std::vector<Command> cmds = {pw::InsertChunks(c.Length, c.Raw, false),
                                 pw::InsertChunks(5, {true})};
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, st, &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

INSTANTIATE_TEST_SUITE_P(Chunks, InsertChunkTest,
                         ::testing::Values(ChunkCase{1, 1, {}}, ChunkCase{1, 5, {true, false}},
                                           ChunkCase{10, 19, {false}},      /* 2c-1: one chunk */
                                           ChunkCase{10, 20, {true, false}}, /* 2c: two */
                                           ChunkCase{10, 9, {true}},
                                           ChunkCase{255, 509, {false}},
                                           ChunkCase{255, 510, {false, true}},
                                           ChunkCase{255, 1500, {true, false, true}}));

/* ---- copies from the output ------------------------------------------- */

struct OutputCopyCase {
    const char *Name;
    uint32_t Written;      /* bytes inserted before the copy */
    uint32_t From;         /* output position the copy starts at */
    uint32_t Length;
    bool Fails;
};

class OutputCopyTest : public DiffTest, public ::testing::WithParamInterface<OutputCopyCase> {};

TEST_P(OutputCopyTest, ThousandBytePieceRule)
{
    const OutputCopyCase &c = GetParam();
    std::mt19937 rng(c.Written + c.Length);
    Bytes old = RandomBytes(rng, 64);
    Bytes target = RandomBytes(rng, c.Written);
    for (uint32_t i = 0; i < c.Length; i++) {
        size_t at = c.From + i;
        uint8_t b = at < target.size() ? target[at] : 0;
        target.push_back(b);
    }
    std::vector<Command> cmds = {pw::Insert(c.Written), pw::Copy(64 + c.From, c.Length)};
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, pw::VariantSettings(), &enc);
    if (c.Fails) {
        EXPECT_FALSE(enc.Decodable);
        ASSERT_TRUE(r.Raised);
        EXPECT_EQ(r.Error, TextWriteFailed);
        EXPECT_TRUE(TempFiles().empty());
    } else {
        ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
        ASSERT_FALSE(r.Raised) << r.Error;
        EXPECT_EQ(r.Output, target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, OutputCopyTest,
    ::testing::Values(OutputCopyCase{"Plain", 3000, 100, 2000, false},
                      OutputCopyCase{"RepeatsAtDistanceOf1000", 1000, 0, 5500, false},
                      OutputCopyCase{"RepeatsAtLongDistance", 1500, 0, 4000, false},
                      OutputCopyCase{"ShortDistanceWithinDistance", 500, 0, 500, false},
                      OutputCopyCase{"ShortDistanceLongerThanDistance", 500, 0, 501, true},
                      OutputCopyCase{"DistanceOf999", 999, 0, 1000, true},
                      OutputCopyCase{"LaterPieceStillFine", 1200, 100, 2500, false},
                      OutputCopyCase{"StartsPastTheEnd", 100, 101, 1, true},
                      /* older output than the decoder keeps in memory */
                      OutputCopyCase{"FarBack", 200000, 1000, 150000, false},
                      OutputCopyCase{"SpanningOldAndRecentOutput", 140000, 60000, 90000, false},
                      OutputCopyCase{"LongRepeatPastManyWrites", 1000, 0, 300000, false}),
    [](const ::testing::TestParamInfo<OutputCopyCase> &i) { return std::string(i.param.Name); });

TEST_F(DiffTest, TailAfterOutputCopyReadsTheOutput)
{
    std::mt19937 rng(9);
    Bytes old = RandomBytes(rng, 50);
    Bytes target = RandomBytes(rng, 2000);
    for (int i = 0; i < 300; i++)
        target.push_back(target[200 + i]);
    Bytes t2 = RandomBytes(rng, 40);     /* tail after the block, added to output bytes */
    target.insert(target.end(), t2.begin(), t2.end());
    std::vector<Command> cmds = {pw::Insert(2000), pw::Copy(50 + 200, 300, 40),
                                 pw::Insert(25, false)};
    Bytes t3 = RandomBytes(rng, 25);
    target.insert(target.end(), t3.begin(), t3.end());
    pw::Encoding enc;
    DecodeResult r = Decode(old, target, cmds, pw::VariantSettings(), &enc);
    ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
}

TEST_F(DiffTest, EmptyCommandStreamGivesEmptyOutput)
{
    DecodeResult r = Decode(Text("old"), Bytes(), {});
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
    EXPECT_TRUE(r.Output.empty());
}

/* ---- source verification ---------------------------------------------- */

class VerifyTest : public DiffTest {
protected:
    Bytes Old, New;
    void SetUp() override
    {
        DiffTest::SetUp();
        std::mt19937 rng(21);
        Old = RandomBytes(rng, 3000);
        New = Old;
        New[1500] ^= 1;
        pw::Range excl;
        excl.Start = 100;
        excl.Length = 16;
        pw::PayloadPlan plan;
        plan.LayoutMode = pw::SingleFile;
        plan.Records.push_back(pw::PatchedFileRecord(
            "", New,
            {pw::MakeVariant(Old, New, {pw::Copy(0, 1500), pw::Insert(1), pw::Copy(1, 1499)},
                             pw::VariantSettings(), excl)}));
        LoadRecord(plan);
    }
    DecodeResult Run(const Bytes &have, bool verify)
    {
        PutFile("old.bin", have);
        return Apply(0, "old.bin", verify, (uint32_t)New.size(), Record.Variants[0].Range);
    }
};

TEST_F(VerifyTest, MatchingSourceDecodes)
{
    DecodeResult r = Run(Old, true);
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
    EXPECT_EQ(r.Output, New);
}

TEST_F(VerifyTest, DifferenceInsideExclusionRangeStillMatches)
{
    Bytes have = Old;
    have[105] ^= 0xFF;
    DecodeResult r = Run(have, true);
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
}

TEST_F(VerifyTest, MismatchGivesFalseAndNoOutput)
{
    Bytes shorter(Old.begin(), Old.end() - 1);
    Bytes changed = Old;
    changed[2000] ^= 0x10;
    for (const Bytes &have : {shorter, changed}) {
        std::vector<std::string> before = TempFiles();
        DecodeResult r = Run(have, true);
        ASSERT_FALSE(r.Raised) << r.Error;
        EXPECT_FALSE(r.Result);
        EXPECT_EQ(TempFiles(), before);
    }
}

TEST_F(VerifyTest, MissingSourceWithVerifyIsFalse)
{
    std::vector<std::string> before = TempFiles();
    DecodeResult r = Apply(0, "nothere.bin", true, (uint32_t)New.size());
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_FALSE(r.Result);
    EXPECT_EQ(TempFiles(), before);
}

TEST_F(VerifyTest, MissingSourceWithoutVerifyRaisesOpeningError)
{
    DecodeResult r = Apply(0, "nothere.bin", false, (uint32_t)New.size());
    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, Opening(SourceRoot));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(VerifyTest, WithoutVerifyAnySourceIsUsed)
{
    Bytes changed = Old;
    changed[0] ^= 0x10;
    DecodeResult r = Run(changed, false);
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
    Bytes want = New;
    want[0] ^= 0x10;
    EXPECT_EQ(r.Output, want);
}

/* The old file is checked while the copies read it, whatever order
 * they take: one copy jumps ahead (the bytes it skips are read for the
 * check), the next goes back behind what is checked, and the end of
 * the file is read by no copy at all.  A change anywhere gives false
 * and no output, as a check made first would. */
class CarriedCheckTest : public DiffTest {
protected:
    Bytes Old, New;
    pw::VariantPlan Variant;
    void SetUp() override
    {
        DiffTest::SetUp();
        std::mt19937 rng(31);
        Old = RandomBytes(rng, 200000);   /* the check reads it in several pieces */
        New.assign(Old.begin() + 100000, Old.begin() + 105000);
        New.insert(New.end(), Old.begin(), Old.begin() + 1000);
        Variant = pw::MakeVariant(Old, New, {pw::Copy(100000, 5000), pw::Copy(-105000, 1000)});
    }
    void Use(const pw::VariantPlan &v)
    {
        pw::PayloadPlan plan;
        plan.LayoutMode = pw::SingleFile;
        plan.Records.push_back(pw::PatchedFileRecord("", New, {v}));
        LoadRecord(plan);
    }
    DecodeResult Run(const Bytes &have)
    {
        PutFile("old.bin", have);
        return Apply(0, "old.bin", true, (uint32_t)New.size());
    }
};

TEST_F(CarriedCheckTest, ChangeAnywhereInTheOldFileIsFound)
{
    struct { const char *Where; int64_t At; } cases[] = {
        {"unchanged", -1},
        {"first byte, read by the copy that goes back", 0},
        {"skipped by the jump ahead", 60000},
        {"read by the first copy", 102000},
        {"after every copy", 150000},
        {"last byte", 199999},
    };
    Use(Variant);
    for (const auto &c : cases) {
        Bytes have = Old;
        if (c.At >= 0)
            have[c.At] ^= 0x40;
        std::vector<std::string> before = TempFiles();
        DecodeResult r = Run(have);
        ASSERT_FALSE(r.Raised) << c.Where << ": " << r.Error;
        EXPECT_EQ(c.At < 0, r.Result) << c.Where;
        if (r.Result)
            EXPECT_EQ(New, r.Output) << c.Where;
        else
            EXPECT_EQ(before, TempFiles()) << c.Where;
    }
}

/* A damaged variant: on its own old version the damage is reported; on
 * a file that is not its version the variant simply does not apply,
 * even though the damage shows before the file is fully checked. */
TEST_F(CarriedCheckTest, DamageOnAnotherVersionIsNoMatch)
{
    pw::VariantPlan cut = Variant;
    cut.Streams[0].pop_back();          /* the last number's byte is missing */
    Use(cut);
    DecodeResult own = Run(Old);
    ASSERT_TRUE(own.Raised);
    EXPECT_EQ(TextDamaged, own.Error);

    Bytes other = Old;
    other[199999] ^= 1;
    Use(cut);
    std::vector<std::string> before = TempFiles();
    DecodeResult r = Run(other);
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_FALSE(r.Result);
    EXPECT_EQ(before, TempFiles());
}

/* A product wanted for its size and checksum only is not written whole:
 * only the granules (64 bytes at these sizes) that the decode reads
 * back from beyond what it holds in memory go to a work file, and that
 * file is gone afterwards.  A run across writes of the output buffer
 * finds its bytes in memory and needs none. */
TEST_F(DiffTest, MeasuredOutputFilesOnlyWhatIsReadBack)
{
    std::mt19937 rng(41);
    Bytes old = RandomBytes(rng, 1000);
    Bytes fresh = RandomBytes(rng, 300000);
    // A run 1000 bytes back that goes on past writes of the output
    // buffer (the first at 288 KiB) still finds its bytes in memory.
    Bytes run;
    for (int i = 0; i < 40; i++)
        run.insert(run.end(), fresh.begin() + 289000, fresh.begin() + 290000);
    struct {
        const char *What;
        uint32_t Inserted;
        std::vector<Command> Commands;
        Bytes Tail;
        uint64_t FiledAtLeast, FiledAtMost;
    } cases[] = {
        {"no copy from the output", 300000, {pw::Insert(300000), pw::Copy(0, 1000)}, old, 0, 0},
        {"a copy from the output's start", 300000, {pw::Insert(300000), pw::Copy(1000, 5000)},
         Bytes(fresh.begin(), fresh.begin() + 5000), 5000, 5000 + 64},
        {"a copy across granules", 300000, {pw::Insert(300000), pw::Copy(1000 + 100, 5000)},
         Bytes(fresh.begin() + 100, fresh.begin() + 5100), 5000, 5000 + 2 * 64},
        {"a run across a write of the buffer", 290000,
         {pw::Insert(290000), pw::Copy(1000 + 289000, 40000)}, run, 0, 0},
    };
    for (const auto &c : cases) {
        Bytes target(fresh.begin(), fresh.begin() + c.Inserted);
        target.insert(target.end(), c.Tail.begin(), c.Tail.end());
        PutFile("old.bin", old);
        pw::PayloadPlan plan;
        plan.LayoutMode = pw::SingleFile;
        plan.Records.push_back(
            pw::PatchedFileRecord("", target, {pw::MakeVariant(old, target, c.Commands)}));
        LoadRecord(plan);
        std::vector<std::string> before = TempFiles();
        char out[TEXT_CAP] = "x";
        std::string source = EnginePath("old.bin");
        ASSERT_TRUE(ApplyVariant(0, source.c_str(), true, (uint32_t)target.size(),
                                 ExclusionRange(), out, NULL, true))
            << c.What;
        uint64_t size = 0;
        uint32_t checksum = 0;
        LastProduct(&size, &checksum);
        EXPECT_EQ(target.size(), size) << c.What;
        EXPECT_EQ(pw::Checksum(target), checksum) << c.What;
        EXPECT_LE(c.FiledAtLeast, LastOutputFiled()) << c.What;
        EXPECT_GE(c.FiledAtMost, LastOutputFiled()) << c.What;
        EXPECT_STREQ("", out) << c.What;
        EXPECT_EQ(before, TempFiles()) << c.What;
    }
}

/* A measured decode that fails after it has filed what it reads back
 * (its insert data ends early) raises its error and leaves no work file
 * behind.  (Nothing in the decode itself shows whether the file was made:
 * MeasuredOutputFilesOnlyWhatIsReadBack shows that this variant's is.) */
TEST_F(DiffTest, MeasuredDecodeThatFailsLeavesNoFile)
{
    std::mt19937 rng(47);
    Bytes old = RandomBytes(rng, 1000);
    Bytes target = RandomBytes(rng, 300000);
    target.insert(target.end(), target.begin(), target.begin() + 5000);
    Bytes more = RandomBytes(rng, 100);
    target.insert(target.end(), more.begin(), more.end());
    pw::VariantPlan variant = pw::MakeVariant(
        old, target, {pw::Insert(300000), pw::Copy(1000, 5000), pw::Insert(100)});
    variant.Streams[3].resize(variant.Streams[3].size() - 10);
    PutFile("old.bin", old);
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Records.push_back(pw::PatchedFileRecord("", target, {variant}));
    LoadRecord(plan);
    char out[TEXT_CAP] = "";
    std::string source = EnginePath("old.bin");
    std::string error;
    try {
        ApplyVariant(0, source.c_str(), true, (uint32_t)target.size(), ExclusionRange(), out,
                     NULL, true);
    } catch (const PatchError &e) {
        error = e.Text;
    }
    EXPECT_EQ(TextPatchRead, error);
    /* The buffered payload copy goes with the error too. */
    EXPECT_TRUE(TempFiles().empty());
}

/* Reads far back into a measured product, of every kind and alignment:
 * copies of random length from random places (some from near back,
 * across writes of the buffer, some overlapping what they write), tails after them (added and literal), insert chunks
 * taken as deltas against the output.  The measured size and checksum
 * must be those of the writer's own account of the output, with only a
 * part of the output filed, and the same variant decoded into a file
 * gives exactly that output. */
TEST_F(DiffTest, MeasuredProductReadsBackWhatItKept)
{
    for (int seed = 0; seed < 6; seed++) {
        uint8_t flags = seed % 2 ? (uint8_t)pw::LiteralTails : (uint8_t)0;
        std::mt19937 rng(43 + seed);
        Bytes old = RandomBytes(rng, 100000);
        std::vector<Command> commands;
        int64_t end = 0;         /* CopyStart + CopyLength of the last copy */
        int64_t size = 0;        /* output so far */
        auto copyAt = [&](int64_t p, uint32_t n, int tail) {
            commands.push_back(pw::Copy(p - end, n, tail));
            end = p + n;
            size += n + tail;
        };
        while (size < 1500000) {
            uint32_t n = 1 + rng() % 9000;
            int tail = (int)(rng() % 256);
            switch (rng() % 5) {
            case 4: {
                /* From near back: some within the history the buffer
                 * keeps after a write, some just beyond it. */
                if (size < 50000)
                    break;
                /* Its tail and a delta after it must find written
                 * bytes; a copy longer than its distance repeats what
                 * it writes (no tail then). */
                int64_t back = n + 256 + 600 + rng() % 40000;
                if (rng() % 4 == 0) {
                    back = 1000 + rng() % 3000;
                    tail = 0;
                }
                copyAt((int64_t)old.size() + size - back, n, tail);
                break;
            }
            case 0:
                /* Room after it for the tail and a delta insert. */
                copyAt(rng() % (old.size() - n - 256 - 600), n, tail);
                break;
            case 1:
            case 2:
                if (size > 400000) {
                    /* From anywhere before the newest 300 KB: out of memory. */
                    copyAt((int64_t)old.size() + rng() % (size - 300000), n, tail);
                    break;
                }
                /* fall through */
            default: {
                uint32_t m = 1 + rng() % 600;
                std::vector<bool> raw;
                for (int i = 0; i < 4; i++)
                    raw.push_back(rng() % 2 == 0);
                commands.push_back(pw::InsertChunks(m, raw));
                size += m;
            }
            }
        }
        pw::VariantSettings settings;
        settings.Flags = flags;
        settings.ChunkLength = 200;
        /* Tail and insert bytes are made against a random target; the
         * writer says what the decoder will write. */
        pw::Encoding encoding;
        Bytes target = RandomBytes(rng, (size_t)size);
        pw::VariantPlan variant = pw::MakeVariant(old, target, commands, settings,
                                                  pw::Range(), &encoding);
        ASSERT_TRUE(encoding.Decodable) << encoding.Problem;
        const Bytes &want = encoding.Output;

        PutFile("old.bin", old);
        pw::PayloadPlan plan;
        plan.LayoutMode = pw::SingleFile;
        plan.Records.push_back(pw::PatchedFileRecord("", want, {variant}));
        LoadRecord(plan);
        std::vector<std::string> before = TempFiles();
        char out[TEXT_CAP] = "x";
        std::string source = EnginePath("old.bin");
        ASSERT_TRUE(ApplyVariant(0, source.c_str(), true, (uint32_t)want.size(),
                                 ExclusionRange(), out, NULL, true));
        uint64_t measured = 0;
        uint32_t checksum = 0;
        LastProduct(&measured, &checksum);
        EXPECT_EQ(want.size(), measured);
        EXPECT_EQ(pw::Checksum(want), checksum);
        EXPECT_LT(0u, LastOutputFiled());
        EXPECT_GT(want.size() * 3 / 4, LastOutputFiled());
        EXPECT_STREQ("", out);
        EXPECT_EQ(before, TempFiles());

        DecodeResult whole = Apply(0, "old.bin", true, (uint32_t)want.size());
        ASSERT_FALSE(whole.Raised) << whole.Error;
        ASSERT_TRUE(whole.Result);
        EXPECT_TRUE(whole.Output == want);
    }
}

/* ---- failures --------------------------------------------------------- */

struct FailCase {
    const char *Name;
    const char *Old;
    Bytes Streams[5];
    uint16_t GroupLength;
    uint8_t Flags;
    uint8_t Chunk;
    uint32_t Expected;      /* NumberRange: 300 needs 2-byte flags, 70000 also stream 1 */
    const char *const *Text;
};

static std::vector<FailCase> FailCases()
{
    /* Old "ABCDEFGHIJ" (10 bytes).  Numbers below are one byte with
     * Expected <= 255. */
    std::vector<FailCase> v;
    auto add = [&](const char *name, Bytes s0, Bytes s1, Bytes s2, Bytes s3, Bytes s4,
                   uint32_t expected, const char *const *text, uint8_t flags = 0,
                   uint8_t chunk = 255) {
        FailCase c;
        c.Name = name;
        c.Old = "ABCDEFGHIJ";
        c.Streams[0] = s0;
        c.Streams[1] = s1;
        c.Streams[2] = s2;
        c.Streams[3] = s3;
        c.Streams[4] = s4;
        c.GroupLength = 1;
        c.Flags = flags;
        c.Chunk = chunk;
        c.Expected = expected;
        c.Text = text;
        v.push_back(c);
    };
    /* stream 0 ends inside a copy: the offset is missing */
    add("CommandStreamEndsBeforeOffset", {5}, {}, {0}, {}, {}, 10, &TextDamaged);
    /* the tail length byte is missing */
    add("CommandStreamEndsBeforeTailLength", {5, 0}, {}, {0}, {}, {}, 10, &TextDamaged);
    /* second byte flagged but absent (NumberRange 300) */
    add("CommandStreamEndsInsideNumber", {1}, {}, {0x02}, {}, {}, 300, &TextDamaged);
    /* no sign bits at all */
    add("SignStreamEmpty", {5, 0, 0}, {}, {}, {}, {}, 10, &TextDamaged);
    /* third-byte flag needed (NumberRange 70000), stream 1 empty */
    add("ThirdByteFlagMissing", {0, 5, 0, 0, 0}, {}, {0x02}, {}, {}, 70000, &TextDamaged);
    /* raw/delta bit of an insert chunk missing */
    add("ChunkBitMissing", {2}, {}, {0x01}, {'x', 'y'}, {}, 10, &TextDamaged);
    /* insert data short */
    add("InsertDataShort", {3}, {0x01}, {0x01}, {'x', 'y'}, {}, 10, &TextPatchRead);
    /* tail data short */
    add("TailDataShort", {2, 0, 4}, {}, {0x00}, {}, {1, 2, 3}, 10, &TextPatchRead);
    /* tail reaches past the old file's end (copy 8..9, tail of 2) */
    add("TailPastOldFile", {2, 8, 2}, {}, {0x00}, {}, {0, 0}, 10, &TextSourceRead);
    /* literal tails still read the old bytes */
    add("LiteralTailPastOldFile", {2, 8, 2}, {}, {0x00}, {}, {0, 0}, 10, &TextSourceRead,
        pw::LiteralTails);
    /* insert delta past the old file's end (position 0+0+0+done, 11 bytes) */
    add("DeltaPastOldFile", {11}, {0x00}, {0x01}, Bytes(11, 1), {}, 11, &TextSourceRead);
    /* copy past the old file's end */
    add("CopyPastOldFile", {5, 6, 0}, {}, {0x00}, {}, {}, 10, &TextWriteFailed);
    /* copy at a negative position */
    add("CopyAtNegativePosition", {5, 3, 0}, {}, {0x02}, {}, {}, 10, &TextWriteFailed);
    /* copy from the output that starts beyond the output's end */
    add("CopyFromOutputPastEnd", {1, 12, 0}, {}, {0x00}, {}, {}, 10, &TextWriteFailed);
    /* tail from the output past its end: insert 2, copy 1 at output 0,
     * tail of 5 at output 1..5 but only 3 bytes exist */
    add("TailPastOutputEnd", {2, 1, 10, 5}, {0x01}, {0x01}, {'x', 'y'}, {1, 1, 1, 1, 1}, 10,
        &TextDamaged);
    /* delta from the output past its end: copy from output sets CopyStart
     * in the output, a delta insert of 9 then reads past it */
    add("DeltaPastOutputEnd", {2, 1, 10, 0, 9}, {0x01}, {0x09}, Bytes(11, 1), {}, 10,
        &TextDamaged);
    return v;
}

class FailureTest : public DiffTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailureTest, RaisesExactTextAndLeavesNoTempFiles)
{
    const FailCase &c = GetParam();
    DecodeResult r = DecodeRaw(Text(c.Old), c.Streams, c.GroupLength, c.Flags, c.Chunk, c.Expected);
    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, *c.Text);
    /* The error path releases the stream files, the partial output and
     * the buffered payload copy: nothing of ours is left. */
    EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FailureTest, ::testing::ValuesIn(FailCases()),
                         [](const ::testing::TestParamInfo<FailCase> &i) {
                             return std::string(i.param.Name);
                         });

TEST_F(DiffTest, PartialOutputIsDeletedOnError)
{
    /* Much output first, then a failing copy. */
    std::mt19937 rng(1);
    Bytes old = RandomBytes(rng, 100000);
    std::vector<Command> cmds = {pw::Copy(0, 100000), pw::Copy(-5000, 6000)};
    pw::VariantSettings settings;
    settings.ExpectedSize = 106000;
    DecodeResult r = Decode(old, Bytes(), cmds, settings);
    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, TextWriteFailed);
    ASSERT_FALSE(r.OutputPath.empty());
    EXPECT_EQ(PlatPathKind(r.OutputPath.c_str()), PlatMissing);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DiffTest, DecoderStopsAnOutputPastItsDeclaredSize)
{
    /* A few hundred command bytes that copy the old file again and again:
     * 13 MB of output for a record that declares 1000 bytes.  The decode
     * ends as a damaged patch at the first copy that passes 1000, and
     * leaves nothing behind. */
    std::mt19937 rng(7);
    Bytes old = RandomBytes(rng, 65536);
    std::vector<Command> cmds = {pw::Copy(0, 65536)};
    for (int i = 0; i < 199; i++)
        cmds.push_back(pw::Copy(-65536, 65536));
    pw::VariantSettings settings;
    settings.ExpectedSize = 1000;
    DecodeResult r = Decode(old, Bytes(), cmds, settings);
    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, TextDamaged);
    EXPECT_TRUE(TempFiles().empty());

    /* Inserts and tails are held to the same size, to the byte. */
    struct Case {
        const char *What;
        std::vector<Command> Commands;
        uint32_t Expected;
        bool Fits;
    };
    const Case cases[] = {
        {"insert to the size", {pw::Insert(10)}, 10, true},
        {"insert one past", {pw::Insert(11)}, 10, false},
        {"copy and tail to the size", {pw::Copy(0, 6, 2)}, 8, true},
        {"tail one past", {pw::Copy(0, 6, 3)}, 8, false},
    };
    for (const Case &c : cases) {
        Bytes target = Text("abcdefghijklmnop");
        settings.ExpectedSize = c.Expected;
        DecodeResult d = Decode(Text("ABCDEFGHIJ"), target, c.Commands, settings);
        EXPECT_EQ(!c.Fits, d.Raised) << c.What;
        if (d.Raised)
            EXPECT_EQ(d.Error, TextDamaged) << c.What;
        else
            EXPECT_EQ(c.Expected, d.Output.size()) << c.What;
        ReleaseEngineFiles();
        if (d.Result)
            PlatDeleteFile(d.OutputPath.c_str());
        EXPECT_TRUE(TempFiles().empty()) << c.What;
    }
}

TEST_F(DiffTest, ChunkLengthZeroIsRejectedNotLooped)
{
    Bytes s[5];
    s[0] = {3};
    s[1] = {0x01};
    s[2] = {0x01};
    s[3] = Text("xyz");
    PutFile("old.bin", Text("ABCDEFGHIJ"));
    pw::VariantPlan v;
    v.OldSize = 10;
    for (int i = 0; i < 5; i++)
        v.Streams[i] = s[i];
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Records.push_back(pw::PatchedFileRecord("", Text("xyz"), {v}));
    LoadRecord(plan);
    /* The record reader refuses ChunkLength 0; a caller that built the
     * record state otherwise must still not hang the decoder. */
    Record.Variants[0].Desc.ChunkLength = 0;
    DecodeResult r = Apply(0, "old.bin", false, 3);
    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, TextDamaged);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DiffTest, NoUsableTempFolderEndsWithTempFileError)
{
    Bytes old = Text("ABCDEFGHIJ");
    PutFile("old.bin", old);
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Records.push_back(pw::PatchedFileRecord(
        "", old, {pw::MakeVariant(old, old, {pw::Copy(0, 10)})}));
    LoadRecord(plan);
    /* Names are free in a folder that does not exist, but nothing can be
     * created there: a bounded number of attempts, then an error. */
    snprintf(TempFolder, TEXT_CAP, "%snosuchfolder\\", Folder.c_str());
    DecodeResult r = Apply(0, "old.bin", false, 10);
    ASSERT_TRUE(r.Raised);
    // The message, then why the system refused.
    EXPECT_EQ(0u, r.Error.rfind(std::string(TextTempFile) + "\r\n", 0)) << r.Error;
    snprintf(TempFolder, TEXT_CAP, "%s", Folder.c_str());
    EXPECT_TRUE(TempFiles().empty());
}

#ifndef _WIN32
TEST_F(DiffTest, StreamFileNameThatCannotBeCreatedIsPassedOver)
{
    /* TRQ0 is the buffered copy and TRQ1 the output; TRQ2 is a dangling
     * link: free by name, but creating it fails.  The stream files move
     * on to the next numbers, and the link is not touched. */
    Bytes old = Text("ABCDEFGHIJ");
    PutFile("old.bin", old);
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Records.push_back(pw::PatchedFileRecord(
        "", old, {pw::MakeVariant(old, old, {pw::Copy(0, 10)})}));
    LoadRecord(plan);
    ASSERT_EQ(TempFiles(), std::vector<std::string>{"TRQ0.tmp"});
    std::string link = NativePath(Folder + "TRQ2.tmp");
    ASSERT_EQ(symlink(NativePath(Folder + "missing/x").c_str(), link.c_str()), 0);
    DecodeResult r = Apply(0, "old.bin", false, 10);
    EXPECT_FALSE(r.Raised) << r.Error;
    struct stat st;
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(lstat(NativePath(Folder + "missing").c_str(), &st), 0)
        << "nothing may be created through the link";
    unlink(link.c_str());
}

/* A full disk, made with a file size limit: the output write fails
 * either in the middle (whole buffers) or only when the last bytes are
 * flushed at the close; both must be reported, never a short output
 * taken for a finished one. */
class FullDiskTest : public DiffTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FullDiskTest, OutputWriteFailureIsReported)
{
    const rlim_t limit = 1 << 20;
    std::mt19937 rng(GetParam());
    Bytes old = RandomBytes(rng, 4096);
    /* 64 KiB of data, then one long copy that repeats it: the streams
     * stay small, only the output passes the limit. */
    Bytes target = RandomBytes(rng, 65536);
    std::vector<Command> cmds = {pw::Insert(65536), pw::Copy(4096, GetParam() - 65536)};
    target = pw::EncodeVariant(old, target, cmds).Output;
    ASSERT_EQ(target.size(), GetParam());
    PutFile("old.bin", old);
    pw::PayloadPlan plan;
    plan.LayoutMode = pw::SingleFile;
    plan.Records.push_back(pw::PatchedFileRecord("", target, {pw::MakeVariant(old, target, cmds)}));
    LoadRecord(plan);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    DecodeResult r = Apply(0, "old.bin", false, (uint32_t)target.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(r.Raised);
    EXPECT_EQ(r.Error, std::string(TextWriteFailed) + "\r\n" + strerror(EFBIG));
    EXPECT_TRUE(TempFiles().empty());
}

/* Well over the limit; just over it, so only the final flush fails. */
INSTANTIATE_TEST_SUITE_P(Sizes, FullDiskTest, ::testing::Values(1536u * 1024, (1u << 20) + 100));
#endif

TEST_F(DiffTest, SuccessLeavesOnlyTheOutput)
{
    std::mt19937 rng(2);
    Bytes old = RandomBytes(rng, 5000);
    Bytes target = old;
    target[10] ^= 1;
    std::vector<std::string> before = TempFiles();   /* the buffered copy */
    DecodeResult r = Decode(old, target, pw::PlanSimple(old, target));
    ASSERT_FALSE(r.Raised) << r.Error;
    EXPECT_EQ(r.Output, target);
    std::vector<std::string> after = TempFiles();
    /* buffered copy + output */
    EXPECT_EQ(after.size(), 2u);
}

TEST_F(DiffTest, SecondVariantOfAMultiFileRecord)
{
    std::mt19937 rng(4);
    Bytes v1 = RandomBytes(rng, 800), v2 = v1, v3;
    v2[5] = 'x';
    v3 = v2;
    v3.insert(v3.begin() + 400, 7, 'q');
    pw::PayloadPlan plan;
    plan.Info = "info";
    plan.RegistryKey = "Software\\Kit";
    plan.RegistryValue = "Path";
    plan.Records.push_back(pw::EmbeddedFileRecord("skip.txt", Text("x")));
    plan.Records[0].Type = pw::PatchedRecord;   /* replaced below */
    plan.Records.clear();
    plan.Records.push_back(pw::PatchedFileRecord(
        "a.bin", v3,
        {pw::MakeVariant(v1, v2, pw::PlanSimple(v1, v2)),
         pw::MakeVariant(v2, v3, pw::PlanSimple(v2, v3))}));
    PutFile("v2.bin", v2);
    LoadRecord(plan);
    ASSERT_EQ(Record.VariantCount, 2);
    DecodeResult r = Apply(1, "v2.bin", true, (uint32_t)v3.size());
    ASSERT_FALSE(r.Raised) << r.Error;
    ASSERT_TRUE(r.Result);
    EXPECT_EQ(r.Output, v3);
}

/* ---- round trips ------------------------------------------------------ */

/* Random command lists over random data.  Commands are drawn to be
 * mostly valid; the encoder reports where the decoder would fail and the
 * list is cut there, so every case decodes.  A second property: the
 * encoder's verdict on the uncut list (fails or not) is what the decoder
 * does. */
static std::vector<Command> RandomCommands(std::mt19937 &rng, size_t oldSize, int count)
{
    std::vector<Command> cmds;
    int64_t end = 0;          /* CopyStart + CopyLength as the generator sees it */
    int64_t out = 0;          /* rough output size */
    for (int i = 0; i < count; i++) {
        int kind = (int)(rng() % 10);
        if (kind < 5 && oldSize > 0) {
            uint32_t n = 1 + rng() % 3000;
            int64_t p;
            if (rng() % 4 == 0 && out > 0)
                p = (int64_t)oldSize + (int64_t)(rng() % out);   /* from the output */
            else
                p = (int64_t)(rng() % oldSize);
            Command c = pw::Copy(p - end, n, (int)(rng() % 40 == 0 ? 255 : rng() % 12));
            if (rng() % 8 == 0)
                c.Width = 1 + (int)(rng() % 4);
            if (rng() % 8 == 0)
                c.OffsetWidth = 1 + (int)(rng() % 4);
            cmds.push_back(c);
            end = p + n;
            out += n;
        } else if (kind < 9) {
            uint32_t m = rng() % 4 == 0 ? 1 + rng() % 3000 : 1 + rng() % 40;
            std::vector<bool> raw;
            for (int k = 0; k < 12; k++)
                raw.push_back(rng() % 2);
            cmds.push_back(pw::InsertChunks(m, raw, rng() % 2));
            out += m;
        } else {
            cmds.push_back(pw::Skip(rng() % 2));
        }
    }
    return cmds;
}

TEST_F(DiffTest, RandomRoundTrips)
{
    std::mt19937 rng(20261211);
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        size_t oldSize = rng() % 5 == 0 ? rng() % 50 : rng() % 20000;
        Bytes old = RandomBytes(rng, oldSize);
        std::vector<Command> cmds = RandomCommands(rng, oldSize, 1 + (int)(rng() % 40));
        pw::VariantSettings st;
        st.GroupLength = (uint16_t)(rng() % 5);
        st.Flags = (uint8_t)(rng() % 4);
        st.ChunkLength = (uint8_t)(1 + rng() % 255);
        uint32_t bigger = rng() % 3 == 0 ? (uint32_t)(rng() % 0x7FFFFFFF) : 0;
        if (bigger)
            st.ExpectedSize = bigger;
        /* Find what the decoder produces, cutting the list where it
         * would fail; the target's size enters NumberRange, so repeat
         * until the target is stable. */
        Bytes target = RandomBytes(rng, 200000);
        pw::Encoding enc;
        for (int pass = 0; pass < 8; pass++) {
            enc = pw::EncodeVariant(old, target, cmds, st);
            cmds.resize(enc.CommandsDone);
            if (enc.MatchesTarget)
                break;
            target = enc.Output;
        }
        ASSERT_TRUE(enc.MatchesTarget) << enc.Problem;
        DecodeResult r = Decode(old, target, cmds, st, &enc);
        ASSERT_TRUE(enc.MatchesTarget);
        ASSERT_FALSE(r.Raised) << r.Error;
        ASSERT_TRUE(r.Result);
        ASSERT_EQ(r.Output, target);
        ReleaseEngineFiles();
        for (const std::string &f : TempFiles())
            PlatDeleteFile((Folder + f).c_str());
    }
}

TEST_F(DiffTest, RandomFailuresAgreeWithTheEncoder)
{
    std::mt19937 rng(777);
    int failures = 0;
    for (int round = 0; round < 120; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        size_t oldSize = 1 + rng() % 3000;
        Bytes old = RandomBytes(rng, oldSize);
        std::vector<Command> cmds = RandomCommands(rng, oldSize, 1 + (int)(rng() % 30));
        pw::VariantSettings st;
        st.GroupLength = (uint16_t)(rng() % 4);
        st.Flags = (uint8_t)(rng() % 4);
        st.ChunkLength = (uint8_t)(1 + rng() % 255);
        pw::Encoding enc;
        DecodeResult r = Decode(old, RandomBytes(rng, 100000), cmds, st, &enc);
        if (enc.NumberTooWide) {
            /* misparsed, not a failure at a known place: no verdict */
            ReleaseEngineFiles();
            for (const std::string &f : TempFiles())
                PlatDeleteFile((Folder + f).c_str());
            continue;
        }
        EXPECT_EQ(r.Raised, !enc.Decodable) << enc.Problem << " / " << r.Error;
        if (r.Raised) {
            failures++;
            EXPECT_TRUE(TempFiles().empty());
        } else {
            EXPECT_EQ(r.Output, enc.Output);
        }
        ReleaseEngineFiles();
        for (const std::string &f : TempFiles())
            PlatDeleteFile((Folder + f).c_str());
    }
    /* the generator must exercise both sides */
    EXPECT_GT(failures, 10);
    EXPECT_LT(failures, 110);
}

TEST_F(DiffTest, GarbageStreamsEndCleanly)
{
    /* Whatever the streams hold, the decoder either finishes or raises
     * one of its own messages, and leaves no work file behind.  (Run
     * under the sanitizers this also shows that nothing is read or
     * written out of bounds.) */
    const std::vector<std::string> allowed = {TextDamaged, TextWriteFailed, TextSourceRead,
                                              TextPatchRead};
    std::mt19937 rng(4242);
    int finished = 0;
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes old = RandomBytes(rng, rng() % 3000);
        Bytes s[5];
        for (auto &st : s)
            st = RandomBytes(rng, rng() % 200);
        /* mostly small commands: a few numbers with the sign set */
        uint32_t expected = rng() % 2 ? rng() % 256 : rng() % 60000;
        DecodeResult r = DecodeRaw(old, s, (uint16_t)(rng() % 4), (uint8_t)(rng() % 4),
                                   (uint8_t)(1 + rng() % 255), expected);
        if (r.Raised) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), r.Error), allowed.end()) << r.Error;
            EXPECT_TRUE(TempFiles().empty());
        } else {
            EXPECT_TRUE(r.Result);
            finished++;
        }
        ReleaseEngineFiles();
        for (const std::string &f : TempFiles())
            PlatDeleteFile((Folder + f).c_str());
    }
    EXPECT_GT(finished, 0);
}
