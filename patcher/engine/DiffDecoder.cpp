/*
 * DiffDecoder.cpp -- lodram's difference decoder: rewrites one version of
 * a file into the next from a variant's five difference streams.
 *
 * The encoding copies from a virtual source (the old file followed by the
 * output written so far) and inserts new bytes:
 *
 *   stream 0  command bytes: numbers (1..4 bytes, most significant first)
 *             and the tail lengths read at group boundaries
 *   stream 1  bits: third/fourth-byte flags of numbers, raw/delta flag of
 *             each insert chunk
 *   stream 2  bits: sign and second-byte flag of every number
 *   stream 3  insert data
 *   stream 4  tail data
 *
 * Each stream is copied into its own temporary file so the five advance
 * independently.  They are read here through small private buffers, so
 * decoding a number costs a few array reads, not a call chain per byte;
 * the platform layer buffers the files underneath.
 *
 * The output is gathered in a private buffer holding its newest bytes and
 * written OUTPUT_WRITE new bytes at a time; after each write the newest
 * OUTPUT_HISTORY bytes stay at the buffer's start:
 *
 *     OutputBuffer: [0 .. OutputWritten)  already written, kept as history
 *                   [OutputWritten .. OutputFill)  not yet written
 *                   OutputBuffer[0] is output position OutputBase
 *
 * Copies, tails and deltas that read the output mostly read recent bytes
 * (runs, repeats a little way back) and find them there, also just after
 * a write; older bytes are read through a second, read-only handle on the
 * output file, so the write side never has to drop its buffer and seek
 * back.
 *
 * The old file is checked as it is read.  Its checksum is carried over
 * its bytes in file order while the copies read them: a copy that jumps
 * ahead first reads the bytes it skips, a copy behind what is checked
 * adds nothing, and the rest of the file is read at the end.  So the
 * old file is read about once, not once for the check and again for
 * the copies.  Until the check is complete nothing is decided: a
 * decode that ends, or fails, on an old file that is not the version
 * the variant was made for gives false and deletes its output, exactly
 * as if the old file had been measured first.  (The commands do not
 * depend on the old file's bytes, so a wrong old file of the right
 * size cannot send the decoder anywhere a right one would not.)
 *
 * A product that is only to be measured (the check pass's final one,
 * which it throws away) is not written whole: its bytes are checksummed
 * as they leave the buffer, and only those the decode will read back
 * go to a work file.  A dry run over the command streams (a small
 * fraction of the product) marks first which output ranges a copy,
 * tail or delta reads once they are no longer in memory.  The marks
 * are kept per granule of the output, in a bitmap of fixed size:
 *
 *     KeepMap bit g     granule g (output bytes [g << KeepShift, ...))
 *                       is read back, so it goes to the work file
 *     work file         the marked granules only, in output order:
 *                       output byte q lies at KeptOffset(q)
 *
 * A variant that never reads far back into its own output costs no
 * file at all.  (Should a decode still meet bytes it did not keep, it
 * starts again from the top with the whole output in a file.)
 *
 * Memory is fixed whatever the sizes: a few static buffers.  Every
 * position that comes from the streams is bounds-checked before a read
 * or seek, the output may not grow past 2 GiB - 1 (the largest size the
 * format can describe) nor past the size its record declares, and a
 * damaged variant ends in an error, never in an endless loop or a read
 * outside a buffer.
 *
 * On any raised error ReleaseDecoderFiles (kept by KeepWorkFiles) closes
 * the files and deletes the stream files and the partly written output,
 * so a failed decode leaves nothing behind in the temporary folder.
 */
#include <string.h>

#include "Checksum.h"
#include "DiffDecoder.h"
#include "EngineReport.h"
#include "PatchError.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "TempFiles.h"

/* The decoder's failures and their messages (raised through
 * DecodeFailed while the old file is still being checked):
 *   MsgDamagedPatch        short command/bit stream, bad output read
 *   MsgWritePatchedFailed  copy failed or output write failed
 *   MsgReadSourceFailed    old-file bytes for a tail or delta
 *   MsgReadPatchFailed     short insert or tail data
 *   MsgCannotOpenSource    unverified source cannot be opened
 *   MsgBufferingFailed     a stream file cannot be created or written
 *   MsgOpenTempFailed      no output file can be created */

#define STREAM_COUNT 5
#define STREAM_BUFFER 4096
/* Tails are at most 255 bytes, insert chunks at most 2 * 255 - 1. */
#define WORK_BUFFER 513
/* The format copies from the output in pieces of 1000 bytes, none
 * reaching past the output's current end: that limits overlapping
 * copies (see CopyBlock).  Copies from the old file have no such rule. */
#define OUTPUT_PIECE 1000
/* New output bytes per write, and the newest bytes kept in memory after
 * each write (see the top of the file). */
#define OUTPUT_WRITE 262144
#define OUTPUT_HISTORY 32768
#define OUTPUT_CAP (OUTPUT_HISTORY + OUTPUT_WRITE)
/* Pieces in which the old file is read for its check alone. */
#define CATCH_UP_PIECE 65536
/* Positions are signed 32-bit in the format. */
#define OUTPUT_LIMIT 0x7FFFFFFFll

