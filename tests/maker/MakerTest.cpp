// The patch maker: the differ on generated version pairs (every plan must
// rebuild the new version, and a blocked range must not matter), and
// MakePatch on generated folders and files: layouts, chains over several
// old versions, embedded, renamed, optional and excluded-range files, Big5
// names, empty files; bad input and a broken encoding give a clear error
// and no payload.  Every payload MakePatch returns has been applied by
// lodram's engine to each old version (its self-check); the round trips
// here apply it once more through the engine's public passes, so a fault
// in the self-check cannot hide a bad payload.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <random>

#include "Differ.h"
#include "MatchScan.h"
#include "SuffixArray.h"
#include "PatchEngine.h"
#include "PatchMaker.h"
#include "SourceTree.h"
#include "StoredNames.h"

#ifdef _WIN32
#include <process.h>
#define GetPid _getpid
#else
#include <unistd.h>
#define GetPid getpid
#endif

namespace fs = std::filesystem;
using pw::Bytes;

// ---- data -------------------------------------------------------------------

static Bytes Random(uint32_t seed, size_t n)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (uint8_t)rng();
    return b;
}

// Machine-code-like data: runs of instructions whose 32-bit operands
// are addresses, so a shifted layout changes a few bytes every few dozen.
static Bytes CodeLike(uint32_t seed, size_t n, uint32_t shift)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        uint8_t op = (uint8_t)(rng() % 16);
        b.push_back(0xE8 + op % 3);
        uint32_t addr = 0x401000 + (rng() % 0x10000) * 4 + shift;
        for (int k = 0; k < 4; k++)
            b.push_back((uint8_t)(addr >> (8 * k)));
        for (int k = rng() % 24; k > 0; k--)
            b.push_back((uint8_t)(0x50 + rng() % 8));
    }
    b.resize(n);
    return b;
}

static Bytes Edited(const Bytes &in, uint32_t seed, int edits)
{
    std::mt19937 rng(seed);
    Bytes b = in;
    for (int i = 0; i < edits && !b.empty(); i++) {
        size_t at = rng() % b.size();
        switch (rng() % 3) {
        case 0: b[at] ^= (uint8_t)(1 + rng() % 255); break;
        case 1: { Bytes ins = Random(seed + i, 1 + rng() % 300); b.insert(b.begin() + at, ins.begin(), ins.end()); break; }
        default: b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + rng() % 300)); break;
        }
    }
    return b;
}

static Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- the differ ------------------------------------------------------------

struct DiffCase {
    const char *Name;
    Bytes Old, New;
};

static std::vector<DiffCase> DiffCases()
{
    Bytes r = Random(1, 50000), code = CodeLike(2, 80000, 0);
    Bytes text;
    for (int i = 0; i < 3000; i++) {
        std::string line = "line " + std::to_string(i * 7 % 1000) + " of the manual\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    return {
        {"both empty", {}, {}},
        {"from nothing", {}, Random(3, 5000)},
        {"to nothing", Random(4, 5000), {}},
        {"one byte each", {1}, {2}},
        {"equal", r, r},
        {"scattered edits", r, Edited(r, 5, 40)},
        {"block moved to the front", r,
         Concat({Bytes(r.begin() + 30000, r.end()), Bytes(r.begin(), r.begin() + 30000)})},
        {"unrelated", Random(6, 20000), Random(7, 20000)},
        {"shifted addresses", code, CodeLike(2, 80000, 0x40)},
        {"zeros and a change", Bytes(100000, 0), Concat({Bytes(60000, 0), {9}, Bytes(39999, 0)})},
        {"text lines", text, Edited(text, 8, 25)},
        {"grows a lot", Random(9, 3000), Concat({Random(9, 3000), Random(10, 70000)})},
        // Repeats of a block old lacks: closer than the decoder's copy
        // pieces (must not be copied from the output), and far behind.
        {"new block repeated close by", r,
         Concat({Bytes(r.begin(), r.begin() + 1000), Random(17, 600), Random(17, 600),
                 Random(17, 600), Bytes(r.begin() + 1000, r.end())})},
        {"new block repeated far behind", r,
         Concat({Random(18, 8000), r, Edited(Random(18, 8000), 19, 4), Random(18, 3000)})},
    };
}

