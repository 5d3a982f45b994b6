/*
 * platform.h -- the small operating-system layer under both engines.
 *
 * The patch engine and the self-extractor engine never call the OS
 * directly: they call these procedures, which have a Win32 backend
 * (kernel32/advapi32, the real product) and a POSIX backend (so the
 * engines build and test natively on Linux, under sanitizers and
 * fuzzers).
 *
 * Paths are always Windows paths ("C:\dir\name.ext", "sub\name").  The
 * POSIX backend turns each "\" into "/" before it touches the file
 * system, skipping the trail bytes of double-byte characters, and acts
 * as if the ANSI code page were 950 (Big5), the product's home.
 *
 * Files are buffered underneath: callers may read and write in small
 * pieces (the payload format works in pieces of a few hundred bytes)
 * without paying a system call per piece.  Write errors surface either
 * from PlatWrite or, for data still held in the buffer, from PlatFlush
 * or PlatClose -- a caller that cares about its output checks both.
 *
 * Plain C-style procedures so the self-extractor stub, which must stay
 * tiny, can use them without exceptions or the C++ library.
 */
#ifndef PLATFORM_H
#define PLATFORM_H

#include <stddef.h>
#include <stdint.h>

typedef struct PlatFile PlatFile;

enum PlatSeekFrom { PlatFromStart = 0, PlatFromCurrent = 1, PlatFromEnd = 2 };

/* PlatIsOther: something that is neither a regular file nor a folder (a
 * device such as /dev/null); never to be moved, replaced or deleted. */
enum PlatPathKind { PlatMissing = 0, PlatIsFile = 1, PlatIsFolder = 2, PlatIsOther = 3 };

/* Sharing granted to others while we hold a file open for reading. */
enum PlatShare { PlatShareRead = 1, PlatShareWrite = 2 };

enum PlatRegRoot { PlatHKCU = 1, PlatHKLM = 2, PlatHKU = 3 };

/* Longest path the engines build; Win32's MAX_PATH. */
#define PLAT_MAX_PATH 260

/* ---- files -------------------------------------------------------- */

/* Open an existing file read-only.  share: PlatShare bits.  NULL on failure. */
PlatFile *PlatOpenRead(const char *path, int share);

/* Create a file, or truncate an existing one, for reading and writing.
 * Others may read it meanwhile.  NULL on failure. */
PlatFile *PlatCreate(const char *path);

/* Create a file that must not exist yet (for temporary files, so two
 * programs that pick the same free name never share one file).  NULL
 * when it exists or cannot be created. */
PlatFile *PlatCreateNew(const char *path);

/* Open an existing file for reading and writing, without truncating it
 * (to stamp a finished file's time).  Others may read it meanwhile.
 * NULL on failure. */
PlatFile *PlatOpenUpdate(const char *path);

/* Read up to n bytes at the current position; *got receives the count
 * (0 at end of file).  False only on an I/O error. */
int PlatRead(PlatFile *f, void *buf, uint32_t n, uint32_t *got);

/* Read exactly n bytes; false on an I/O error or when fewer are there. */
int PlatReadExact(PlatFile *f, void *buf, uint32_t n);

/* Write exactly n bytes at the current position; false on failure. */
int PlatWrite(PlatFile *f, const void *buf, uint32_t n);

/* Push buffered writes to the OS; false if any of them failed. */
int PlatFlush(PlatFile *f);

/* Move the position; *pos (may be NULL) receives the new position.
 * Positions beyond the end are allowed (as on Win32); a negative
 * resulting position fails. */
int PlatSeek(PlatFile *f, int64_t distance, int from, uint64_t *pos);

/* Current position. */
uint64_t PlatTell(PlatFile *f);

/* File size, including data still held in the write buffer. */
int PlatSize(PlatFile *f, uint64_t *size);

/* Set the last-write time from a 32-bit MS-DOS date (high 16 bits) and
 * time (low 16 bits) taken as local time.  Leaves creation and access
 * times alone.  False when the stamp is invalid or cannot be set. */
int PlatSetDosTime(PlatFile *f, uint32_t dosDateTime);

/* Flush and close; false if a buffered write or the close failed.
 * NULL is accepted and returns true. */
int PlatClose(PlatFile *f);

/* ---- names -------------------------------------------------------- */

int PlatPathKind(const char *path);             /* enum PlatPathKind */
int PlatRename(const char *from, const char *to); /* fails if 'to' exists */
int PlatDeleteFile(const char *path);
int PlatMakeFolder(const char *path);            /* one level */
/* Clear a file's read-only attribute (POSIX: give the owner write
 * permission), so that it can be deleted or replaced. */
int PlatMakeWritable(const char *path);

/* Last-write time of a file as an MS-DOS local date/time; 0 on failure. */
uint32_t PlatGetDosTime(const char *path);

/* Enumerate the entries of a folder (".", ".." included, as the OS
 * delivers them).  The callback returns nonzero to stop.  False when
 * the folder cannot be listed. */