struct StreamReader {
    PlatFile *File;
    char Name[TEXT_CAP];
    bool Named;                  /* Name is a stream file we created */
    uint32_t At, Len;            /* unread bytes are Buf[At..Len) */
    uint8_t Buf[STREAM_BUFFER];
};

struct BitReader {
    uint8_t Byte;
    int Count;                   /* next bit; 0 = take a new byte first */
};

/* ---- decoder state (one decode at a time) ------------------------------ */

static PlatFile *SourceFile;
static PlatFile *OutputFile;
static PlatFile *OutputReader;   /* read-only handle for older output */
static char OutputName[TEXT_CAP];
static bool OutputPending;       /* output exists but is not finished */
static bool OutputDropped;       /* measured only: no file, bytes dropped */
static bool OutputKeepsMarked;   /* measured only: the file holds only the
                                    granules marked in KeepMap */
/* Unwinds a measured-only decode that needs bytes it dropped. */
struct OutputNeeded {};
static StreamReader Streams[STREAM_COUNT];

static BitReader BitsA, BitsB;
static int64_t SourceSize;
static int64_t OutputSize;       /* bytes appended so far */
static int64_t OutputExpected;   /* the size the record declares for it */
static int64_t OutputBase;       /* output position of OutputBuffer[0]; all
                                    bytes before it went to PlatWrite */
static uint32_t OutputFill;      /* bytes held in OutputBuffer */
static uint32_t OutputWritten;   /* of which already handed to the file */
static int64_t OutputOnDisk;     /* bytes known flushed to the file, so
                                    that OutputReader sees them */
static int64_t CopyStart, CopyLength, TailLength, GroupCounter;
static int64_t CommandBytesLeft;
static uint64_t NumberRange;
/* The output's checksum under the record's exclusion range, carried
 * over every byte as it leaves OutputBuffer for the file: the output is
 * only ever appended to, so this is the checksum of the finished file
 * and the record pass need not read it back to verify it. */
static ExclusionRange OutputRange;
static uint32_t OutputChecksum;
/* Size and checksum of the last finished output (LastProduct). */
static uint64_t ProductSize;
static uint32_t ProductChecksum;
/* Output bytes handed to the file in this decode (LastOutputFiled). */
static uint64_t OutputFiled;
static uint64_t ProductFiled;

/* The old file's check, carried along (see the top of the file). */
static bool SourcePending;       /* still to be proven the right version */
static ExclusionRange SourceRange;
static uint32_t SourceChecksum;  /* over bytes [0, SourceChecked) */
static int64_t SourceChecked;
static uint32_t SourceExpected;
/* The unwinding of a decode whose old file proved not to be the
 * variant's: no error, the variant simply does not apply. */
struct SourceMismatch {};

/* The dry run reads the command streams with the decoder's own readers;
 * where they would raise an error it stops instead (DryRunStopped), and
 * the decode proper meets the error in its own time. */
static bool DryRun;
struct DryRunStopped {};

/* The output granules a measured product keeps (see the top of the
 * file).  The granule is the smallest power of two, at least
 * KEEP_MIN_SHIFT, that lets KEEP_BITS granules cover the declared
 * size: 64 bytes up to 64 MiB, 2 KiB at the format's largest size. */
#define KEEP_BITS (1u << 20)
#define KEEP_WORDS (KEEP_BITS / 64)
#define KEEP_MIN_SHIFT 6
static uint64_t KeepMap[KEEP_WORDS];
static uint32_t KeepRank[KEEP_WORDS];  /* marked granules before each word */
static uint32_t KeepWords;             /* words in use for this output */
static int KeepShift;

static uint8_t SourceBuffer[WORK_BUFFER];
static uint8_t DataBuffer[WORK_BUFFER];
static uint8_t OutputBuffer[OUTPUT_CAP];
static uint8_t CatchUpBuffer[CATCH_UP_PIECE];

/* Close the output's handles and delete its file unless it is
 * finished. */
static void DiscardOutput(void)
{
    if (OutputReader) {
        PlatClose(OutputReader);
        OutputReader = NULL;
    }
    if (OutputFile) {
        PlatClose(OutputFile);
        OutputFile = NULL;
    }
    /* A half-written output is of no use to anyone and would pile up in
     * the temporary folder with every failed attempt. */
    if (OutputPending) {
        PlatDeleteFile(OutputName);
        OutputPending = false;
    }
}

/* Close the decoder's source and output, close and delete its stream
 * files: what is left of a decode that did not finish. */
static void ReleaseDecoderFiles(void)
{
    if (SourceFile) {
        PlatClose(SourceFile);
        SourceFile = NULL;
    }
    DiscardOutput();
    OutputFill = OutputWritten = 0;
    SourcePending = false;
    OutputDropped = false;
    OutputKeepsMarked = false;
    for (int i = 0; i < STREAM_COUNT; i++) {
        StreamReader *s = &Streams[i];
        if (s->File) {
            PlatClose(s->File);
            s->File = NULL;
        }
        if (s->Named) {
            PlatDeleteFile(s->Name);
            s->Named = false;
        }
        s->At = s->Len = 0;
    }
}