TEST(Differ, EveryPlanRebuildsTheNewVersion)
{
    for (const DiffCase &c : DiffCases()) {
        DiffResult d;
        std::string error;
        ASSERT_TRUE(DiffVersions(c.Old, c.New, pw::Range(), nullptr, nullptr, &d, &error))
            << c.Name << ": " << error;
        pw::Encoding e = pw::EncodeVariant(c.Old, c.New, d.Commands, d.Settings);
        EXPECT_TRUE(e.Decodable) << c.Name << ": " << e.Problem;
        EXPECT_TRUE(e.MatchesTarget) << c.Name;
    }
}

TEST(Differ, SmallEditsMakeSmallStreams)
{
    Bytes old = Random(11, 200000);
    Bytes newer = old;
    newer[1000] ^= 1;
    newer[150000] ^= 2;
    DiffResult d;
    std::string error;
    ASSERT_TRUE(DiffVersions(old, newer, pw::Range(), nullptr, nullptr, &d, &error)) << error;
    EXPECT_LT(DeflatedSize(d.Encoding.Streams, 5), 200u);
}

// The differ's cases and the index's hard ones: runs of equal suffixes
// longer than the search compares (zeros, repeats), suffixes that are
// prefixes of others at both files' ends, one-byte files, and repeats
// reaching back across the end of the first window of slots (2^17
// samples).
static std::vector<DiffCase> IndexCases()
{
    std::vector<DiffCase> cases = DiffCases();
    cases.push_back({"repeats of repeats", Random(20, 3000),
                     Concat({Bytes(5000, 0), Random(21, 700), Random(21, 700), Bytes(3000, 0),
                             Random(21, 700), Bytes(300, 0x90), Random(21, 700)})});
    cases.push_back({"one byte more", Random(22, 4000), {7}});
    cases.push_back({"one byte each", {7}, {7}});
    cases.push_back({"ends as it starts", Bytes(600, 1), Concat({Bytes(900, 1), {2}, Bytes(600, 1)})});
    cases.push_back({"new ends in old's bytes", Concat({Random(27, 900), Bytes(1, 9)}),
                     Concat({Random(27, 900), Bytes(2, 9), Random(27, 900), Bytes(3, 9)})});
    cases.push_back({"longer than a window of slots", Random(23, 60000),
                     Concat({Random(24, 200000), Random(23, 30000), Random(25, 150000),
                             Random(24, 200000), Bytes(40000, 0), Random(25, 150000),
                             Random(26, 5000)})});
    return cases;
}

// The scan with matches from the output finds the place of a sampled
// position among the sorted suffixes from its own slot instead of
// halving; it must end between the same two slots, so the regions are
// the same.
TEST(Differ, OutputScanFindsWhatTheHalvingFinds)
{
    for (const DiffCase &c : IndexCases()) {
        std::vector<int32_t> index;
        ASSERT_TRUE(BuildSuffixArray(c.Old.data(), (uint32_t)c.Old.size(), &index)) << c.Name;
        ASSERT_TRUE(AddOutputSuffixes(c.Old.data(), (uint32_t)c.Old.size(), c.New.data(),
                                      (uint32_t)c.New.size(), OutputSampleStep, &index));
        std::vector<MatchRegion> fast, halved;
        const BlockedRange none{0, 0};
        ASSERT_TRUE(ScanMatches(c.Old.data(), c.New.data(), (uint32_t)c.Old.size(),
                                (uint32_t)c.New.size(), index, none, true, nullptr, nullptr,
                                &fast, SearchFastest));
        ASSERT_TRUE(ScanMatches(c.Old.data(), c.New.data(), (uint32_t)c.Old.size(),
                                (uint32_t)c.New.size(), index, none, true, nullptr, nullptr,
                                &halved, SearchByHalving));
        ASSERT_EQ(fast.size(), halved.size()) << c.Name;
        for (size_t i = 0; i < fast.size(); i++) {
            const MatchRegion &a = fast[i], &b = halved[i];
            EXPECT_TRUE(a.NewStart == b.NewStart && a.OldStart == b.OldStart &&
                        a.Length == b.Length && a.ExtraLength == b.ExtraLength)
                << c.Name << ": region " << i;
        }
    }
}

