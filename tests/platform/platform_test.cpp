// The platform layer: buffered files must behave exactly like unbuffered
// ones, whatever the mix of small and large reads, writes and seeks, and
// names must behave as on Win32 (Big5 names, no replacing rename,
// folders are not files, MS-DOS stamps in local time).
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "../signing/PeImage.h"

namespace {

// A fresh folder of our own under the temporary folder; names already
// taken (by an earlier run or a parallel one) are skipped.
std::string TempDir()
{
    char t[PLAT_MAX_PATH];
    EXPECT_GT(PlatTempFolder(t, sizeof t), 0u);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 10000; attempt++) {
        char name[64];
        snprintf(name, sizeof name, "plat%u_%u", (unsigned)time(nullptr) % 100000, serial++);
        std::string dir = std::string(t) + name;
        if (PlatMakeFolder(dir.c_str()))
            return dir + "\\";
    }
    ADD_FAILURE() << "no free folder name";
    return t;
}

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> out;
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead | PlatShareWrite);
    if (!f)
        return out;
    uint64_t size = 0;
    EXPECT_TRUE(PlatSize(f, &size));
    out.resize(size);
    if (size) {
        EXPECT_TRUE(PlatReadExact(f, out.data(), (uint32_t)size));
    }
    EXPECT_TRUE(PlatClose(f));
    return out;
}

// Random reads, writes and seeks of every size against an in-memory model.
TEST(PlatformFile, BufferedAccessMatchesModel)
{
    std::string dir = TempDir();
    std::string path = dir + "model.bin";
    std::mt19937 rng(1234);
    PlatFile *f = PlatCreate(path.c_str());
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> model;
    uint64_t pos = 0;
    std::vector<uint8_t> buf(300000);

    for (int step = 0; step < 4000; step++) {
        int op = rng() % 10;
        // Sizes cluster around the interesting edges: tiny, buffer-ish, huge.
        static const uint32_t sizes[] = {1, 7, 501, 1000, 4096, 32767, 32768, 65535, 65536, 70000, 200000};
        uint32_t n = sizes[rng() % 11];
        if (op < 4) { // write
            for (uint32_t i = 0; i < n; i++)
                buf[i] = (uint8_t)rng();
            ASSERT_TRUE(PlatWrite(f, buf.data(), n));
            if (model.size() < pos + n)
                model.resize(pos + n, 0);
            memcpy(model.data() + pos, buf.data(), n);
            pos += n;
        } else if (op < 7) { // read
            uint32_t got = 0;
            ASSERT_TRUE(PlatRead(f, buf.data(), n, &got));
            uint64_t avail = pos < model.size() ? model.size() - pos : 0;
            ASSERT_EQ(got, (uint32_t)std::min<uint64_t>(n, avail)) << "step " << step;
            if (got > 0) {
                ASSERT_EQ(0, memcmp(buf.data(), model.data() + pos, got)) << "step " << step;
            }
            pos += got;
        } else if (op < 9) { // seek somewhere inside or just past the end
            uint64_t to = model.empty() ? 0 : rng() % (model.size() + 100);
            uint64_t now = 0;
            ASSERT_TRUE(PlatSeek(f, (int64_t)to, PlatFromStart, &now));
            ASSERT_EQ(now, to);
            pos = to;
        } else { // size
            uint64_t size = 0;
            ASSERT_TRUE(PlatSize(f, &size));
            ASSERT_EQ(size, model.size());
        }
        if (model.size() > 3000000) {
            ASSERT_TRUE(PlatSeek(f, 0, PlatFromStart, nullptr));
            pos = 0;
        }
    }
    ASSERT_TRUE(PlatClose(f));
    EXPECT_EQ(ReadAll(path), model);
}