/* ---- the old file's check ------------------------------------------------ */

/* Carry the check over bytes [SourceChecked, to) that no copy read: the
 * gap a copy jumps over, or the rest of the file at the end.  False
 * when they cannot be read. */
static bool CatchUpSource(int64_t to)
{
    if (!SourcePending || to <= SourceChecked)
        return true;
    if (!PlatSeek(SourceFile, SourceChecked, PlatFromStart, NULL))
        return false;
    while (SourceChecked < to) {
        uint32_t k = to - SourceChecked < CATCH_UP_PIECE ? (uint32_t)(to - SourceChecked)
                                                        : CATCH_UP_PIECE;
        if (!PlatReadExact(SourceFile, CatchUpBuffer, k))
            return false;
        SourceChecksum = ChecksumCovered(SourceChecksum, (uint64_t)SourceChecked,
                                         CatchUpBuffer, k, SourceRange);
        SourceChecked += k;
    }
    return true;
}

/* Old-file bytes [p, p + n) have just been read into data. */
static void NoteSourceRead(int64_t p, const uint8_t *data, uint32_t n)
{
    if (!SourcePending || p > SourceChecked || p + n <= SourceChecked)
        return;
    uint32_t skip = (uint32_t)(SourceChecked - p);
    SourceChecksum = ChecksumCovered(SourceChecksum, (uint64_t)SourceChecked, data + skip,
                                     n - skip, SourceRange);
    SourceChecked = p + n;
}

/* Finish the old file's check; throws SourceMismatch when it is not the
 * variant's version (or cannot be read to the end). */
static void SettleSource(void)
{
    if (!SourcePending)
        return;
    if (!CatchUpSource(SourceSize) || SourceChecksum != SourceExpected)
        throw SourceMismatch();
    SourcePending = false;
}

/* A failure of the decode.  While the old file is not yet proven the
 * right version the failure may only be its consequence: then the
 * variant does not apply, as a check made first would have said. */
[[noreturn]] static void DecodeFailed(int message)
{
    SettleSource();
    RaiseMessage(message);
}

/* The same for a failure of the system, with its cause (taken by the
 * caller before the check reads anything). */
[[noreturn]] static void DecodeFailedFor(int message, PlatFailure why)
{
    SettleSource();
    RaiseForFailure(message, why);
}

/* ---- stream reading ------------------------------------------------------- */

static bool Refill(StreamReader *s)
{
    uint32_t got = 0;
    if (!s->File || !PlatRead(s->File, s->Buf, STREAM_BUFFER, &got) || got == 0)
        return false;
    s->At = 0;
    s->Len = got;
    return true;
}

/* A stream that ends too soon is damage, or the end of a dry run. */
[[noreturn]] static void StreamShort(void)
{
    if (DryRun)
        throw DryRunStopped();
    DecodeFailed(MsgDamagedPatch);
}

/* Next byte of the command stream. */
static inline uint8_t CommandByte(void)
{
    StreamReader *s = &Streams[0];
    if (s->At == s->Len && !Refill(s))
        StreamShort();
    CommandBytesLeft--;
    return s->Buf[s->At++];
}

static inline int ReadBit(BitReader *r, StreamReader *s)
{
    if (r->Count == 0) {
        if (s->At == s->Len && !Refill(s))
            StreamShort();
        r->Byte = s->Buf[s->At++];
    }
    int bit = (r->Byte >> r->Count) & 1;
    r->Count = (r->Count + 1) & 7;
    return bit;
}

#define ReadBitA() ReadBit(&BitsA, &Streams[1])
#define ReadBitB() ReadBit(&BitsB, &Streams[2])

/* n bytes of a data stream (3 or 4); false when the stream is short. */
static bool ReadData(StreamReader *s, uint8_t *out, uint32_t n)
{
    while (n > 0) {
        if (s->At == s->Len && !Refill(s))
            return false;
        uint32_t k = s->Len - s->At;
        if (k > n)
            k = n;
        memcpy(out, s->Buf + s->At, k);
        s->At += k;
        out += k;
        n -= k;
    }
    return true;
}

/* A number: sign and second-byte flag from stream 2, third- and
 * fourth-byte flags from stream 1, only as far as NumberRange needs. */
static int64_t ReadNumber(void)
{
    int sign = ReadBitB();
    uint32_t value = CommandByte();
    if (NumberRange > 255 && ReadBitB()) {
        value = (value << 8) | CommandByte();
        if (NumberRange > 65535 && ReadBitA()) {
            value = (value << 8) | CommandByte();
            if (NumberRange > 16777215 && ReadBitA())
                value = (value << 8) | CommandByte();
        }
    }
    return sign ? -(int64_t)value : (int64_t)value;
}

/* ---- the granules a measured product keeps ------------------------------ */

static inline bool Kept(uint32_t g)
{
    return (KeepMap[g >> 6] >> (g & 63)) & 1;
}