// Judgements deflate the streams half a MiB at a time across the parts'
// ends: random bytes do not shrink, so every byte must be paid for once
// (a piece lost or counted twice at a part's end moves the total by
// thousands of bytes; deflate's stored blocks cost 5 bytes per 64 KiB).
TEST(Differ, DeflatedSizeCountsEveryByteOnce)
{
    const Bytes parts[5] = {Random(30, 300000), Random(31, 700001), {}, Random(32, 1),
                            Random(33, 524288)};
    uint64_t raw = 0;
    for (const Bytes &p : parts)
        raw += p.size();
    uint64_t size = DeflatedSize(parts, 5, 6);
    EXPECT_GE(size, raw);
    EXPECT_LE(size, raw + raw / 1000 + 64);
}

// The index of the output is old's suffix array merged with a sample of
// new's suffixes sorted by hand: it must hold every old position and
// every sampled new one, each once, in the order of their first 256
// bytes (each suffix ending with its own file, a shorter prefix first),
// or the scan's halving goes astray.  The order is checked here with
// plain strings.
TEST(Differ, OutputIndexHoldsOldAndSampledNewInOrder)
{
    for (const DiffCase &c : IndexCases()) {
        const uint32_t oldSize = (uint32_t)c.Old.size(), newSize = (uint32_t)c.New.size();
        std::vector<int32_t> index;
        ASSERT_TRUE(BuildSuffixArray(c.Old.data(), oldSize, &index)) << c.Name;
        ASSERT_TRUE(AddOutputSuffixes(c.Old.data(), oldSize, c.New.data(), newSize,
                                      OutputSampleStep, &index)) << c.Name;
        std::vector<int32_t> want;
        for (uint32_t p = 0; p < oldSize; p++)
            want.push_back((int32_t)p);
        for (uint32_t q = 0; q < newSize; q += OutputSampleStep)
            want.push_back((int32_t)(oldSize + q));
        std::vector<int32_t> got = index;
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << c.Name;
        auto ordered = [&](int32_t p) {
            const Bytes &file = (uint32_t)p < oldSize ? c.Old : c.New;
            size_t at = (uint32_t)p < oldSize ? (size_t)p : (size_t)p - oldSize;
            return std::string(file.begin() + at, file.begin() + std::min(file.size(), at + 256));
        };
        for (size_t i = 1; i < index.size(); i++)
            ASSERT_LE(ordered(index[i - 1]), ordered(index[i])) << c.Name << ": slot " << i;
    }
}

// True when some copy of the plan reads the output already written
// (virtual positions from old's size on), replaying the copy offsets the
// way the decoder does.
static bool CopiesFromOutput(const DiffResult &d, size_t oldSize)
{
    int64_t lastEnd = 0;
    for (const pw::Command &c : d.Commands) {
        if (c.Kind != pw::CmdCopy)
            continue;
        int64_t p = lastEnd + c.Offset;
        if (p >= (int64_t)oldSize)
            return true;
        lastEnd = p + c.Length;
    }
    return false;
}

// A major release repeats its own new code: where new holds a block twice
// that old lacks, the second one is copied from the output the decoder
// has written (with deltas for its edits), so the block is paid once.
TEST(Differ, BlockRepeatedInNewIsCopiedFromTheOutput)
{
    // New two and a half times old takes the output plan alone; new under
    // twice old makes both plans and keeps the smaller.
    for (size_t oldSize : {40000, 80000}) {
        Bytes old = Random(14, oldSize), block = Random(15, 30000);
        Bytes newer = Concat({Bytes(old.begin(), old.begin() + 20000), block,
                              Bytes(old.begin() + 20000, old.end()), Edited(block, 16, 5)});
        DiffResult d;
        std::string error;
        ASSERT_TRUE(DiffVersions(old, newer, pw::Range(), nullptr, nullptr, &d, &error)) << error;
        EXPECT_TRUE(CopiesFromOutput(d, old.size())) << oldSize;
        EXPECT_TRUE(d.Settings.Flags & pw::RangeIncludesOutput) << oldSize;
        EXPECT_LT(DeflatedSize(d.Encoding.Streams, 5), block.size() + 3000) << oldSize;
    }
}

