// Tests of sfxstub's deflate decoder (InflateMember), its CRC-32 and the
// traditional ZIP cipher.
//
// Streams from real producers come from make_fixtures.py (fixtures/
// beside the test's working folder).  Edge cases and damaged streams are
// written bit by bit here with StreamWriter, which also records the
// bytes a correct decoder must produce.  Every member is written to a
// file followed by bytes that must never be read, and inflated the way
// the extraction loop does it: archive handle, CompressedLeft, output
// handle, RunningCrc.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "SFXgbls.h"
#include "SFXinflt.h"
#include "platform.h"

typedef std::vector<uint8_t> Bytes;

namespace {

// ---- files -----------------------------------------------------------

std::string TempPath(const char *leaf)
{
    static std::string prefix;
    if (prefix.empty()) {
        char dir[PLAT_MAX_PATH];
        if (!PlatTempFolder(dir, sizeof dir))
            strcpy(dir, ".\\");
        std::random_device rd;
        prefix = std::string(dir) + "inflt" + std::to_string(rd() % 1000000) + "_";
    }
    return prefix + leaf;
}

bool ReadFile(const std::string &path, Bytes *data)
{
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead);
    if (!f)
        return false;
    uint64_t size = 0;
    bool ok = PlatSize(f, &size) != 0;
    data->assign((size_t)size, 0);
    if (ok && size)
        ok = PlatReadExact(f, data->data(), (uint32_t)size) != 0;
    PlatClose(f);
    return ok;
}