/* An empty map for an output of at most 'size' bytes. */
static void ClearKeepMap(uint32_t size)
{
    KeepShift = KEEP_MIN_SHIFT;
    while ((uint64_t)size > ((uint64_t)KEEP_BITS << KeepShift))
        KeepShift++;
    KeepWords = size == 0 ? 0 : (uint32_t)((((uint64_t)size - 1) >> KeepShift) / 64 + 1);
    memset(KeepMap, 0, KeepWords * sizeof KeepMap[0]);
}

/* Output bytes [a, b) will be read back once they have left memory.
 * Positions past the map belong to no output that can be produced (the
 * decode stops at the declared size first): they are left out. */
static void KeepRange(int64_t a, int64_t b)
{
    int64_t limit = (int64_t)KeepWords * 64 << KeepShift;
    if (a < 0)
        a = 0;
    if (b > limit)
        b = limit;
    if (a >= b)
        return;
    uint32_t g = (uint32_t)(a >> KeepShift);
    uint32_t end = (uint32_t)((b - 1) >> KeepShift) + 1;
    while (g < end) {
        uint32_t off = g & 63;
        uint32_t span = end - g < 64 - off ? end - g : 64 - off;
        uint64_t bits = span == 64 ? ~0ull : (1ull << span) - 1;
        KeepMap[g >> 6] |= bits << off;
        g += span;
    }
}

/* Counts the marks for KeptOffset; false when there are none. */
static bool RankKeepMap(void)
{
    uint32_t total = 0;
    for (uint32_t w = 0; w < KeepWords; w++) {
        KeepRank[w] = total;
        total += (uint32_t)__builtin_popcountll(KeepMap[w]);
    }
    return total > 0;
}

/* Where output byte q lies in the file of kept granules. */
static inline int64_t KeptOffset(int64_t q)
{
    uint32_t g = (uint32_t)(q >> KeepShift);
    uint64_t below = KeepMap[g >> 6] & ((1ull << (g & 63)) - 1);
    int64_t before = KeepRank[g >> 6] + __builtin_popcountll(below);
    return (before << KeepShift) + (q & ((1 << KeepShift) - 1));
}

/* The first granule from g on (g included) whose mark differs from
 * 'kept', or 'limit' when there is none before it: a word at a time. */
static uint32_t MarkRunEnd(uint32_t g, bool kept, uint32_t limit)
{
    while (g < limit) {
        uint32_t off = g & 63;
        uint64_t word = kept ? KeepMap[g >> 6] : ~KeepMap[g >> 6];
        uint64_t differ = ~(word >> off) & (~0ull >> off);
        if (differ) {
            g += (uint32_t)__builtin_ctzll(differ);
            break;
        }
        g += 64 - off;
    }
    return g < limit ? g : limit;
}

/* True when output bytes [q, q + n) are all in the file (n > 0): then
 * they lie there back to back, from KeptOffset(q). */
static bool AllKept(int64_t q, uint32_t n)
{
    if (q < 0 || q + n > ((int64_t)KeepWords * 64 << KeepShift))
        return false;
    uint32_t last = (uint32_t)((q + n - 1) >> KeepShift) + 1;
    return MarkRunEnd((uint32_t)(q >> KeepShift), true, last) == last;
}

/* Hand the kept granules among output bytes [at, at + n) to the file,
 * one write per run of them. */
static bool WriteKept(const uint8_t *from, int64_t at, uint32_t n)
{
    int64_t end = at + n;
    uint32_t last = (uint32_t)((end - 1) >> KeepShift) + 1;
    while (at < end) {
        uint32_t g = (uint32_t)(at >> KeepShift);
        bool kept = Kept(g);
        int64_t stop = (int64_t)MarkRunEnd(g + 1, kept, last) << KeepShift;
        if (stop > end)
            stop = end;
        if (kept) {
            if (!PlatWrite(OutputFile, from, (uint32_t)(stop - at)))
                return false;
            OutputFiled += (uint64_t)(stop - at);
        }
        from += stop - at;
        at = stop;
    }
    return true;
}

/* ---- output and virtual source ------------------------------------------ */

/* Hand the buffered output bytes not yet written to the file, and keep
 * the newest of all as history. */
static bool WriteOutputBuffer(void)
{
    uint32_t fresh = OutputFill - OutputWritten;
    if (fresh == 0)
        return true;
    const uint8_t *from = OutputBuffer + OutputWritten;
    OutputChecksum = ChecksumCovered(OutputChecksum, (uint64_t)(OutputBase + OutputWritten),
                                     from, fresh, OutputRange);
    bool ok = true;
    if (OutputKeepsMarked) {
        ok = WriteKept(from, OutputBase + OutputWritten, fresh);
    } else if (!OutputDropped) {
        ok = PlatWrite(OutputFile, from, fresh) != 0;
        OutputFiled += fresh;
    }
    uint32_t keep = OutputFill < OUTPUT_HISTORY ? OutputFill : OUTPUT_HISTORY;
    memmove(OutputBuffer, OutputBuffer + OutputFill - keep, keep);
    OutputBase += OutputFill - keep;
    OutputFill = OutputWritten = keep;
    return ok;
}