// Bytes of the old file that differ between installations must not
// reach the output: the same streams applied to an old file with other
// bytes there must still give the new version.
TEST(Differ, BlockedRangeIsNeverRead)
{
    Bytes old = Random(12, 60000);
    Bytes newer = Edited(old, 13, 10);
    pw::Range blocked{20000, 5000};
    DiffResult d;
    std::string error;
    ASSERT_TRUE(DiffVersions(old, newer, blocked, nullptr, nullptr, &d, &error)) << error;
    Bytes other = old;
    for (uint32_t i = blocked.Start; i < blocked.Start + blocked.Length; i++)
        other[i] = (uint8_t)~other[i];
    pw::Encoding e = pw::EncodeVariant(other, newer, d.Commands, d.Settings);
    EXPECT_TRUE(e.MatchesTarget) << e.Problem;
}

// ---- folders -------------------------------------------------------------------

static fs::path U8(const std::string &utf8)
{
    return fs::u8path(utf8);
}

class MakerTest : public ::testing::Test {
protected:
    fs::path Root;

    void SetUp() override
    {
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs side by side (native, sanitizer and
        // Wine builds of this suite) out of each other's folders.
        Root = fs::temp_directory_path() /
               (std::string("makertest_") + std::to_string(GetPid()) + "_" + t->name());
        fs::remove_all(Root);
        fs::create_directories(Root);
        snprintf(TempFolder, TEXT_CAP, "%s/", Root.string().c_str());
        AfterFileRead = nullptr;
        MakerBreaksEncoding = false;
    }
    void TearDown() override
    {
        AfterFileRead = nullptr;
        MakerBreaksEncoding = false;
        std::error_code ec;
        fs::remove_all(Root, ec);
    }

    fs::path At(const std::string &utf8) const { return Root / U8(utf8); }

    void Put(const std::string &utf8, const Bytes &data) const
    {
        fs::path p = At(utf8);
        fs::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write((const char *)data.data(), (std::streamsize)data.size());
        ASSERT_TRUE(f.good());
    }
    Bytes Get(const fs::path &p) const
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    MakeOptions Options(std::vector<std::string> olds, const std::string &newer) const
    {
        MakeOptions o;
        for (const std::string &old : olds)
            o.Olds.push_back(At(old));
        o.New = At(newer);
        return o;
    }

    // Make, expecting success.
    Bytes Make(const MakeOptions &o)
    {
        Bytes payload;
        std::string error;
        MakeProgress quiet = {nullptr, nullptr, nullptr};
        EXPECT_TRUE(MakePatch(o, quiet, &payload, &error)) << error;
        return payload;
    }
    // Make, expecting failure: its message.
    std::string MakeFails(const MakeOptions &o)
    {
        Bytes payload;
        std::string error;
        MakeProgress quiet = {nullptr, nullptr, nullptr};
        EXPECT_FALSE(MakePatch(o, quiet, &payload, &error));
        EXPECT_TRUE(payload.empty());
        EXPECT_FALSE(error.empty());
        return error;
    }

    // The engine's check and apply passes on 'target' (a folder, or a file
    // for the single-file layout).
    void Apply(const Bytes &payload, const fs::path &target)
    {
        fs::path file = Root / "p.patch";
        ASSERT_TRUE(pw::WriteFileBytes(file.string(), payload));
        SetEngineReport(NULL);
        try {
            snprintf(PatchFilePath, TEXT_CAP, "%s", file.string().c_str());
            LoadPatch();
            snprintf(SourceRoot, TEXT_CAP, "%s", target.string().c_str());
            memcpy(TargetRoot, SourceRoot, TEXT_CAP);
            ForgetChecksums();
            EXPECT_TRUE(ProcessRecords(true, false));
            EXPECT_TRUE(ProcessRecords(false, false));
        } catch (const PatchError &e) {
            ADD_FAILURE() << e.Text;
        }
        ClosePatchFile();
        ReleaseEngineFiles();
    }

    // Apply to a copy of old folder 'old' and compare with 'newer' (files
    // with ASCII names; Big5 ones are checked where the test makes them).
    void ExpectUpgrades(const Bytes &payload, const std::string &old, const std::string &newer)
    {
        fs::path copy = Root / ("applied_" + old);
        fs::remove_all(copy);
        fs::copy(At(old), copy, fs::copy_options::recursive);
        Apply(payload, copy);
        for (auto &e : fs::recursive_directory_iterator(At(newer))) {
            if (e.is_directory())
                continue;
            fs::path rel = e.path().lexically_relative(At(newer));
            EXPECT_EQ(Get(copy / rel), Get(e.path())) << old << ": " << rel.string();
        }
    }
};

TEST_F(MakerTest, FolderRoundTripWithChangedAddedUnchangedAndEmptyFiles)
{
    Bytes app = CodeLike(20, 120000, 0);
    Put("old/app.exe", app);
    Put("old/data/table.bin", Random(21, 30000));
    Put("old/same.txt", {'s'});
    Put("old/empty-now.txt", {'x', 'y'});
    Put("new/app.exe", CodeLike(20, 121000, 0x30));
    Put("new/data/table.bin", Edited(Random(21, 30000), 22, 5));
    Put("new/same.txt", {'s'});
    Put("new/empty-now.txt", {});
    Put("new/added/readme.txt", {'h', 'i'});
    Put("new/added/empty.dat", {});
    Bytes p = Make(Options({"old"}, "new"));
    ASSERT_FALSE(p.empty());
    ExpectUpgrades(p, "old", "new");
    EXPECT_TRUE(fs::exists(Root / "applied_old" / "backup" / "app.exe"));
}

// Three releases: users of any of them end at the newest.  Release 2
// equals release 3 for one file (already up to date), and one file is
// missing from release 1 (it must come embedded so release 1 upgrades).
TEST_F(MakerTest, SeveralOldVersionsAllUpgrade)
{
    Bytes v1 = Random(30, 40000), v2 = Edited(v1, 31, 8), v3 = Edited(v2, 32, 8);
    Put("r1/main.dll", v1);
    Put("r2/main.dll", v2);
    Put("r3/main.dll", v3);
    Put("new/main.dll", Edited(v3, 33, 8));
    Put("r1/conf.ini", {'1'});
    Put("r2/conf.ini", {'2'});
    Put("r3/conf.ini", {'3'});
    Put("new/conf.ini", {'3'});
    // Release 3's copy is older: lodram leaves an up-to-date file alone,
    // time and all, and the self-check must accept that.
    fs::last_write_time(At("r3/conf.ini"), fs::last_write_time(At("r3/conf.ini")) - std::chrono::hours(48));
    Put("r2/plugin.dll", Random(34, 5000));
    Put("r3/plugin.dll", Random(34, 5000));
    Put("new/plugin.dll", Edited(Random(34, 5000), 35, 3));
    Bytes p = Make(Options({"r1", "r2", "r3"}, "new"));
    ASSERT_FALSE(p.empty());
    for (const char *old : {"r1", "r2", "r3"})
        ExpectUpgrades(p, old, "new");
}

TEST_F(MakerTest, RenamedOptionalAndExcludedRangeFiles)
{
    Bytes lib = Random(40, 20000);
    Put("old/oldname.dll", lib);
    Put("new/newname.dll", Edited(lib, 41, 4));
    Put("old/extra/help.chm", Random(42, 3000));
    Put("new/extra/help.chm", Edited(Random(42, 3000), 43, 2));
    Bytes licensed = Random(44, 10000);
    Put("old/serial.bin", licensed);
    Bytes licensedNew = Edited(licensed, 45, 3);
    licensedNew.resize(10000);
    Put("new/serial.bin", licensedNew);
    MakeOptions o = Options({"old"}, "new");
    o.Renames.push_back(RenameOption{"oldname.dll", "newname.dll"});
    o.Optional.push_back("extra\\*.chm");
    o.Excludes.push_back(ExcludeOption{"serial.bin", 100, 16});
    Bytes p = Make(o);
    ASSERT_FALSE(p.empty());
    ExpectUpgrades(p, "old", "new");

    // An installation whose excluded bytes differ still upgrades, and
    // keeps nothing of them outside the range.
    Bytes other = licensed;
    for (int i = 100; i < 116; i++)
        other[i] = (uint8_t)i;
    Put("other/oldname.dll", lib);
    Put("other/serial.bin", other);
    fs::path copy = At("other");
    Apply(p, copy);
    Bytes got = Get(copy / "serial.bin");
    ASSERT_EQ(got.size(), licensedNew.size());
    EXPECT_EQ(pw::Checksum(got, pw::Range{100, 16}), pw::Checksum(licensedNew, pw::Range{100, 16}));

    // Without the optional file the patch still applies.
    Put("bare/oldname.dll", lib);
    Put("bare/serial.bin", licensed);
    Apply(p, At("bare"));
    EXPECT_EQ(Get(At("bare/newname.dll")), Get(At("new/newname.dll")));
}

TEST_F(MakerTest, Big5NamesAreStoredInCodePage950)
{
    Put(u8"old/說明/讀我.txt", Random(50, 2000));
    Put(u8"new/說明/讀我.txt", Edited(Random(50, 2000), 51, 2));
    Put(u8"new/新功能.txt", {'n'});
    Bytes p = Make(Options({"old"}, "new"));
    ASSERT_FALSE(p.empty());
    // "說明\讀我.txt" in Big5, as the record stores it.
    std::string stored;
    ASSERT_TRUE(Utf8ToCp950(u8"說明\\讀我.txt", &stored));
    Bytes name(stored.begin(), stored.end());
    EXPECT_NE(std::search(p.begin(), p.end(), name.begin(), name.end()), p.end());
}

TEST_F(MakerTest, SingleFileLayout)
{
    Bytes v1 = CodeLike(60, 50000, 0), v2 = CodeLike(60, 50000, 8);
    Put("a/tool.exe", v1);
    Put("b/tool.exe", v2);
    Put("c/tool.exe", CodeLike(60, 52000, 16));
    Bytes p = Make(Options({"a/tool.exe", "b/tool.exe"}, "c/tool.exe"));
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[8], pw::SingleFile);   // LayoutMode in the header
    for (const char *old : {"a/tool.exe", "b/tool.exe"}) {
        Put("user/tool.exe", Get(At(old)));
        Apply(p, At("user/tool.exe"));
        EXPECT_EQ(Get(At("user/tool.exe")), Get(At("c/tool.exe"))) << old;
    }
}

