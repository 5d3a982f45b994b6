/*
 * Checksum.cpp -- the file checksum and the record's checksum memo.
 *
 * The checksum of a file is the CRC-32 register (reflected polynomial
 * 0xEDB88320) started at 0xFFFFFFFF and run over the covered bytes,
 * without the final complement; an exclusion range (start, length)
 * takes bytes start .. start+length-1 out of the coverage, length 0
 * covering everything.  "abc" gives 0xCADBBE3D, nothing 0xFFFFFFFF.
 *
 * A run checksums whole files several times (sources, targets, every
 * product), so the register update is the engine's hottest loop:
 *
 *   ChecksumPortable   sixteen bytes per step through sixteen tables
 *                      (16 KiB, built once): table k gives the effect
 *                      of a byte followed by k zero bytes.  Plain C++.
 *   ChecksumFolded     where the processor has carry-less
 *                      multiplication and the system saves the vector
 *                      registers: 64 bytes per step by folding
 *                      (PlatCrcFold, shared with the self-extractor),
 *                      128 where it has the 256-bit form
 *                      (PlatCrcFoldWide), the portable loop for the
 *                      tail and elsewhere.
 *
 * Both give the same register; the tests compare each with a plain
 * byte-at-a-time loop.
 *
 * The memo: within one record the same unchanged file is often tested
 * more than once (target test, source test on the same path, the first
 * variant's source check), and the decoder already knows the checksum
 * of the product it has just written.  The memo holds the last
 * (path, range, size, checksum); the record pass clears it when a
 * record starts and before it moves or writes any file, the decoder
 * before it creates any file, and a deletion of the remembered path
 * drops it.  A remembered value is used only when the path is the same
 * text, the range is the same and the file, opened again, still has
 * the remembered size.
 */
#include <string.h>

#include "Checksum.h"
#include "PatchState.h"
#include "PathText.h"

/* ---- tables --------------------------------------------------------- */

static uint32_t CrcTable[16][256];
static bool TablesReady;

static void BuildTables(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        CrcTable[0][n] = c;
    }
    for (int t = 1; t < 16; t++)
        for (uint32_t n = 0; n < 256; n++)
            CrcTable[t][n] = CrcTable[0][CrcTable[t - 1][n] & 0xFF] ^ (CrcTable[t - 1][n] >> 8);
    TablesReady = true;
}

uint32_t ChecksumPortable(uint32_t crc, const void *data, size_t n)
{
    if (!TablesReady)
        BuildTables();
    const uint8_t *p = (const uint8_t *)data;
    const uint32_t (*T)[256] = CrcTable;
    while (n >= 16) {
        uint32_t a = crc ^ GetLE32(p), b = GetLE32(p + 4);
        uint32_t c = GetLE32(p + 8), d = GetLE32(p + 12);
        crc = T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24] ^
              T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24] ^
              T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24] ^
              T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--)
        crc = T[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

/* ---- folding with carry-less multiplication (platform layer) ------- */

bool ChecksumFoldedAvailable(void)
{
    return PlatCrcFoldUsable() != 0;
}

uint32_t ChecksumFolded(uint32_t crc, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    if (n >= 64 && ChecksumFoldedAvailable()) {
        size_t blocks = n & ~(size_t)15;
        crc = n >= 128 && PlatCrcFoldWideUsable() ? PlatCrcFoldWide(crc, p, blocks)
                                                  : PlatCrcFold(crc, p, blocks);
        p += blocks;
        n -= blocks;
    }
    return ChecksumPortable(crc, p, n);
}

uint32_t ChecksumUpdate(uint32_t crc, const void *data, size_t n)
{
    /* Short pieces are not worth the set-up of the folding. */
    if (n >= 256 && ChecksumFoldedAvailable())
        return ChecksumFolded(crc, data, n);
    return ChecksumPortable(crc, data, n);
}

uint32_t ChecksumCovered(uint32_t crc, uint64_t pos, const void *data, uint32_t n,
                         ExclusionRange range)
{
    const uint8_t *p = (const uint8_t *)data;
    uint64_t end = pos + n;
    if (range.Length == 0)
        return ChecksumUpdate(crc, p, n);
    uint64_t skipFrom = range.Start;
    uint64_t skipTo = (uint64_t)range.Start + range.Length;
    /* Covered parts of [pos, end): before skipFrom and from skipTo on. */
    if (pos < skipFrom) {
        uint64_t stop = end < skipFrom ? end : skipFrom;
        crc = ChecksumUpdate(crc, p, (size_t)(stop - pos));
    }
    if (end > skipTo) {
        uint64_t from = pos > skipTo ? pos : skipTo;
        crc = ChecksumUpdate(crc, p + (from - pos), (size_t)(end - from));
    }
    return crc;
}

/* ---- files ------------------------------------------------------------ */

/* Read in large pieces: the platform layer hands reads of this size
 * straight to the system, with no copy through its own buffer. */
#define CHECKSUM_PIECE 65536

bool MeasureChecksum(PlatFile *file, ExclusionRange range, uint32_t *checksum)
{
    static uint8_t piece[CHECKSUM_PIECE];
    uint32_t crc = 0xFFFFFFFFu;
    if (!PlatSeek(file, 0, PlatFromStart, NULL))
        return false;
    uint64_t pos = 0;
    for (;;) {
        uint32_t got = 0;
        if (!PlatRead(file, piece, sizeof piece, &got))
            return false;
        if (got == 0)
            break;
        crc = ChecksumCovered(crc, pos, piece, got, range);
        pos += got;
    }
    *checksum = crc;
    return true;
}

uint32_t FileChecksum(PlatFile *file, ExclusionRange range)
{
    uint32_t crc = 0;
    if (MeasureChecksum(file, range, &crc))
        return crc;
    /* An unreadable file gives 0.  The engine itself never compares
     * that value: it uses MeasureChecksum, which tells a read failure
     * apart from a checksum. */
    return 0;
}

/* ---- the memo ------------------------------------------------------- */

static struct {
    bool Valid;
    char Path[TEXT_CAP];
    ExclusionRange Range;
    uint64_t Size;
    uint32_t Checksum;
} Memo;

void ForgetChecksums(void)
{
    Memo.Valid = false;
}

void ForgetChecksumOf(const char *path)
{
    if (Memo.Valid && path && strcmp(path, Memo.Path) == 0)
        Memo.Valid = false;
}

void RememberChecksum(const char *path, ExclusionRange range, uint64_t size,
                      uint32_t checksum)
{
    size_t n = strlen(path);
    if (n >= sizeof Memo.Path) {
        Memo.Valid = false;
        return;
    }
    memcpy(Memo.Path, path, n + 1);
    Memo.Range = range;
    Memo.Size = size;
    Memo.Checksum = checksum;
    Memo.Valid = true;
}

bool RecallChecksum(const char *path, uint64_t size, ExclusionRange range,
                    uint32_t *checksum)
{
    if (Memo.Valid && Memo.Size == size && Memo.Range.Start == range.Start &&
        Memo.Range.Length == range.Length && strcmp(Memo.Path, path) == 0) {
        *checksum = Memo.Checksum;
        return true;
    }
    return false;
}

bool FileChecksumOf(const char *path, PlatFile *file, uint64_t size,
                    ExclusionRange range, uint32_t *checksum)
{
    if (RecallChecksum(path, size, range, checksum))
        return true;
    if (!MeasureChecksum(file, range, checksum))
        return false;
    RememberChecksum(path, range, size, *checksum);
    return true;
}