/* Room for up to 'want' more bytes at OutputBuffer + OutputFill, writing
 * the buffer out first when it is full; 0 when that write fails.  The
 * caller fills the room and then counts it with OutputFilled. */
static inline uint32_t OutputRoom(uint64_t want)
{
    if (OutputFill == OUTPUT_CAP && !WriteOutputBuffer())
        return 0;
    uint32_t k = OUTPUT_CAP - OutputFill;
    return want < k ? (uint32_t)want : k;
}

static inline void OutputFilled(uint32_t k)
{
    OutputFill += k;
    OutputSize += k;
}

static bool AppendOutput(const uint8_t *data, uint32_t n)
{
    if (OutputSize + n > OUTPUT_LIMIT)
        return false;
    while (n > 0) {
        uint32_t k = OutputRoom(n);
        if (k == 0)
            return false;
        memcpy(OutputBuffer + OutputFill, data, k);
        OutputFilled(k);
        data += k;
        n -= k;
    }
    return true;
}

/* n bytes of the output at q; false when they are not all there. */
static bool ReadOutput(int64_t q, uint8_t *out, uint32_t n)
{
    if (q < 0 || q + n > OutputSize)
        return false;
    if (q < OutputBase) {
        if (OutputDropped)
            throw OutputNeeded();
        /* The older part comes from the file: flush what PlatWrite may
         * still hold, then read through the second handle. */
        uint32_t k = q + n <= OutputBase ? n : (uint32_t)(OutputBase - q);
        int64_t at = q;
        if (OutputKeepsMarked) {
            if (!AllKept(q, k))
                throw OutputNeeded();
            at = KeptOffset(q);
        }
        if (q + k > OutputOnDisk) {
            if (!PlatFlush(OutputFile))
                return false;
            OutputOnDisk = OutputBase;
        }
        if (!OutputReader) {
            OutputReader = PlatOpenRead(OutputName, PlatShareRead | PlatShareWrite);
            if (!OutputReader)
                return false;
        }
        if (!PlatSeek(OutputReader, at, PlatFromStart, NULL) ||
            !PlatReadExact(OutputReader, out, k))
            return false;
        q += k;
        out += k;
        n -= k;
        /* All of it came from the file: q may still lie before the
         * buffer, and even an empty copy from there would form a
         * pointer before the buffer's start. */
        if (n == 0)
            return true;
    }
    memcpy(out, OutputBuffer + (q - OutputBase), n);
    return true;
}

/* n bytes of the old file at p, with the check carried over them. */
static bool ReadSource(int64_t p, uint8_t *out, uint32_t n)
{
    if (p < 0 || p + n > SourceSize || !CatchUpSource(p))
        return false;
    if (!PlatSeek(SourceFile, p, PlatFromStart, NULL) || !PlatReadExact(SourceFile, out, n))
        return false;
    NoteSourceRead(p, out, n);
    return true;
}

/* Bytes of the virtual source for a tail or an insert delta.  CopyStart
 * alone decides whether they come from the old file or the output, also
 * when the position itself lies on the other side. */
static void ReadVirtual(int64_t position, uint8_t *out, uint32_t n)
{
    if (CopyStart < SourceSize) {
        if (!ReadSource(position, out, n))
            DecodeFailedFor(MsgReadSourceFailed, PlatLastFailure());
    } else {
        if (!ReadOutput(position - SourceSize, out, n))
            DecodeFailed(MsgDamagedPatch);
    }
}

static bool CopyBlock(int64_t p, int64_t n)
{
    if (n <= 0)
        return true;
    if (p < SourceSize) {
        /* The whole block must lie in the old file. */
        if (p < 0 || p + n > SourceSize || OutputSize + n > OUTPUT_LIMIT)
            return false;
        /* Straight into the output buffer: no intermediate copy. */
        while (n > 0) {
            uint32_t k = OutputRoom((uint64_t)n);
            if (k == 0 || !ReadSource(p, OutputBuffer + OutputFill, k))
                return false;
            OutputFilled(k);
            p += k;
            n -= k;
        }
        return true;
    }
    /* From the output.  The format copies in pieces of OUTPUT_PIECE, none
     * reaching past the output's end.  Each piece starts as far past
     * the one before as the output has grown meanwhile, so once the
     * first fits, all do: the rule is only that the first piece lie in
     * the output.  Then the copy goes in pieces as large as the buffer
     * and the distance to the output's end allow (an overlapping copy
     * repeats what it has just written), straight into the buffer. */
    int64_t q = p - SourceSize;
    if (q + (n < OUTPUT_PIECE ? n : OUTPUT_PIECE) > OutputSize || OutputSize + n > OUTPUT_LIMIT)
        return false;
    while (n > 0) {
        uint32_t k = OutputRoom((uint64_t)n);
        if ((int64_t)k > OutputSize - q)
            k = (uint32_t)(OutputSize - q);
        /* The bytes read end where the room starts: no overlap. */
        if (k == 0 || !ReadOutput(q, OutputBuffer + OutputFill, k))
            return false;
        OutputFilled(k);
        q += k;
        n -= k;
    }
    return true;
}