// Copies from the output through the whole chain: the maker's payload,
// applied by the engine, gives the new version (a block new holds twice,
// once edited, and old lacks; a second old version has it once).
TEST_F(MakerTest, RepeatedNewBlockRoundTrip)
{
    Bytes base = CodeLike(62, 60000, 0), block = CodeLike(63, 40000, 0x100);
    auto cut = [&](size_t a, size_t b) { return Bytes(base.begin() + a, base.begin() + b); };
    Put("a/lib.dll", base);
    Put("b/lib.dll", Concat({cut(0, 30000), block, cut(30000, 60000)}));
    Put("c/lib.dll", Concat({cut(0, 30000), block, cut(30000, 60000), Edited(block, 64, 6)}));
    DiffResult d;
    std::string error;
    ASSERT_TRUE(DiffVersions(Get(At("a/lib.dll")), Get(At("c/lib.dll")), pw::Range(), nullptr,
                             nullptr, &d, &error)) << error;
    EXPECT_TRUE(CopiesFromOutput(d, base.size()));   // the path this test is for
    Bytes p = Make(Options({"a/lib.dll", "b/lib.dll"}, "c/lib.dll"));
    ASSERT_FALSE(p.empty());
    for (const char *old : {"a/lib.dll", "b/lib.dll"}) {
        Put("user/lib.dll", Get(At(old)));
        Apply(p, At("user/lib.dll"));
        EXPECT_EQ(Get(At("user/lib.dll")), Get(At("c/lib.dll"))) << old;
    }
}

