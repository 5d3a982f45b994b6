/*
 * platform_signed.cpp -- where a program file's own data ends when the
 * program is signed.
 *
 * Both programs carry their data at the end of their own file (the
 * self-extractor its archive, the patcher its payload) and find it from
 * there.  Signing a program (Authenticode) adds a certificate table
 * after everything else and points the PE header's security directory
 * at it, having first padded the file with zero bytes to a multiple of
 * eight:
 *
 *   MZ header ... e_lfanew --> "PE\0\0" | COFF header | optional header
 *                                                        data directory 4:
 *                                                        file offset, size
 *   ... image ... | data | zero padding (0-7) | certificate table  (EOF)
 *                        ^ the data ends here    ^ offset     offset+size
 *
 * The table is taken as the signature only when every step holds: the
 * headers lie inside the file, the optional header is PE32 or PE32+ and
 * has room for the directory, the table starts after the headers and
 * ends exactly at the end of the file, and it is a sequence of
 * certificate entries (length, revision, type; each starting on an
 * eight-byte boundary) that fills it.  No length read from the file is
 * used before it is checked against the file's size.  Anything else is
 * an ordinary file whose data runs to its end, so an unsigned file with
 * bytes appended, or a signed one with bytes after its certificate,
 * keeps being refused by the format check of its reader.
 *
 * Whether the zero bytes before the table are padding or the last bytes
 * of the data, only the data's own format can tell; the caller gets the
 * table's start and the count of zeros that may be padding, and pins
 * the end with its own record.  Portable: only reads through this layer.
 */
#include "platform.h"

#define DOS_HEADER 64
#define NEW_HEADER_FIELD 0x3C          /* e_lfanew: where "PE\0\0" is */
#define PE_SIGNATURE 0x00004550u       /* "PE\0\0" */
#define COFF_HEADER 20
#define OPTIONAL_SIZE_FIELD 16         /* within the COFF header */
#define PE32_MAGIC 0x10B
#define PE32_PLUS_MAGIC 0x20B
#define PE32_COUNT_FIELD 92            /* NumberOfRvaAndSizes */
#define PE32_PLUS_COUNT_FIELD 108
#define DIRECTORY_ENTRY 8              /* file offset, size */
#define SECURITY_DIRECTORY 4
#define DIRECTORIES_READ ((SECURITY_DIRECTORY + 1) * DIRECTORY_ENTRY)
#define OPTIONAL_READ (PE32_PLUS_COUNT_FIELD + 4 + DIRECTORIES_READ)
#define CERTIFICATE_HEADER 8           /* length, revision, type */
#define CERTIFICATE_ALIGN 8
#define REVISION_1 0x0100
#define REVISION_2 0x0200
#define MOST_CERTIFICATES 16           /* bounds the walk; signers write one */

static uint32_t Get16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
static uint32_t Get32(const uint8_t *p) { return Get16(p) | (Get16(p + 2) << 16); }

/* n bytes at position at, which the caller has checked to lie in the file. */
static int ReadAt(PlatFile *f, uint64_t at, void *buf, uint32_t n)
{
    return PlatSeek(f, (int64_t)at, PlatFromStart, 0) && PlatReadExact(f, buf, n);
}

/* The certificate table's start and size in a file of the given size;
 * *size stays 0 when the headers do not name one that closes the file.
 * *headersEnd receives where the headers end.  False on an I/O failure. */