/* An output may not pass the size its record declares.  A few command
 * bytes can copy gigabytes out of the output itself; without this a
 * damaged variant would fill the temporary folder (in the check pass
 * too) before its product is ever measured. */
static void CheckOutputGrowth(int64_t n)
{
    if (OutputSize + n > OutputExpected)
        DecodeFailed(MsgDamagedPatch);
}

/* ---- commands ----------------------------------------------------------- */

/* A copy command's registers: its start relative to the end of the
 * last copy, and a new tail length at the head of every group.  The
 * decode and the dry run both step them here, so that the dry run
 * follows exactly the copies the decode will make. */
static int64_t NextCopy(int64_t n, const VariantDescriptor *desc)
{
    int64_t p = CopyStart + CopyLength + ReadNumber();
    if (GroupCounter == 0) {
        TailLength = CommandByte();
        GroupCounter = desc->GroupLength;
    }
    GroupCounter--;
    CopyLength = n;
    CopyStart = p;
    return p;
}

static void CopyCommand(int64_t n, const VariantDescriptor *desc, bool addTails)
{
    int64_t p = NextCopy(n, desc);
    CheckOutputGrowth(n);
    if (!CopyBlock(p, n))
        DecodeFailedFor(MsgWritePatchedFailed, PlatLastFailure());

    uint32_t tail = (uint32_t)TailLength;
    if (tail == 0)
        return;
    ReadVirtual(CopyStart + CopyLength, SourceBuffer, tail);
    if (!ReadData(&Streams[4], DataBuffer, tail))
        DecodeFailedFor(MsgReadPatchFailed, PlatLastFailure());
    if (addTails)
        for (uint32_t i = 0; i < tail; i++)
            DataBuffer[i] = (uint8_t)(DataBuffer[i] + SourceBuffer[i]);
    CheckOutputGrowth(tail);
    if (!AppendOutput(DataBuffer, tail))
        DecodeFailedFor(MsgWritePatchedFailed, PlatLastFailure());
}

/* The size of an insert's next chunk, r bytes before its end: chunks
 * of c bytes, the last one taking a remainder shorter than c with it.
 * The decode and the dry run both cut inserts here. */
static inline int64_t InsertChunk(int64_t r, int64_t c, bool *last)
{
    *last = c <= r && r < 2 * c;
    return *last ? r : (c < r ? c : r);
}

/* Insert m bytes in chunks of c; the last chunk takes a remainder smaller
 * than c, so a chunk is at most 2c - 1 bytes. */
static void InsertCommand(int64_t m, int64_t c)
{
    for (int64_t done = 0; done < m;) {
        bool last;
        uint32_t k = (uint32_t)InsertChunk(m - done, c, &last);
        if (!ReadData(&Streams[3], DataBuffer, k))
            DecodeFailedFor(MsgReadPatchFailed, PlatLastFailure());
        if (ReadBitA() == 0) {
            ReadVirtual(CopyStart + CopyLength + TailLength + done, SourceBuffer, k);
            for (uint32_t i = 0; i < k; i++)
                DataBuffer[i] = (uint8_t)(DataBuffer[i] + SourceBuffer[i]);
        }
        CheckOutputGrowth(k);
        if (!AppendOutput(DataBuffer, k))
            DecodeFailedFor(MsgWritePatchedFailed, PlatLastFailure());
        if (last)
            break;
        done += c;
    }
}

/* ---- ApplyVariant ------------------------------------------------------- */

/* The output goes to outputFolder when given and a file can be created
 * there, otherwise to the temporary folder. */
static void CreateOutput(const char *outputFolder, char outputPath[TEXT_CAP])
{
    OutputFile = outputFolder ? CreateWorkFileIn(outputFolder, OutputName) : NULL;
    if (!OutputFile)
        OutputFile = CreateTempFile(OutputName, MsgOpenTempFailed);
    OutputPending = true;
    strcpy(outputPath, OutputName);
}

static void ExtractStreams(const VariantSlot *slot)
{
    SeekStream(slot->StreamStart);
    for (int i = 0; i < STREAM_COUNT; i++) {
        StreamReader *s = &Streams[i];
        s->At = s->Len = 0;
        /* The extraction removes its file itself when it fails; only a
         * file it made is ours to delete later. */
        if (!ExtractToTempFile(slot->Desc.StreamLength[i], &s->File, s->Name, MsgBufferingFailed)) {
            s->File = NULL;
            RaiseForFailure(MsgBufferingFailed, PlatLastFailure());
        }
        s->Named = true;
    }
}

/* Back to the start of every stream, for a decode that starts again. */
static void RewindStreams(void)
{
    for (int i = 0; i < STREAM_COUNT; i++) {
        StreamReader *s = &Streams[i];
        s->At = s->Len = 0;
        if (!PlatSeek(s->File, 0, PlatFromStart, NULL))
            RaiseMessage(MsgBufferingFailed);
    }
}