// A file of some megabytes: the scan, plan choice on a sample and the
// check run on it within seconds.  The Win32 build sorts suffixes
// without libdivsufsort, slowly: a smaller file there.
TEST_F(MakerTest, LargeFile)
{
#ifdef _WIN32
    const size_t size = 2 << 20;
#else
    const size_t size = 12 << 20;
#endif
    Bytes big = Random(70, size);
    Put("old/big.bin", big);
    Put("new/big.bin", Edited(big, 71, 50));
    Bytes p = Make(Options({"old"}, "new"));
    ASSERT_FALSE(p.empty());
    EXPECT_LT(p.size(), 40000u);
}

// ---- refusals -----------------------------------------------------------------

TEST_F(MakerTest, BadInputGivesAClearErrorAndNoPayload)
{
    Put("old/a.txt", {'a'});
    Put("new/a.txt", {'b'});
    Put("same/a.txt", {'b'});
    Put("file.txt", {'f'});
    Put("emptynew/.keep/x", {});
    fs::remove(At("emptynew/.keep/x"));

    struct Case {
        const char *Name;
        MakeOptions Options;
        const char *Says;
    };
    MakeOptions excl = Options({"old"}, "new");
    excl.Excludes.push_back(ExcludeOption{"missing.bin", 0, 4});
    MakeOptions ren = Options({"old"}, "new");
    ren.Renames.push_back(RenameOption{"nowhere.txt", "a.txt"});
    MakeOptions opt = Options({"old"}, "new");
    opt.Optional.push_back("*.nothing");
    MakeOptions info = Options({"old"}, "new");
    info.Info = std::string(1004, 'i');
    MakeOptions hashPercent = Options({"old"}, "new");
    hashPercent.Info = "50#% off";
    MakeOptions backup = Options({"old"}, "new");
    backup.BackupFolder = "..\\up";
    const Case cases[] = {
        {"missing old", Options({"nothere"}, "new"), "does not exist"},
        {"missing new", Options({"old"}, "nothere"), "does not exist"},
        {"old equals new", Options({"same"}, "new"), "same as the new version"},
        {"file and folder", Options({"file.txt"}, "new"), "must be one too"},
        {"empty new folder", Options({"old"}, "emptynew"), "holds no files"},
        {"exclude names nothing", excl, "--exclude"},
        {"rename names nothing", ren, "--rename"},
        {"optional matches nothing", opt, "--optional"},
        {"information too long", info, "information text"},
        {"information with #%", hashPercent, "#%"},
        {"backup outside the target", backup, "backup folder"},
    };
    for (const Case &c : cases) {
        std::string error = MakeFails(c.Options);
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Name << ": " << error;
    }
}