typedef int (*PlatFolderVisitor)(const char *name, int isFolder, void *ctx);
int PlatListFolder(const char *folder, PlatFolderVisitor visit, void *ctx);

/* ---- why a call failed ---------------------------------------------- */

/* What the system said when a file or name operation above failed,
 * sorted by what the user must be told: a full disk, a refusal (no
 * right, a read-only medium), a file in use by another program, a
 * missing file or folder, anything else.  PlatErrNone: the failure was
 * not the system's (a short read at the end of a file, a name that
 * exists where the backend refuses to replace it is PlatErrOther). */
enum PlatErrorKind {
    PlatErrNone = 0,
    PlatErrDiskFull = 1,
    PlatErrAccessDenied = 2,
    PlatErrInUse = 3,
    PlatErrNotFound = 4,
    PlatErrOther = 5
};

typedef struct PlatFailure {
    int Kind;            /* enum PlatErrorKind */
    int Code;            /* the system's own number (errno, GetLastError) */
} PlatFailure;

/* The latest failure of a file or name operation.  A later success does
 * not clear it, a later failure replaces it: read it right after the
 * call that failed.  A write that failed in a file's buffer is reported
 * again, with its own cause, by that file's PlatWrite, PlatFlush and
 * PlatClose.  Queries (PlatPathKind, PlatGetDosTime) never set it. */
PlatFailure PlatLastFailure(void);
/* Forget the latest failure: a caller that starts a step of several
 * calls clears it, so that a failure of the step that was not the
 * system's is not blamed on an older cause. */
void PlatClearFailure(void);

/* The system's own words for a failure, one line, cut to cap (which
 * includes the terminator); 0 when there are none (PlatErrNone). */
uint32_t PlatFailureText(PlatFailure failure, char *buf, uint32_t cap);

/* ---- system ------------------------------------------------------- */

/* The system temporary folder, with a trailing "\".  Returns its length,
 * 0 on failure.  cap includes the terminator. */
uint32_t PlatTempFolder(char *buf, uint32_t cap);

/* Full path of the running program's own file; length, 0 on failure. */
uint32_t PlatModulePath(char *buf, uint32_t cap);

/* True when c is the first byte of a double-byte character in the ANSI
 * code page.  Every scan of a path for "\", "/" or "|" must step over
 * the byte that follows such a lead byte: Big5 trail bytes include
 * 0x5C and 0x7C. */
int PlatIsLeadByte(unsigned char c);

/* True when name, taken from an archive or a patch, names a file below
 * the folder it is joined to, on Windows: not empty, not absolute, no
 * drive or stream (":"), no component that Windows turns into ".." or
 * into nothing (dots, blanks and tabs only, other than "."), no device
 * name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension).
 * The one name rule of both engines. */
int PlatIsSafeRelativeName(const char *name);

/* Read a registry value.  buf may be NULL to ask for the size only.
 * *size receives the data size in bytes.  allAccess opens the key with
 * KEY_ALL_ACCESS instead of KEY_READ.  Always false on POSIX. */
int PlatRegRead(int root, const char *key, const char *value, int allAccess,
                void *buf, uint32_t cap, uint32_t *size);

/* ---- signed program files ------------------------------------------ */

/* Where the data of a program file ends, a signature aside.  Signing
 * appends a certificate table, named by the PE header's security
 * directory, after zero padding to a multiple of 8 bytes.  When f's
 * header names a well-formed table that ends exactly at the end of the
 * file, *end receives the table's start and *padding how many of the
 * bytes just before it are zeros that may be that padding (0 to 7): the
 * data ends between *end - *padding and *end, and the data's own format
 * says where.  Otherwise *end is the file's size and *padding 0.  The
 * file position is kept.  False only on an I/O failure. */
int PlatSignedDataEnd(PlatFile *f, uint64_t *end, uint32_t *padding);

/* ---- processor ------------------------------------------------------ */

/* CRC-32 by folding with carry-less multiplication, for both programs'
 * checksums (each links its own copy).  PlatCrcFoldUsable tells, once
 * per run, whether the processor has PCLMULQDQ and SSE4.1 and the system
 * saves the vector registers; only then may PlatCrcFold be called.  It
 * carries the CRC register (reflected polynomial 0xEDB88320, no start
 * value or final complement applied) over n bytes, n >= 64 and a
 * multiple of 16, and gives the same register as a byte-at-a-time loop. */
int PlatCrcFoldUsable(void);
uint32_t PlatCrcFold(uint32_t crc, const void *data, size_t n);

/* The same, 128 bytes per step over 256-bit registers, for a program
 * that checksums whole files and can spare the code (the patcher; the
 * self-extractor keeps to the one above).  PlatCrcFoldWideUsable: the
 * processor also has VPCLMULQDQ and AVX2, and the system saves the
 * 256-bit registers.  n >= 128 and a multiple of 16. */
int PlatCrcFoldWideUsable(void);
uint32_t PlatCrcFoldWide(uint32_t crc, const void *data, size_t n);

#endif