/* Fresh registers for a walk over the command streams from their start. */
static void ResetRegisters(const VariantDescriptor *desc)
{
    BitsA.Count = BitsB.Count = 0;
    BitsA.Byte = BitsB.Byte = 0;
    CopyStart = CopyLength = TailLength = GroupCounter = 0;
    CommandBytesLeft = desc->StreamLength[0];
}

/* Where OutputBuffer starts, during the dry run.  The buffer is written
 * out only when it is full and more bytes are to go in: at output sizes
 * OUTPUT_CAP, then every OUTPUT_WRITE bytes; each write leaves it
 * starting OUTPUT_HISTORY bytes before that size.  Bytes before its
 * start are no longer in memory. */
static inline int64_t LastWriteAtOrBefore(int64_t s)
{
    return s < OUTPUT_CAP ? 0 : OUTPUT_CAP + (s - OUTPUT_CAP) / OUTPUT_WRITE * OUTPUT_WRITE;
}

/* When a copy from the output begins at s (it asks for room first). */
static inline int64_t BufferStartForCopy(int64_t s)
{
    return s < OUTPUT_CAP ? 0 : LastWriteAtOrBefore(s) - OUTPUT_HISTORY;
}

/* Once bytes have been appended up to s. */
static inline int64_t BufferStartAfterAppend(int64_t s)
{
    return s > 0 ? BufferStartForCopy(s - 1) : 0;
}

/* The first write at a size past s. */
static inline int64_t NextWriteAfter(int64_t s)
{
    return s < OUTPUT_CAP ? OUTPUT_CAP : LastWriteAtOrBefore(s) + OUTPUT_WRITE;
}

/* The dry run: the commands of the variant walked without their data
 * (streams 0 to 2 only: numbers, tail lengths, insert flags), the
 * output's size followed, to mark the output ranges that a read may
 * find already written out (KeepRange).  Each step below adds its bytes
 * to *size, or gives true where the streams stop making sense (the
 * decode proper then finds out why). */
static bool DryCopy(int64_t n, const VariantDescriptor *desc, uint32_t expectedSize,
                    int64_t *size)
{
    int64_t p = NextCopy(n, desc);
    int64_t s = *size;
    if (s + n + TailLength > expectedSize || p < 0)
        return true;
    if (p >= SourceSize) {
        /* A copy from the output reads at p, then on in pieces that end
         * where the buffer is written: there its distance back must
         * stay within the history.  Its tail is read after it, at
         * p + n. */
        int64_t q = p - SourceSize;
        if (q < BufferStartForCopy(s) || (s - q > OUTPUT_HISTORY && NextWriteAfter(s) < s + n))
            KeepRange(q, q + n);
        if (TailLength > 0 && q + n < BufferStartAfterAppend(s + n))
            KeepRange(q + n, q + n + TailLength);
    }
    *size = s + n + TailLength;
    return false;
}

static bool DryInsert(int64_t m, const VariantDescriptor *desc, uint32_t expectedSize,
                      int64_t *size)
{
    int64_t c = desc->ChunkLength;
    for (int64_t done = 0; done < m;) {
        bool last;
        int64_t k = InsertChunk(m - done, c, &last);
        bool delta = ReadBitA() == 0;
        int64_t from = CopyStart + CopyLength + TailLength + done - SourceSize;
        if (*size + k > expectedSize)
            return true;
        if (delta && CopyStart >= SourceSize && from < BufferStartAfterAppend(*size))
            KeepRange(from, from + k);
        *size += k;
        if (last)
            break;
        done += c;
    }
    return false;
}

static bool DryWalk(const VariantDescriptor *desc, uint32_t expectedSize)
{
    ResetRegisters(desc);
    int64_t size = 0;
    while (CommandBytesLeft > 0) {
        int64_t n = ReadNumber();
        if (n == 0)
            GroupCounter--;
        else if (n > 0 ? DryCopy(n, desc, expectedSize, &size)
                       : DryInsert(-n, desc, expectedSize, &size))
            return true;
    }
    return false;
}

/* What a measured product needs in a file, from the dry run. */
enum MeasuredOutput { NoOutputFile, KeepMarkedGranules, KeepWholeOutput };

/* Marks KeepMap for the variant; leaves the streams to be rewound.
 * Where the dry run cannot finish, the whole output is kept, as for any
 * output: the decode will end in its error somewhere. */
static MeasuredOutput PlanMeasuredOutput(const VariantDescriptor *desc, uint32_t expectedSize)
{
    ClearKeepMap(expectedSize);
    bool stopped = true;
    DryRun = true;
    try {
        stopped = DryWalk(desc, expectedSize);
    } catch (const DryRunStopped &) {
    }
    DryRun = false;
    if (stopped)
        return KeepWholeOutput;
    return RankKeepMap() ? KeepMarkedGranules : NoOutputFile;
}

/* The command loop, from fresh registers and an empty output. */
static void RunCommands(const VariantDescriptor *desc, uint32_t expectedSize, bool addTails)
{
    ResetRegisters(desc);
    OutputSize = OutputBase = OutputOnDisk = 0;
    OutputFiled = 0;
    OutputExpected = expectedSize;
    OutputFill = OutputWritten = 0;
    OutputRange = Record.FileRange;
    OutputChecksum = 0xFFFFFFFFu;

    while (CommandBytesLeft > 0) {
        PumpMessages();
        int64_t n = ReadNumber();
        if (n > 0)
            CopyCommand(n, desc, addTails);
        else if (n == 0)
            GroupCounter--;
        else
            InsertCommand(-n, desc->ChunkLength);
    }
}