TEST(PlatformFile, SeekRelativeAndErrors)
{
    std::string path = TempDir() + "seek.bin";
    PlatFile *f = PlatCreate(path.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(PlatWrite(f, "abcdef", 6));
    uint64_t p;
    ASSERT_TRUE(PlatSeek(f, -2, PlatFromEnd, &p));
    EXPECT_EQ(p, 4u);
    char c[2];
    ASSERT_TRUE(PlatReadExact(f, c, 2));
    EXPECT_EQ(0, memcmp(c, "ef", 2));
    EXPECT_FALSE(PlatReadExact(f, c, 1)); // at the end
    EXPECT_FALSE(PlatSeek(f, -7, PlatFromCurrent, &p)); // before the start
    EXPECT_TRUE(PlatClose(f));
    EXPECT_TRUE(PlatClose(nullptr));
}

#ifndef _WIN32
// A write that only fails when the buffer is flushed must still be
// reported, by the flush and by the close.
TEST(PlatformFile, DeferredWriteErrorIsReported)
{
    PlatFile *f = PlatCreate("/dev/full");
    if (!f)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_TRUE(PlatWrite(f, "x", 1)); // held in the buffer
    EXPECT_FALSE(PlatClose(f));

    f = PlatCreate("/dev/full");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(PlatWrite(f, "x", 1));
    EXPECT_FALSE(PlatFlush(f));
    EXPECT_FALSE(PlatWrite(f, "y", 1)); // the error sticks
    EXPECT_FALSE(PlatClose(f));
}

// A full disk that shows only when the buffer reaches the file is still
// a full disk: the cause stays with the file, whatever failed between.
TEST(PlatformFailure, FullDiskKeepsItsCauseUntilTheClose)
{
    PlatFile *f = PlatCreate("/dev/full");
    if (!f)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_TRUE(PlatWrite(f, "x", 1));
    EXPECT_FALSE(PlatFlush(f));
    EXPECT_EQ(PlatErrDiskFull, PlatLastFailure().Kind);
    EXPECT_FALSE(PlatOpenRead("/nonexistent/x", PlatShareRead));
    EXPECT_EQ(PlatErrNotFound, PlatLastFailure().Kind);
    EXPECT_FALSE(PlatClose(f));
    PlatFailure why = PlatLastFailure();
    EXPECT_EQ(PlatErrDiskFull, why.Kind);
    char text[200];
    EXPECT_GT(PlatFailureText(why, text, sizeof text), 0u);
    EXPECT_STREQ(strerror(ENOSPC), text);
}
#endif

// Each kind the engines word differently, as the system reports it; a
// failure that is not the system's has no cause.
TEST(PlatformFailure, KindsAsTheSystemReportsThem)
{
    std::string dir = TempDir();
    std::string a = dir + "a.txt", b = dir + "b.txt";
    ASSERT_TRUE(PlatClose(PlatCreate(a.c_str())));
    ASSERT_TRUE(PlatClose(PlatCreate(b.c_str())));

    EXPECT_EQ(nullptr, PlatOpenRead((dir + "missing.txt").c_str(), PlatShareRead));
    EXPECT_EQ(PlatErrNotFound, PlatLastFailure().Kind);
    EXPECT_FALSE(PlatRename(a.c_str(), b.c_str()));       // never replaces
    EXPECT_EQ(PlatErrOther, PlatLastFailure().Kind);
    char text[200];
    EXPECT_GT(PlatFailureText(PlatLastFailure(), text, sizeof text), 0u);
    EXPECT_EQ(nullptr, strchr(text, '\n'));                 // one line

    PlatFile *f = PlatOpenRead(a.c_str(), PlatShareRead);
    ASSERT_NE(nullptr, f);
    char byte;
    EXPECT_FALSE(PlatReadExact(f, &byte, 1));              // empty: no error of the system's
    EXPECT_EQ(PlatErrNone, PlatLastFailure().Kind);
    EXPECT_EQ(0u, PlatFailureText(PlatLastFailure(), text, sizeof text));
#ifdef _WIN32
    // Held open without write sharing: a writer is refused as "in use".
    EXPECT_EQ(nullptr, PlatCreate(a.c_str()));
    EXPECT_EQ(PlatErrInUse, PlatLastFailure().Kind);
#endif
    EXPECT_TRUE(PlatClose(f));
    PlatClearFailure();
    EXPECT_EQ(PlatErrNone, PlatLastFailure().Kind);
}

TEST(PlatformNames, FoldersFilesRenameDelete)
{
    std::string dir = TempDir();
    EXPECT_EQ(PlatPathKind(dir.c_str()), PlatIsFolder);
    EXPECT_EQ(PlatOpenRead(dir.substr(0, dir.size() - 1).c_str(), PlatShareRead), nullptr)
        << "a folder must never open as a file";
    std::string a = dir + "a.txt", b = dir + "b.txt";
    PlatFile *f = PlatCreate(a.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(PlatClose(f));
    EXPECT_EQ(PlatCreateNew(a.c_str()), nullptr) << "CreateNew must not reuse a file";
    EXPECT_EQ(PlatPathKind(a.c_str()), PlatIsFile);
    f = PlatCreate(b.c_str());
    ASSERT_TRUE(PlatClose(f));
    EXPECT_FALSE(PlatRename(a.c_str(), b.c_str())) << "rename never replaces";
    EXPECT_TRUE(PlatDeleteFile(b.c_str()));
    EXPECT_TRUE(PlatRename(a.c_str(), b.c_str()));
    EXPECT_EQ(PlatPathKind(a.c_str()), PlatMissing);
    EXPECT_FALSE(PlatDeleteFile(a.c_str()));
    EXPECT_FALSE(PlatDeleteFile(dir.c_str())) << "folders are not deleted as files";
}

// Big5 names whose trail bytes are "\" (0x5C) and "|" (0x7C): 功 = A5 5C,
// 許 = B3 5C, 蓋 = BB 5C.  They must name one file, not a folder path.
TEST(PlatformNames, Big5TrailBytesAreNotSeparators)
{
    EXPECT_TRUE(PlatIsLeadByte(0xA5));
    EXPECT_FALSE(PlatIsLeadByte('\\'));
    std::string dir = TempDir();
    std::string name = dir + "\xA5\x5C\xAF\xE0\xB3\x5C.txt";
    PlatFile *f = PlatCreate(name.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(PlatWrite(f, "big5", 4));
    ASSERT_TRUE(PlatClose(f));
    EXPECT_EQ(PlatPathKind(name.c_str()), PlatIsFile);

    std::string sub = dir + "\xBB\x5C";
    ASSERT_TRUE(PlatMakeFolder(sub.c_str()));
    EXPECT_EQ(PlatPathKind(sub.c_str()), PlatIsFolder);

    struct Seen { int file = 0, folder = 0; } seen;
    ASSERT_TRUE(PlatListFolder(dir.c_str(), [](const char *n, int isFolder, void *ctx) {
        Seen *s = (Seen *)ctx;
        if (!strcmp(n, "\xA5\x5C\xAF\xE0\xB3\x5C.txt") && !isFolder)
            s->file++;
        if (!strcmp(n, "\xBB\x5C") && isFolder)
            s->folder++;
        return 0;
    }, &seen));
    EXPECT_EQ(seen.file, 1);
    EXPECT_EQ(seen.folder, 1);
}

// Stamps are MS-DOS local time: what is set is what is read back, at the
// two-second resolution of the format.
TEST(PlatformTimes, DosTimeRoundTrip)
{
    std::string path = TempDir() + "t.bin";
    static const uint32_t stamps[] = {
        (uint32_t)((((2001 - 1980) << 9) | (9 << 5) | 11) << 16) | ((8 << 11) | (46 << 5) | 20),
        (uint32_t)((((2024 - 1980) << 9) | (7 << 5) | 15) << 16) | ((23 << 11) | (59 << 5) | 29),
        (uint32_t)((((1990 - 1980) << 9) | (1 << 5) | 1) << 16),
    };
    for (uint32_t s : stamps) {
        PlatFile *f = PlatCreate(path.c_str());
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(PlatWrite(f, "data", 4)); // buffered: must not move the stamp later
        ASSERT_TRUE(PlatSetDosTime(f, s));
        ASSERT_TRUE(PlatClose(f));
        EXPECT_EQ(PlatGetDosTime(path.c_str()), s);
    }
    PlatFile *f = PlatCreate(path.c_str());
    EXPECT_FALSE(PlatSetDosTime(f, (uint32_t)((13 << 5) | 1) << 16)) << "month 13";
    PlatClose(f);
}

TEST(PlatformSystem, TempFolderAndModulePath)
{
    char t[PLAT_MAX_PATH];
    uint32_t n = PlatTempFolder(t, sizeof t);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(t[n - 1], '\\');
    EXPECT_EQ(PlatPathKind(t), PlatIsFolder);
    EXPECT_EQ(PlatTempFolder(t, 2), 0u) << "too small a buffer is refused";
    char m[1024];
    ASSERT_GT(PlatModulePath(m, sizeof m), 0u);
    EXPECT_EQ(PlatPathKind(m), PlatIsFile);
}

// ---- signed program files ----------------------------------------------

// What PlatSignedDataEnd makes of a file: where its data ends, and how many
// zero bytes before that may be padding.
struct DataEnd {
    uint64_t End;
    uint32_t Padding;
};

DataEnd SignedDataEndOf(const std::string &dir, const std::vector<uint8_t> &bytes)
{
    std::string path = dir + "signed.exe";
    PlatFile *f = PlatCreate(path.c_str());
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(PlatWrite(f, bytes.data(), (uint32_t)bytes.size()));
    EXPECT_TRUE(PlatClose(f));
    f = PlatOpenRead(path.c_str(), PlatShareRead);
    EXPECT_NE(f, nullptr);
    DataEnd got = {0, 99};
    uint64_t at = 0;
    EXPECT_TRUE(PlatSeek(f, 5, PlatFromStart, nullptr));
    EXPECT_TRUE(PlatSignedDataEnd(f, &got.End, &got.Padding));
    EXPECT_TRUE(PlatSeek(f, 0, PlatFromCurrent, &at));
    EXPECT_EQ(at, 5u) << "the file position is kept";
    PlatClose(f);
    return got;
}

// A program with 13 bytes of data (3 of padding follow them when signed).
const size_t DataBytes = 13;

std::vector<uint8_t> ProgramWithData(pe::Kind kind = pe::Pe32)
{
    std::vector<uint8_t> b = pe::Headers(kind);
    for (size_t i = 0; i < DataBytes; i++)
        b.push_back((uint8_t)('a' + i));
    return b;
}

TEST(PlatformSigned, SignatureEndsTheData)
{
    std::string dir = TempDir();
    for (pe::Kind kind : {pe::Pe32, pe::Pe32Plus}) {
        std::vector<uint8_t> b = ProgramWithData(kind);
        size_t dataEnd = b.size();
        size_t table = pe::AppendSignature(b, kind);
        DataEnd got = SignedDataEndOf(dir, b);
        EXPECT_EQ(got.End, table) << "kind " << kind;
        EXPECT_EQ(got.Padding, table - dataEnd);
    }
    // Data that ends on an 8-byte boundary, with zeros of its own at the
    // end: those may be padding as far as the layer can tell; the caller's
    // format decides.
    std::vector<uint8_t> b = pe::Headers();
    while (b.size() % 8 != 6)
        b.push_back('x');
    b.push_back(0);
    b.push_back(0);
    size_t table = pe::AppendSignature(b);
    DataEnd got = SignedDataEndOf(dir, b);
    EXPECT_EQ(got.End, table);
    EXPECT_EQ(got.Padding, 2u);
}

// Every damage leaves an ordinary file whose data runs to its end.
TEST(PlatformSigned, DamagedHeadersAndTablesAreNoSignature)
{
    using Damage = void (*)(std::vector<uint8_t> &);
    struct Case {
        const char *what;
        Damage damage;
    };
    static size_t table;   // start of the table of the case at hand
    const Case cases[] = {
        {"unsigned: directory size 0", [](std::vector<uint8_t> &b) { pe::Put32(b, pe::SecurityAt(pe::Pe32) + 4, 0); }},
        {"a byte after the certificate", [](std::vector<uint8_t> &b) { b.push_back(0); }},
        {"table not at the end", [](std::vector<uint8_t> &b) {
             pe::Put32(b, pe::SecurityAt(pe::Pe32) + 4, (uint32_t)(b.size() - table - 8)); }},
        {"directory past the end", [](std::vector<uint8_t> &b) {
             pe::Put32(b, pe::SecurityAt(pe::Pe32), (uint32_t)b.size() + 8); }},
        {"offset + size wraps 32 bits", [](std::vector<uint8_t> &b) {
             pe::Put32(b, pe::SecurityAt(pe::Pe32), 0xFFFFFFF8u);
             pe::Put32(b, pe::SecurityAt(pe::Pe32) + 4, (uint32_t)b.size() + 8); }},
        {"table over the headers", [](std::vector<uint8_t> &b) {
             pe::Put32(b, pe::SecurityAt(pe::Pe32), 8);
             pe::Put32(b, pe::SecurityAt(pe::Pe32) + 4, (uint32_t)b.size() - 8); }},
        {"no MZ", [](std::vector<uint8_t> &b) { b[1] = 'X'; }},
        {"e_lfanew past the end", [](std::vector<uint8_t> &b) { pe::Put32(b, 0x3C, (uint32_t)b.size()); }},
        {"e_lfanew near 4 GiB", [](std::vector<uint8_t> &b) { pe::Put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [](std::vector<uint8_t> &b) { b[pe::NewHeaderAt + 1] = 'X'; }},
        {"optional header magic unknown", [](std::vector<uint8_t> &b) { pe::Put16(b, pe::OptionalAt, 0x107); }},
        {"PE32+ magic on a PE32 header", [](std::vector<uint8_t> &b) { pe::Put16(b, pe::OptionalAt, 0x20B); }},
        {"four directories only", [](std::vector<uint8_t> &b) { pe::Put32(b, pe::CountAt(pe::Pe32), 4); }},
        {"optional header too short for entry 4", [](std::vector<uint8_t> &b) {
             pe::Put16(b, pe::OptionalSizeAt, 96 + 4 * 8); }},
        {"optional header past the end", [](std::vector<uint8_t> &b) { pe::Put16(b, pe::OptionalSizeAt, 0xFFFF); }},
        {"certificate length 0", [](std::vector<uint8_t> &b) { pe::Put32(b, table, 0); }},
        {"certificate longer than the table", [](std::vector<uint8_t> &b) {
             pe::Put32(b, table, (uint32_t)(b.size() - table + 1)); }},
        {"certificate revision unknown", [](std::vector<uint8_t> &b) { pe::Put16(b, table + 4, 0x0300); }},
        {"a second entry cut short", [](std::vector<uint8_t> &b) {
             pe::Put32(b, table, 16);                 // the rest is no whole entry
             pe::Put32(b, table + 16, 0x7FFFFFFF); }},
    };
    std::string dir = TempDir();
    for (const Case &c : cases) {
        std::vector<uint8_t> b = ProgramWithData();
        table = pe::AppendSignature(b);
        c.damage(b);
        DataEnd got = SignedDataEndOf(dir, b);
        EXPECT_EQ(got.End, b.size()) << c.what;
        EXPECT_EQ(got.Padding, 0u) << c.what;
    }
    // Too short for a DOS header, and empty.
    for (size_t n : {0, 1, 63}) {
        std::vector<uint8_t> b = ProgramWithData();
        b.resize(n);
        EXPECT_EQ(SignedDataEndOf(dir, b).End, n);
    }
}

} // namespace