static int FindTable(PlatFile *f, uint64_t fileSize, uint64_t *start, uint64_t *size, uint64_t *headersEnd)
{
    uint8_t dos[DOS_HEADER], pe[4 + COFF_HEADER], opt[OPTIONAL_READ];
    *size = 0;
    if (fileSize < DOS_HEADER)
        return 1;
    if (!ReadAt(f, 0, dos, DOS_HEADER))
        return 0;
    uint64_t peAt = Get32(dos + NEW_HEADER_FIELD);
    if (dos[0] != 'M' || dos[1] != 'Z' || peAt + sizeof pe > fileSize)
        return 1;
    if (!ReadAt(f, peAt, pe, sizeof pe))
        return 0;
    uint64_t optAt = peAt + sizeof pe;
    uint32_t optSize = Get16(pe + 4 + OPTIONAL_SIZE_FIELD);
    if (Get32(pe) != PE_SIGNATURE || optAt + optSize > fileSize || optSize < 2)
        return 1;
    if (!ReadAt(f, optAt, opt, 2))
        return 0;
    uint32_t countAt = Get16(opt) == PE32_MAGIC ? PE32_COUNT_FIELD
                     : Get16(opt) == PE32_PLUS_MAGIC ? PE32_PLUS_COUNT_FIELD : 0;
    uint32_t need = countAt + 4 + DIRECTORIES_READ;
    if (!countAt || optSize < need)
        return 1;
    if (!ReadAt(f, optAt, opt, need))
        return 0;
    const uint8_t *security = opt + countAt + 4 + SECURITY_DIRECTORY * DIRECTORY_ENTRY;
    uint64_t tableAt = Get32(security), tableSize = Get32(security + 4);
    *headersEnd = optAt + optSize;
    if (Get32(opt + countAt) <= SECURITY_DIRECTORY || tableSize < CERTIFICATE_HEADER ||
        tableAt < *headersEnd || tableAt + tableSize != fileSize)
        return 1;
    *start = tableAt;
    *size = tableSize;
    return 1;
}

/* Whether the table is certificate entries from its start to its end;
 * the last may stop short of the next eight-byte boundary.  False also
 * on an I/O failure, with *failed set. */
static int IsCertificateTable(PlatFile *f, uint64_t at, uint64_t end, int *failed)
{
    for (int i = 0; i < MOST_CERTIFICATES; i++) {
        uint8_t entry[CERTIFICATE_HEADER];
        if (end - at < CERTIFICATE_HEADER)
            return 0;
        if (!ReadAt(f, at, entry, CERTIFICATE_HEADER)) {
            *failed = 1;
            return 0;
        }
        uint32_t length = Get32(entry), revision = Get16(entry + 4);
        if (length < CERTIFICATE_HEADER || length > end - at ||
            (revision != REVISION_1 && revision != REVISION_2))
            return 0;
        at += ((uint64_t)length + CERTIFICATE_ALIGN - 1) & ~(uint64_t)(CERTIFICATE_ALIGN - 1);
        if (at >= end)
            return 1;
    }
    return 0;
}

/* Zero bytes just before a table at an eight-byte boundary, at most 7,
 * none from the headers.  False on an I/O failure. */
static int CountPadding(PlatFile *f, uint64_t tableAt, uint64_t headersEnd, uint32_t *padding)
{
    uint8_t before[CERTIFICATE_ALIGN - 1];
    uint32_t n = CERTIFICATE_ALIGN - 1;
    *padding = 0;
    if (tableAt % CERTIFICATE_ALIGN != 0)
        return 1;               /* the signer did not align: nothing was padded */
    if (tableAt - headersEnd < n)
        n = (uint32_t)(tableAt - headersEnd);
    if (n && !ReadAt(f, tableAt - n, before, n))
        return 0;
    while (*padding < n && before[n - 1 - *padding] == 0)
        (*padding)++;
    return 1;
}

int PlatSignedDataEnd(PlatFile *f, uint64_t *end, uint32_t *padding)
{
    uint64_t back = PlatTell(f), fileSize = 0, tableAt = 0, tableSize = 0, headersEnd = 0;
    int failed = 0;
    *padding = 0;
    if (!PlatSize(f, &fileSize))
        return 0;
    *end = fileSize;
    if (!FindTable(f, fileSize, &tableAt, &tableSize, &headersEnd))
        failed = 1;
    else if (tableSize && IsCertificateTable(f, tableAt, fileSize, &failed)) {
        *end = tableAt;
        failed = !CountPadding(f, tableAt, headersEnd, padding);
    }
    return PlatSeek(f, (int64_t)back, PlatFromStart, 0) && !failed;
}