TEST_F(MakerTest, NameThatCodePage950CannotHoldIsRefused)
{
    Put("old/a.txt", {'a'});
    Put("new/a.txt", {'b'});
    Put(u8"new/한국어.txt", {'k'});   // Hangul: no Big5 for it
    std::string error = MakeFails(Options({"old"}, "new"));
    EXPECT_NE(error.find("cannot be stored"), std::string::npos) << error;
}

TEST_F(MakerTest, NamesWindowsTakesForOneAreRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows file system itself keeps such names apart";
#endif
    Put("old/a.txt", {'a'});
    Put("new/a.txt", {'b'});
    Put("new/A.TXT", {'c'});
    std::string error = MakeFails(Options({"old"}, "new"));
    EXPECT_NE(error.find("one file to Windows"), std::string::npos) << error;
}

// Windows takes "Setup.INI" and "setup.ini" for one file: a new version
// that changes the case of a name patches the old file.
TEST_F(MakerTest, NameWhoseCaseChangedIsTheSameFile)
{
    Put("old/Setup.INI", Random(85, 3000));
    Put("new/setup.ini", Edited(Random(85, 3000), 86, 3));
    Bytes p = Make(Options({"old"}, "new"));
    ASSERT_FALSE(p.empty());
    std::string name = "setup.ini";
    EXPECT_NE(std::search(p.begin(), p.end(), name.begin(), name.end()), p.end());
    // A patched record, not an embedded copy of the whole file.
    EXPECT_LT(p.size(), 1500u);
}

static fs::path Growing;
static void AppendToGrowing(const fs::path &p)
{
    if (p == Growing) {
        std::ofstream f(p, std::ios::binary | std::ios::app);
        f << "more";
    }
}

TEST_F(MakerTest, FileThatChangesWhileReadIsRefused)
{
    Put("old/a.bin", Random(80, 10000));
    Put("new/a.bin", Random(81, 10000));
    Growing = At("new/a.bin");
    AfterFileRead = AppendToGrowing;
    std::string error = MakeFails(Options({"old"}, "new"));
    EXPECT_NE(error.find("changed while it was read"), std::string::npos) << error;
}

TEST_F(MakerTest, SelfCheckCatchesABrokenEncoding)
{
    Put("old/a.bin", Random(90, 20000));
    Put("new/a.bin", Edited(Random(90, 20000), 91, 6));
    MakerBreaksEncoding = true;
    std::string error = MakeFails(Options({"old"}, "new"));
    EXPECT_NE(error.find("self-check failed"), std::string::npos) << error;
}