void WriteFile(const std::string &path, const Bytes &data)
{
    PlatFile *f = PlatCreate(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    ASSERT_TRUE(data.empty() || PlatWrite(f, data.data(), (uint32_t)data.size()));
    ASSERT_TRUE(PlatClose(f));
}

uint32_t Crc(const Bytes &data)
{
    uint32_t c = 0xFFFFFFFF;
    UpdateCrc(data.data(), (int32_t)data.size(), &c);
    return c ^ 0xFFFFFFFF;
}

struct Result {
    Bytes out;
    uint32_t crc = 0;          // final CRC-32 of what was written
    bool outputFailed = false;
    uint64_t archivePos = 0;   // how far the archive was read
};

// Inflates 'member' as the extraction loop would.  The cipher keys must
// already be set for an encrypted member (flags bit 0).
Result Inflate(const Bytes &member, uint16_t flags = 0)
{
    Result r;
    static bool crcReady = false;
    if (!crcReady) {
        BuildCrcTable();
        crcReady = true;
    }
    Bytes file = member;
    file.insert(file.end(), 100, 0x5A);      // never part of the member
    const std::string arc = TempPath("arc.bin"), out = TempPath("out.bin");
    WriteFile(arc, file);
    ArchiveHandle = PlatOpenRead(arc.c_str(), PlatShareRead);
    OutputHandle = PlatCreate(out.c_str());
    EXPECT_TRUE(ArchiveHandle && OutputHandle);
    if (!ArchiveHandle || !OutputHandle)
        return r;
    memset(&LocalHeader, 0, sizeof LocalHeader);
    LocalHeader.Method = 8;
    LocalHeader.Flags = flags;
    CompressedLeft = (int32_t)member.size();
    OutputLeft = 0xFFFFFFFF;                // no declared size to hold it to
    RunningCrc = 0xFFFFFFFF;
    InflateMember();
    r.crc = RunningCrc ^ 0xFFFFFFFF;
    r.outputFailed = OutputFailed;
    r.archivePos = PlatTell(ArchiveHandle);
    EXPECT_TRUE(PlatClose(OutputHandle));
    PlatClose(ArchiveHandle);
    ArchiveHandle = OutputHandle = nullptr;
    EXPECT_TRUE(ReadFile(out, &r.out));
    EXPECT_LE(r.archivePos, member.size()) << "read past the member";
    PlatDeleteFile(arc.c_str());
    PlatDeleteFile(out.c_str());
    return r;
}

// ---- writing deflate streams -----------------------------------------

struct HuffCode {
    std::vector<int> len;
    std::vector<uint32_t> code;
};

HuffCode Canonical(const std::vector<int> &len)
{
    HuffCode h;
    h.len = len;
    h.code.assign(len.size(), 0);
    int count[16] = {0}, next[16] = {0};
    for (int l : len)
        count[l]++;
    count[0] = 0;
    for (int b = 1, code = 0; b < 16; b++) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    for (size_t s = 0; s < len.size(); s++)
        if (len[s])
            h.code[s] = (uint32_t)next[len[s]]++;
    return h;
}

const HuffCode &FixedLit()
{
    static HuffCode h = [] {
        std::vector<int> l(288);
        for (int i = 0; i < 288; i++)
            l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        return Canonical(l);
    }();
    return h;
}

const HuffCode &FixedDist()
{
    static HuffCode h = Canonical(std::vector<int>(32, 5));
    return h;
}

const int kLenBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                          35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                           257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                           8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code-length code every dynamic header here uses: symbols 0-12 get
// 4 bits, 13-18 get 5 bits (complete).
const HuffCode &CodeLengthCode()
{
    static HuffCode h = [] {
        std::vector<int> l(19);
        for (int i = 0; i < 19; i++)
            l[i] = i < 13 ? 4 : 5;
        return Canonical(l);
    }();
    return h;
}

// Writes a deflate stream bit by bit and keeps the output it must
// decode to (a distance before the first byte reads zeros).
struct StreamWriter {
    Bytes bytes, expect;
    uint32_t acc = 0;
    int n = 0;

    void Bits(uint32_t v, int count)
    {
        for (int i = 0; i < count; i++) {
            acc |= ((v >> i) & 1u) << n;
            if (++n == 8) {
                bytes.push_back((uint8_t)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    void Sym(const HuffCode &h, int s)   // Huffman codes go most significant bit first
    {
        EXPECT_GT(h.len[s], 0) << "symbol " << s << " has no code";
        for (int i = h.len[s] - 1; i >= 0; i--)
            Bits((h.code[s] >> i) & 1u, 1);
    }
    void Align()
    {
        if (n)
            Bits(0, 8 - n);
    }
    void Header(bool last, int type)
    {
        Bits(last, 1);
        Bits((uint32_t)type, 2);
    }
    void Lit(const HuffCode &lit, int b)
    {
        Sym(lit, b);
        expect.push_back((uint8_t)b);
    }
    void LitRun(const HuffCode &lit, const char *s)
    {
        while (*s)
            Lit(lit, (uint8_t)*s++);
    }
    // Writes the length and distance codes only (no expected output).
    void MatchCodes(const HuffCode &lit, const HuffCode &dist, int len, int d)
    {
        int i = 28;              // 258 is code 285, not 284 with extra 31
        while (len < kLenBase[i])
            i--;
        Sym(lit, 257 + i);
        Bits((uint32_t)(len - kLenBase[i]), kLenExtra[i]);
        int j = 29;
        while (d < kDistBase[j])
            j--;
        Sym(dist, j);
        Bits((uint32_t)(d - kDistBase[j]), kDistExtra[j]);
    }
    void Match(const HuffCode &lit, const HuffCode &dist, int len, int d)
    {
        MatchCodes(lit, dist, len, d);
        for (int k = 0; k < len; k++) {
            long from = (long)expect.size() - d;
            expect.push_back(from >= 0 ? expect[(size_t)from] : 0);
        }
    }
    void Stored(bool last, const Bytes &data)
    {
        Header(last, 0);
        Align();
        Bits((uint32_t)data.size(), 16);
        Bits((uint32_t)(~data.size() & 0xFFFF), 16);
        for (uint8_t b : data)
            Bits(b, 8);
        expect.insert(expect.end(), data.begin(), data.end());
    }
    // Dynamic block header carrying these code lengths, written one
    // length per symbol with CodeLengthCode().
    void Dynamic(bool last, const std::vector<int> &lit, const std::vector<int> &dist)
    {
        Header(last, 2);
        Bits((uint32_t)(lit.size() - 257), 5);
        Bits((uint32_t)(dist.size() - 1), 5);
        CodeLengthHeader();
        for (int l : lit)
            Sym(CodeLengthCode(), l);
        for (int l : dist)
            Sym(CodeLengthCode(), l);
    }
    void CodeLengthHeader()
    {
        Bits(19 - 4, 4);
        for (int i = 0; i < 19; i++)
            Bits((uint32_t)CodeLengthCode().len[kClOrder[i]], 3);
    }
    Bytes Done()
    {
        Align();
        return bytes;
    }
};

Bytes Pseudorandom(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

void ExpectDecodes(StreamWriter &w)
{
    Result r = Inflate(w.Done());
    ASSERT_EQ(r.out.size(), w.expect.size());
    EXPECT_TRUE(r.out == w.expect);
    EXPECT_EQ(r.crc, Crc(w.expect));
    EXPECT_FALSE(r.outputFailed);
}

}  // namespace

// ---- CRC-32 -------------------------------------------------------------

TEST(Crc32, StandardValues)
{
    BuildCrcTable();
    const struct { const char *text; uint32_t crc; } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto &c : cases) {
        uint32_t v = 0xFFFFFFFF;
        UpdateCrc((const uint8_t *)c.text, (int32_t)strlen(c.text), &v);
        EXPECT_EQ(v ^ 0xFFFFFFFF, c.crc) << c.text;
    }
}

// Lengths run past the point where the folding takes over (where the
// processor has it), so its blocks, its tail and the table loop all meet.
TEST(Crc32, BlockUpdateEqualsBytewiseAtEveryLengthAndAlignment)
{
    BuildCrcTable();
    Bytes data = Pseudorandom(800, 7);
    for (size_t start = 0; start < 9; start++)
        for (size_t len = 0; len + start <= 720; len++) {
            uint32_t a = 0x12345678, b = a;
            UpdateCrc(data.data() + start, (int32_t)len, &a);
            for (size_t i = 0; i < len; i++)
                b = CrcByte(data[start + i], b);
            ASSERT_EQ(a, b) << start << "+" << len;
        }
}

TEST(Crc32, EmptyOrNegativeLengthLeavesValue)
{
    BuildCrcTable();
    uint32_t v = 0xDEADBEEF;
    UpdateCrc((const uint8_t *)"x", 0, &v);
    UpdateCrc((const uint8_t *)"x", -5, &v);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

// ---- the traditional ZIP cipher -----------------------------------------

namespace {

// Encrypts with the cipher functions, as a ZIP writer does.
Bytes Encrypt(const char *password, const Bytes &plain)
{
    InitKeys(password);
    Bytes out(plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        out[i] = (uint8_t)(plain[i] ^ DecryptByte());
        UpdateKeys(plain[i]);
    }
    return out;
}

// 12-byte encryption header whose last plain byte is 'check', followed
// by the encrypted data.
Bytes EncryptMember(const char *password, uint8_t check, const Bytes &data, uint32_t seed)
{
    Bytes plain = Pseudorandom(11, seed);
    plain.push_back(check);
    plain.insert(plain.end(), data.begin(), data.end());
    return Encrypt(password, plain);
}

// A wrong password that a single check byte rejects.
const char *WrongPassword(const Bytes &member, uint16_t flags, uint32_t time, uint32_t crc)
{
    static const char *candidates[] = {"wrong", "Wrong", "wrong1", "wrong2", "wrong3"};
    for (const char *p : candidates) {
        uint8_t buf[24];
        memcpy(buf + 12, member.data(), 12);
        if (!CheckPassword(buf, 12, flags, p, time, crc))
            return p;
    }
    return nullptr;
}

Bytes Fixture(const std::string &name)
{
    Bytes b;
    EXPECT_TRUE(ReadFile("fixtures\\" + name, &b)) << name;
    return b;
}

}  // namespace

TEST(Cipher, EncryptedMemberDecodesLikeItsPlainTwin)
{
    BuildCrcTable();
    // A stored-heavy stream longer than one 32768-byte input chunk, so
    // decryption runs ahead of decoding several times.
    const Bytes raw = Fixture("random.raw"), stream = Fixture("random.z6.deflate");
    ASSERT_GT(stream.size(), 2u * 32768);
    const uint32_t crc = Crc(raw), time = 0x5A3C7B21;
    for (uint16_t flags : {uint16_t(1), uint16_t(9)}) {
        SCOPED_TRACE(flags);
        uint8_t check = (flags & 8) ? (uint8_t)((time & 0xFFFF) >> 8) : (uint8_t)(crc >> 24);
        Bytes member = EncryptMember("s3cr\xe9t", check, stream, flags);
        uint8_t buf[24];
        memcpy(buf + 12, member.data(), 12);
        const char *wrong = WrongPassword(member, flags, time, crc);
        ASSERT_NE(wrong, nullptr);
        // wrong first, then right, on the same buffer
        EXPECT_FALSE(CheckPassword(buf, 12, flags, wrong, time, crc));
        ASSERT_TRUE(CheckPassword(buf, 12, flags, "s3cr\xe9t", time, crc));
        EXPECT_EQ(buf[11], check);
        Result r = Inflate(Bytes(member.begin() + 12, member.end()), flags);
        EXPECT_EQ(r.crc, crc);
        EXPECT_TRUE(r.out == raw);
    }
}

TEST(Cipher, CheckByteComesFromTimeWhenFlagBit3IsSet)
{
    BuildCrcTable();
    const uint32_t crc = 0xAB000000, time = 0x00001234 | 0x5A3C0000;
    Bytes withTime = EncryptMember("pw", 0x12, Bytes(), 1);
    Bytes withCrc = EncryptMember("pw", 0xAB, Bytes(), 1);
    uint8_t buf[24];
    memcpy(buf + 12, withTime.data(), 12);
    EXPECT_TRUE(CheckPassword(buf, 12, 8, "pw", time, crc));
    EXPECT_FALSE(CheckPassword(buf, 12, 0, "pw", time, crc));
    memcpy(buf + 12, withCrc.data(), 12);
    EXPECT_TRUE(CheckPassword(buf, 12, 0, "pw", time, crc));
    EXPECT_FALSE(CheckPassword(buf, 12, 8, "pw", time, crc));
}

TEST(Cipher, EmptyPasswordIsRejectedAndLeavesKeys)
{
    uint8_t buf[24] = {0};
    Key0 = 1;
    Key1 = 2;
    Key2 = 3;
    EXPECT_FALSE(CheckPassword(buf, 12, 0, "", 0, 0));
    EXPECT_EQ(Key0, 1u);
    EXPECT_EQ(Key1, 2u);
    EXPECT_EQ(Key2, 3u);
}

TEST(Cipher, MembersEncryptedByZip)
{
    BuildCrcTable();
    Bytes manifest;
    ASSERT_TRUE(ReadFile("fixtures\\manifest.txt", &manifest));
    std::string text(manifest.begin(), manifest.end());
    char member[128], raw[128], password[64];
    unsigned crc, flags, when;
    int seen = 0;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        std::string line = text.substr(at, eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        if (sscanf(line.c_str(), "E %127s %127s %x %u %x %63s", member, raw, &crc, &flags,
                   &when, password) != 6)
            continue;
        SCOPED_TRACE(member);
        seen++;
        Bytes data = Fixture(member), plain = Fixture(raw);
        ASSERT_GT(data.size(), 12u);
        uint8_t buf[24];
        memcpy(buf + 12, data.data(), 12);
        const char *wrong = WrongPassword(data, (uint16_t)flags, when, crc);
        ASSERT_NE(wrong, nullptr);
        EXPECT_FALSE(CheckPassword(buf, 12, (uint16_t)flags, wrong, when, crc));
        ASSERT_TRUE(CheckPassword(buf, 12, (uint16_t)flags, password, when, crc));
        Result r = Inflate(Bytes(data.begin() + 12, data.end()), (uint16_t)flags);
        EXPECT_EQ(r.crc, crc);
        EXPECT_TRUE(r.out == plain);
    }
    if (!seen)
        GTEST_SKIP() << "zip was not available when the fixtures were made";
}

// ---- streams from real producers ----------------------------------------

TEST(Producers, EveryStreamInflatesToTheExactBytes)
{
    Bytes manifest;
    ASSERT_TRUE(ReadFile("fixtures\\manifest.txt", &manifest));
    std::string text(manifest.begin(), manifest.end());
    char stream[128], raw[128];
    unsigned crc;
    int seen = 0;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        std::string line = text.substr(at, eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        if (sscanf(line.c_str(), "P %127s %127s %x", stream, raw, &crc) != 3)
            continue;
        SCOPED_TRACE(stream);
        seen++;
        Bytes data = Fixture(stream), plain = Fixture(raw);
        Result r = Inflate(data);
        EXPECT_EQ(r.crc, crc);
        ASSERT_EQ(r.out.size(), plain.size());
        EXPECT_TRUE(r.out == plain);
        EXPECT_EQ(r.archivePos, data.size());
        EXPECT_EQ(CompressedLeft, 0);
    }
    EXPECT_GT(seen, 100);
}

// ---- edge cases of the format -------------------------------------------

TEST(Edges, MatchOf258AtDistance1)
{
    StreamWriter w;
    w.Header(true, 1);
    w.Lit(FixedLit(), 'x');
    w.Match(FixedLit(), FixedDist(), 258, 1);
    w.Match(FixedLit(), FixedDist(), 258, 1);
    w.Sym(FixedLit(), 256);
    ExpectDecodes(w);
}

TEST(Edges, Distance32768AfterFullWindow)
{
    StreamWriter w;
    w.Stored(false, Pseudorandom(32768, 1));
    w.Header(true, 1);
    w.Match(FixedLit(), FixedDist(), 258, 32768);
    w.Match(FixedLit(), FixedDist(), 100, 32768);
    w.Sym(FixedLit(), 256);
    ExpectDecodes(w);
}

TEST(Edges, DistancesBeforeTheFirstByteReadZerosNotTheLastMember)
{
    // leave something in the window first
    StreamWriter junk;
    junk.Stored(true, Bytes(40000, 0xEE));
    ExpectDecodes(junk);

    StreamWriter w;
    w.Header(true, 1);
    w.Lit(FixedLit(), 'a');
    w.Match(FixedLit(), FixedDist(), 10, 5);
    w.Match(FixedLit(), FixedDist(), 258, 32768);
    w.Sym(FixedLit(), 256);
    ExpectDecodes(w);
    EXPECT_EQ(w.expect[3], 0);
}

// Matches of every length and distance, across many 32768-byte output
// boundaries, with sources crossing them; fixed and dynamic blocks.
TEST(Edges, RandomMatchesAcrossWindowBoundaries)
{
    std::mt19937 rng(42);
    // complete dynamic codes: 226 literal/length codes of 8 bits and 60
    // of 9 (226/256 + 60/512 = 1); distances 0 and 1 of 4 bits, the
    // other 28 of 5 (2/16 + 28/32 = 1)
    std::vector<int> litLens(286), distLens(30, 5);
    for (int i = 0; i < 286; i++)
        litLens[i] = i < 226 ? 8 : 9;
    distLens[0] = 4;
    distLens[1] = 4;
    const HuffCode dynLit = Canonical(litLens), dynDist = Canonical(distLens);
    StreamWriter w;
    for (int block = 0; block < 12; block++) {
        bool dynamic = block % 2;
        const HuffCode &lit = dynamic ? dynLit : FixedLit();
        const HuffCode &dist = dynamic ? dynDist : FixedDist();
        if (dynamic)
            w.Dynamic(block == 11, litLens, distLens);
        else
            w.Header(block == 11, 1);
        for (int s = 0; s < 400; s++) {
            if (rng() % 3 == 0) {
                w.Lit(lit, (int)(rng() & 0xFF));
            } else {
                int len = rng() % 4 == 0 ? 258 : 3 + (int)(rng() % 256);
                int d = rng() % 5 == 0 ? 32768 - (int)(rng() % 300) : 1 + (int)(rng() % 32768);
                w.Match(lit, dist, len, d);
            }
        }
        w.Sym(lit, 256);
    }
    ASSERT_GT(w.expect.size(), 6u * 32768);
    ExpectDecodes(w);
}

TEST(Edges, OutputOfExactWindowSizes)
{
    for (size_t n : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769),
                     size_t(65536)}) {
        SCOPED_TRACE(n);
        StreamWriter w;
        w.Header(true, 1);
        for (size_t i = 0; i < n;) {
            if (i == 0 || n - i < 3) {
                w.Lit(FixedLit(), 'q');
                i++;
            } else {
                int len = (int)std::min<size_t>(258, n - i);
                w.Match(FixedLit(), FixedDist(), len, 1);
                i += len;
            }
        }
        w.Sym(FixedLit(), 256);
        ExpectDecodes(w);
    }
}

// The fast loop starts with a refill that may move its input pointer up
// to a word; entered just before the end of a full input chunk, it must
// not read (or decode) past the chunk (caught under AddressSanitizer: the
// chunk is at the end of its buffer).  A stored block places the next
// block's header at each position near the end of the first chunk.
TEST(Edges, FastLoopEnteredNearTheEndOfAFullInputChunk)
{
    const size_t chunk = 32768, storedHeader = 5;
    for (size_t at = chunk - 40; at <= chunk - 8; at++) {
        SCOPED_TRACE(at);
        StreamWriter w;
        w.Stored(false, Pseudorandom(at - storedHeader, (uint32_t)at));
        w.Header(true, 1);
        for (int i = 0; i < 64; i++)
            w.Lit(FixedLit(), 'a' + i % 26);
        w.Match(FixedLit(), FixedDist(), 100, 26);
        w.Sym(FixedLit(), 256);
        ExpectDecodes(w);
    }
}

TEST(Edges, StoredBlockOfLengthZero)
{
    StreamWriter alone;
    alone.Stored(true, Bytes());
    ExpectDecodes(alone);

    StreamWriter w;
    w.Header(false, 1);
    w.Lit(FixedLit(), 'a');     // leaves the bit position mid-byte
    w.Sym(FixedLit(), 256);
    w.Stored(false, Bytes());
    w.Stored(false, Bytes{'b', 'c'});
    w.Header(true, 1);
    w.Lit(FixedLit(), 'd');
    w.Sym(FixedLit(), 256);
    ExpectDecodes(w);
}

TEST(Edges, SeveralFixedBlocks)
{
    StreamWriter w;
    for (int b = 0; b < 5; b++) {
        w.Header(b == 4, 1);
        w.LitRun(FixedLit(), "block text ");
        w.Lit(FixedLit(), 200 + b);   // a 9-bit code
        if (b)
            w.Match(FixedLit(), FixedDist(), 20, 12 * b + 5);
        w.Sym(FixedLit(), 256);
    }
    ExpectDecodes(w);
}

TEST(Edges, IncompleteDistanceCodeOfTwoLength2Codes)
{
    // literal/length: 'a'-'g' and end of block 4 bits, 'h' and length 4
    // 3 bits, length 3 2 bits: 8/16 + 2/8 + 1/4, complete
    std::vector<int> lit(259, 0), dist(4, 0);
    for (int c = 'a'; c <= 'g'; c++)
        lit[c] = 4;
    lit[256] = 4;
    lit['h'] = 3;
    lit[257] = 2;
    lit[258] = 3;
    dist[0] = 2;              // distance 1
    dist[3] = 2;              // distance 4; half of the code space unused
    const HuffCode l = Canonical(lit), d = Canonical(dist);
    StreamWriter w;
    w.Dynamic(true, lit, dist);
    w.LitRun(l, "abcdh");
    w.Match(l, d, 3, 1);
    w.Match(l, d, 4, 4);
    w.LitRun(l, "gg");
    w.Match(l, d, 3, 4);
    w.Sym(l, 256);
    ExpectDecodes(w);
}

TEST(Edges, SingleLengthOneCodes)
{
    // literal/length code of one code (end of block) of length 1
    StreamWriter w;
    std::vector<int> lit(257, 0), dist(1, 0);
    lit[256] = 1;
    w.Dynamic(false, lit, dist);
    w.Sym(Canonical(lit), 256);
    // distance code of one code of length 1
    std::vector<int> lit2(258, 0), dist2(1, 1);
    lit2['a'] = 1;
    lit2[256] = 2;
    lit2[257] = 2;
    const HuffCode l2 = Canonical(lit2), d2 = Canonical(dist2);
    w.Dynamic(true, lit2, dist2);
    w.Lit(l2, 'a');
    w.Match(l2, d2, 3, 1);
    w.Sym(l2, 256);
    ExpectDecodes(w);
}

TEST(Edges, LiteralsOnlyBlockWithoutDistanceCodes)
{
    std::vector<int> lit(257, 0), dist(1, 0);
    lit['o'] = 1;
    lit['k'] = 2;
    lit[256] = 2;
    const HuffCode l = Canonical(lit);
    StreamWriter w;
    w.Dynamic(true, lit, dist);
    w.LitRun(l, "okok");
    w.Sym(l, 256);
    ExpectDecodes(w);
}

// ---- damaged streams: what the decoder does, and that it stops ----------

namespace {

// A last fixed block "ok": what must come out after a damaged block
// that is abandoned or cut short (decoding resumes with the next block
// header).
void AppendOk(StreamWriter &w)
{
    w.Header(true, 1);
    w.LitRun(FixedLit(), "ok");
    w.Sym(FixedLit(), 256);
}

}  // namespace

TEST(Damage, RepeatCodesPastTheLengthsAbandonTheBlock)
{
    for (int repeatSym : {16, 17, 18}) {
        SCOPED_TRACE(repeatSym);
        const HuffCode &cl = CodeLengthCode();
        StreamWriter w;
        w.Header(false, 2);
        w.Bits(0, 5);            // HLIT 257
        w.Bits(0, 5);            // HDIST 1: 258 lengths in all
        w.CodeLengthHeader();
        for (int i = 0; i < 255; i++)
            w.Sym(cl, 8);
        w.Sym(cl, repeatSym);    // at least 3 more where only 3 fit...
        w.Bits(repeatSym == 18 ? 127 : 3, repeatSym == 16 ? 2 : repeatSym == 17 ? 3 : 7);
        AppendOk(w);             // ...so the block is abandoned here
        ExpectDecodes(w);
    }
}

TEST(Damage, InvalidCodesEndTheBlock)
{
    // Dynamic distance code of 32 symbols with codes 30 and 31 in use.
    std::vector<int> lit(258, 0), dist(32, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    const struct { int distSym; } cases[] = {{30}, {31}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distSym);
        dist.assign(32, 0);
        dist[0] = 1;
        dist[c.distSym] = 1;
        const HuffCode l = Canonical(lit), d = Canonical(dist);
        StreamWriter w;
        w.Dynamic(false, lit, dist);
        w.Lit(l, 'a');
        w.Sym(l, 257);           // a length of 3 ...
        w.Sym(d, c.distSym);     // ... at a distance that does not exist
        AppendOk(w);
        ExpectDecodes(w);
    }
    // Fixed codes: literal/length 286 and 287, distance patterns 30, 31.
    for (int sym : {286, 287}) {
        StreamWriter w;
        w.Header(false, 1);
        w.Lit(FixedLit(), 'a');
        w.Sym(FixedLit(), sym);
        AppendOk(w);
        ExpectDecodes(w);
    }
    for (int sym : {30, 31}) {
        StreamWriter w;
        w.Header(false, 1);
        w.Lit(FixedLit(), 'a');
        w.Sym(FixedLit(), 257);
        w.Sym(FixedDist(), sym);
        AppendOk(w);
        ExpectDecodes(w);
    }
}

TEST(Damage, LengthCodeWithoutDistanceCodesEndsTheBlock)
{
    std::vector<int> lit(258, 0), dist(1, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    const HuffCode l = Canonical(lit);
    StreamWriter w;
    w.Dynamic(false, lit, dist);
    w.Lit(l, 'a');
    w.Sym(l, 257);
    w.Bits(1, 1);   // the one bit the empty distance table examines
    AppendOk(w);
    ExpectDecodes(w);
}

TEST(Damage, UnusableCodesAbandonTheBlock)
{
    struct Case {
        const char *what;
        std::vector<int> lit, dist;
    };
    std::vector<int> emptyLit(257, 0), over(257, 1), incomplete(257, 0), good(257, 0);
    incomplete[256] = 2;
    incomplete['a'] = 2;       // half the code space: incomplete
    good[256] = 1;
    good['a'] = 1;
    const Case cases[] = {
        {"no literal/length codes", emptyLit, std::vector<int>(1, 0)},
        {"over-subscribed literal/length code", over, std::vector<int>(1, 0)},
        {"incomplete literal/length code", incomplete, std::vector<int>(1, 0)},
        {"over-subscribed distance code", good, std::vector<int>(3, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter w;
        w.Dynamic(false, c.lit, c.dist);
        AppendOk(w);
        ExpectDecodes(w);
    }
}

TEST(Damage, UnusableCodeLengthCodes)
{
    // no code-length codes at all: abandoned after the 4 x 3 bits
    StreamWriter empty;
    empty.Header(false, 2);
    empty.Bits(0, 14);
    empty.Bits(0, 12);
    AppendOk(empty);
    ExpectDecodes(empty);

    // a single code of length 1 (symbol 8) is usable, but its unused
    // pattern is an invalid code: the block is abandoned after it
    StreamWriter w;
    w.Header(false, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(19 - 4, 4);
    for (int i = 0; i < 19; i++)
        w.Bits(kClOrder[i] == 8 ? 1 : 0, 3);
    w.Bits(0, 1);     // symbol 8
    w.Bits(0, 1);     // symbol 8
    w.Bits(1, 1);     // no such code
    AppendOk(w);
    ExpectDecodes(w);
}

TEST(Damage, StoredLengthWithoutItsComplementEndsTheMember)
{
    StreamWriter w;
    w.Header(false, 1);
    w.LitRun(FixedLit(), "kept");
    w.Sym(FixedLit(), 256);
    w.Header(false, 0);
    w.Align();
    w.Bits(5, 16);
    w.Bits(5, 16);           // not ~5
    w.Bits(0x41414141, 32);
    w.Bits(0x41, 8);
    w.Header(true, 1);       // never reached
    w.LitRun(FixedLit(), "x");
    w.Sym(FixedLit(), 256);
    Result r = Inflate(w.Done());
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "kept");
}

TEST(Damage, ExhaustedInputStops)
{
    // Missing input reads as one-bits; with the fixed codes these decode
    // to byte 255 over and over, so only counting what comes after the
    // end stops such a block.
    const struct { const char *what; Bytes stream; } cases[] = {
        {"fixed block header, then nothing", Bytes{0xFA}},
        {"fixed block cut after a literal", Bytes{0x4A, 0x04, 0x00}},
        {"dynamic block header only", Bytes{0x04}},
        {"nothing", Bytes()},
        {"stored block cut short", Bytes{0x00, 0x10, 0x00, 0xEF, 0xFF, 'a', 'b'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Inflate(c.stream);
        EXPECT_LT(r.out.size(), 64u);
    }
}

TEST(Damage, CorruptedAndTruncatedStreamsAlwaysStop)
{
    const char *names[] = {"text.z6.deflate", "binary.zopfli.deflate", "runs.rle.deflate",
                           "text.fixed.deflate", "binary.huffman.deflate",
                           "exact32k.z1.deflate"};
    std::mt19937 rng(2024);
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const Bytes good = Fixture(name);
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 60; round++) {
            Bytes bad(good.begin(), good.begin() + (long)std::min<size_t>(good.size(), 6000));
            switch (round % 4) {
            case 0:   // truncation
                bad.resize(rng() % bad.size());
                break;
            case 1:   // a few flipped bits
                for (int k = 0; k < 1 + (int)(rng() % 8); k++)
                    bad[rng() % bad.size()] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 2:   // a garbage run
                for (size_t at = rng() % bad.size(), k = 0; k < 40 && at < bad.size(); k++)
                    bad[at++] = (uint8_t)rng();
                break;
            default:  // garbage from the start (headers too)
                for (size_t k = 0; k < std::min<size_t>(64, bad.size()); k++)
                    bad[k] = (uint8_t)rng();
                break;
            }
            Result r = Inflate(bad);
            // every symbol costs at least one bit and yields at most 258 bytes
            EXPECT_LE(r.out.size(), (bad.size() * 8 + 64) * 258);
        }
    }
}

namespace {

// Inflates into a file opened read-only, so that every write fails.
// Returns OutputFailed; *readTo receives how far the archive was read.
bool InflateIntoUnwritable(const Bytes &stream, uint64_t *readTo)
{
    BuildCrcTable();
    const std::string arc = TempPath("arcw.bin"), ro = TempPath("readonly.bin");
    WriteFile(arc, stream);
    WriteFile(ro, Bytes{'x'});
    ArchiveHandle = PlatOpenRead(arc.c_str(), PlatShareRead);
    OutputHandle = PlatOpenRead(ro.c_str(), PlatShareRead | PlatShareWrite);
    EXPECT_TRUE(ArchiveHandle && OutputHandle);
    bool failed = true;
    if (ArchiveHandle && OutputHandle) {
        LocalHeader.Flags = 0;
        CompressedLeft = (int32_t)stream.size();
        OutputLeft = 0xFFFFFFFF;
        RunningCrc = 0xFFFFFFFF;
        InflateMember();
        failed = OutputFailed;
        *readTo = PlatTell(ArchiveHandle);
    }
    PlatClose(OutputHandle);
    PlatClose(ArchiveHandle);
    ArchiveHandle = OutputHandle = nullptr;
    PlatDeleteFile(arc.c_str());
    PlatDeleteFile(ro.c_str());
    return failed;
}

}  // namespace

TEST(Damage, FailedWriteIsReported)
{
    const Bytes stream = Fixture("text.z6.deflate");
    uint64_t readTo = 0;
    EXPECT_TRUE(InflateIntoUnwritable(stream, &readTo));
    EXPECT_LT(readTo, stream.size()) << "kept decoding after the failure";

    // an empty member writes nothing, so nothing can fail
    StreamWriter empty;
    empty.Stored(true, Bytes());
    EXPECT_FALSE(InflateIntoUnwritable(empty.Done(), &readTo));

    // the flag belongs to one member: the next good one clears it
    Result r = Inflate(stream);
    EXPECT_FALSE(r.outputFailed);
    EXPECT_EQ(r.out, Fixture("text.raw"));
}