void LastProduct(uint64_t *size, uint32_t *checksum)
{
    *size = ProductSize;
    *checksum = ProductChecksum;
}

uint64_t LastOutputFiled(void)
{
    return ProductFiled;
}

bool ApplyVariant(int index, const char *sourcePath, bool verifySource,
                  uint32_t expectedSize, ExclusionRange range,
                  char outputPath[TEXT_CAP], const char *outputFolder, bool measureOnly)
{
    /* Anything left from an earlier decode that did not finish. */
    ReleaseDecoderFiles();
    KeepWorkFiles(ReleaseDecoderFiles);
    /* A failure below names the system's cause only if it had one. */
    PlatClearFailure();
    if (index < 0 || index >= MAX_VARIANTS)
        RaiseMessage(MsgDamagedPatch);
    const VariantSlot *slot = &Record.Variants[index];
    const VariantDescriptor *desc = &slot->Desc;

    SourceFile = PlatOpenRead(sourcePath, PlatShareRead | PlatShareWrite);
    if (!SourceFile) {
        if (verifySource)
            return false;
        RaiseForFailure(MsgCannotOpenSource, PlatLastFailure());
    }
    uint64_t size = 0;
    if (!PlatSize(SourceFile, &size)) {
        if (verifySource) {
            ReleaseDecoderFiles();
            return false;
        }
        RaiseForFailure(MsgReadSourceFailed, PlatLastFailure());
    }
    SourceSize = (int64_t)size;
    SourcePending = false;
    /* Kept when a decode starts again: the old file's bytes it has
     * checked do not change. */
    SourceChecksum = 0xFFFFFFFFu;
    SourceChecked = 0;
    if (verifySource) {
        /* The record pass may just have measured this very file under
         * the same range; otherwise it is checked while it is read. */
        uint32_t checksum = 0;
        bool known = RecallChecksum(sourcePath, size, range, &checksum);
        if (size != desc->OldSize || (known && checksum != desc->OldChecksum)) {
            ReleaseDecoderFiles();
            return false;
        }
        if (!known) {
            SourcePending = true;
            SourceRange = range;
            SourceExpected = desc->OldChecksum;
        }
    }

    /* A chunk length of 0 would make every insert loop without end. */
    if (desc->ChunkLength == 0)
        RaiseMessage(MsgDamagedPatch);
    bool addTails = (desc->VariantFlags & 2) == 0;
    if (desc->VariantFlags & 1)
        NumberRange = size + expectedSize;
    else
        NumberRange = size > expectedSize ? size : expectedSize;

    outputPath[0] = 0;
    OutputDropped = measureOnly;
    if (!measureOnly)
        CreateOutput(outputFolder, outputPath);
    ExtractStreams(slot);
    if (measureOnly) {
        MeasuredOutput plan = PlanMeasuredOutput(desc, expectedSize);
        RewindStreams();
        if (plan != NoOutputFile) {
            /* It reads some of its output back: a file from the start,
             * so that it is decoded once. */
            OutputDropped = false;
            OutputKeepsMarked = plan == KeepMarkedGranules;
            CreateOutput(NULL, outputPath);
        }
    }

    for (;;) {
        try {
            RunCommands(desc, expectedSize, addTails);
            SettleSource();
            break;
        } catch (const SourceMismatch &) {
            ReleaseDecoderFiles();
            return false;
        } catch (const OutputNeeded &) {
            /* From the top, this time keeping all it writes. */
            DiscardOutput();
            OutputDropped = false;
            OutputKeepsMarked = false;
            CreateOutput(NULL, outputPath);
            RewindStreams();
        }
    }

    PlatClose(SourceFile);
    SourceFile = NULL;
    PlatClose(OutputReader);
    OutputReader = NULL;
    /* The last output bytes reach the disk only now: a failure here is a
     * failed write like any other.  A measured product's file held only
     * bytes to read back: nothing is read any more, and it goes. */
    if (measureOnly) {
        OutputDropped = true;
        OutputKeepsMarked = false;
    }
    bool written = WriteOutputBuffer();
    bool closed = PlatClose(OutputFile) && written;
    OutputFile = NULL;
    if (!closed)
        RaiseForFailure(MsgWritePatchedFailed, PlatLastFailure());
    if (measureOnly)
        outputPath[0] = 0;
    else
        OutputPending = false;
    ReleaseDecoderFiles();
    ProductSize = (uint64_t)OutputSize;
    ProductChecksum = OutputChecksum;
    ProductFiled = OutputFiled;
    /* Remembered only now that the file is complete and closed; the
     * next file this process creates, moves or writes clears it. */
    if (outputPath[0])
        RememberChecksum(outputPath, OutputRange, ProductSize, ProductChecksum);
    return true;
}
