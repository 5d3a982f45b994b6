/*
 * SFXinflt.cpp -- inflate (RFC 1951) for sfxstub's deflated members.
 *
 * Data flow: the archive is read in chunks of up to 32768 bytes into
 * InputBuffer (decrypted there in file order when the member is
 * encrypted); symbols are decoded through lookup tables into Window;
 * the output is written to OutputHandle in pieces of 32768 bytes and
 * added to RunningCrc.  Stored blocks are read from the archive
 * straight into Window, so their bytes are read once into place.
 *
 *     Window: [ history: 32 KiB ][ new output: 128 KiB ][ 16 spare ]
 *
 * The history is what the stream may refer back to (at most 32768
 * bytes).  When the output area is full it is written out and its last
 * 32 KiB are moved down to become the history.  Matches therefore never
 * wrap around, and a copy may run a few bytes past its end (into output
 * not yet produced), which lets the fast loop move eight or sixteen
 * bytes at a time.  The history starts cleared, so a distance reaching
 * before the member's first byte reads zeros, never bytes of another
 * member.
 *
 * Decoding tables: an entry says what the looked-up bits mean.  Root
 * tables are indexed by the next 'root' bits of the stream; a longer
 * code goes through a link entry into a sub-table placed behind the
 * root in the same fixed array.  In a dynamic block's literal/length
 * root, an index that holds two short literal codes yields both bytes
 * at once (PairLiterals): text is full of them.  All tables are static:
 * memory does not depend on the member, nothing is allocated, and the
 * table builder refuses (as a damaged block) any code that would not
 * fit.
 *
 * The decoder never diagnoses damage; it only makes sure to stop:
 *   - input exhausted: missing bytes read as one-bits (a block header
 *     made of them ends the member), and after a few such bytes the
 *     member is ended outright, so a block cannot run on without end;
 *   - invalid code (literal/length 286, 287, distance 30, 31, or a bit
 *     pattern an incomplete code leaves unused): the bits the lookup
 *     examined are consumed, the block ends and decoding goes on with
 *     the next block header, unless the block was the last;
 *   - a dynamic block whose code-length or literal/length code is
 *     empty, incomplete or over-subscribed, whose distance code is
 *     over-subscribed, whose code lengths contain an invalid code, or
 *     whose repeat codes run past the HLIT + HDIST lengths: none of its
 *     data is decoded and decoding goes on with the next block header,
 *     unless the block was the last.  An incomplete distance code is
 *     accepted (its unused patterns are invalid codes); an empty one is
 *     accepted for a block of literals only;
 *   - a stored block whose NLEN is not the complement of LEN ends the
 *     member: nothing sensible can follow a misread block boundary;
 *   - a failed write sets OutputFailed and ends the member, and so
 *     does output that reaches the member's declared size with more
 *     to come (WriteOutput).
 * What was decoded up to such a stop is still written.
 *
 * Little-endian targets only (x86): the fast loop loads the bit buffer
 * a machine word at a time.
 */
#include <string.h>
#include "SFXgbls.h"
#include "SFXinflt.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast refill assumes a little-endian machine"
#endif

#define WSIZE        32768u           /* history a distance may reach */
#define OUT_SIZE     (4 * WSIZE)      /* new output collected between slides */
#define WEND         (WSIZE + OUT_SIZE) /* Window index that triggers a flush */
#define INPUT_SIZE   32768u           /* archive bytes per read */
#define MAX_BITS     15               /* longest deflate code */
#define MAX_MATCH    258
/* One-bit bytes supplied past the member's end before decoding stops.  A
 * valid stream needs at most two: its last table lookup may examine up
 * to 15 bits of which the final code uses only one. */
#define PAST_END_MAX 4

/* Root widths of the dynamic tables: wide enough that nearly every code
 * takes one lookup, and that two short literal codes often fit in one
 * root index (see PairLiterals). */
#define LENGTH_ROOT   11
#define DISTANCE_ROOT 8

/* Pool sizes.  A complete code with root 11 (literal/length) needs the
 * 2048 root entries and a few hundred more, one with root 8 (distance)
 * well under 1000; the rest is headroom for incomplete distance codes.
 * The builder checks the bound anyway. */
#define LENGTH_POOL   3072
#define DISTANCE_POOL 2048
#define CODE_POOL     128             /* code-length code: root 7, max 7 */

/* Entry Op values */
#define OP_END     15                 /* end of block */
#define OP_LITERAL 16                 /* Value is the byte */
                                      /* 0..13: length/distance, Op extra bits, Value base */
                                      /* 17..31: link, Op - 16 index bits, Value sub-table index */
#define OP_LITERAL2 32                /* two literals: Value's low byte, then its high byte */
#define OP_INVALID 99
#define IS_LINK(op) ((op) - 17u < 15u)

struct DecodeEntry {
    uint8_t  Op;
    uint8_t  Bits;                    /* bits consumed at this table level */
    uint16_t Value;
};

enum BuildResult { BuildComplete, BuildIncomplete, BuildEmpty, BuildBad };

#ifdef INFLATE_BIT_WORD               /* tests: the Win32 word on a 64-bit host */
typedef INFLATE_BIT_WORD BitWord;
#else
typedef size_t BitWord;               /* 32 bits on the Win32 target */
#endif
#define WORD_BITS (8 * (unsigned)sizeof(BitWord))

/* ---- decoder state: valid during one InflateMember call ------------ */
static BitWord  BitBuffer;            /* next stream bit is bit 0 */
static unsigned BitCount;             /* valid bits in BitBuffer */
static uint8_t  InputBuffer[INPUT_SIZE];
static uint32_t InputPos, InputFill;
static uint8_t  Window[WEND + 16];    /* +16: room for the fast copy's overrun */
static uint32_t WindowPos;            /* WSIZE .. WEND-1 between symbols */
static bool     Stopped;              /* end the member now */
static unsigned PastEnd;              /* one-bit bytes supplied after the input */

static DecodeEntry LengthTable[LENGTH_POOL];
static DecodeEntry DistanceTable[DISTANCE_POOL];
static DecodeEntry CodeLengthTable[CODE_POOL];
/* The fixed codes never change: built once, at the first fixed block,
 * with roots of 9 and 5 bits so that every fixed code takes one lookup. */
static DecodeEntry FixedLiteralTable[512], FixedDistanceTable[32];
static unsigned FixedLiteralBits, FixedDistanceBits;

static const uint16_t LengthBase[29] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t LengthExtra[29] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t DistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
    8193, 12289, 16385, 24577};
static const uint8_t DistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const uint8_t CodeLengthOrder[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/* ---- output -------------------------------------------------------- */

/* Write the first count bytes of new output (WriteOutput: in pieces,
 * the CRC over them in one run, never past the declared size). */
static void FlushWindow(uint32_t count)
{
    if (count && !WriteOutput(Window + WSIZE, count))
        Stopped = true;
}

/* Output area full: write it, and its last WSIZE bytes become the
 * history.  The area is four times the history so that this copy moves
 * a quarter of the output, not all of it. */
static void SlideWindow(void)
{
    FlushWindow(OUT_SIZE);
    memcpy(Window, Window + WEND - WSIZE, WSIZE);
    WindowPos = WSIZE;
}

static void PutByte(uint8_t b)
{
    Window[WindowPos] = b;
    if (++WindowPos == WEND)
        SlideWindow();
}

/* ---- input --------------------------------------------------------- */

/* Read up to max bytes of the member to 'to', decrypted; 0 when nothing
 * more can be had.  Never asks for more than CompressedLeft. */
static uint32_t ReadMember(uint8_t *to, uint32_t max)
{
    if (CompressedLeft <= 0)
        return 0;
    uint32_t want = (uint32_t)CompressedLeft < max ? (uint32_t)CompressedLeft : max;
    uint32_t got = 0;
    if (!PlatRead(ArchiveHandle, to, want, &got) || got == 0 || got > want) {
        CompressedLeft = 0;
        return 0;
    }
    CompressedLeft -= (int32_t)got;
    if (LocalHeader.Flags & 1) {
        for (uint32_t i = 0; i < got; i++) {
            uint8_t p = (uint8_t)(to[i] ^ DecryptByte());
            UpdateKeys(p);
            to[i] = p;
        }
    }
    return got;
}

/* Next chunk of the member; false when nothing more can be had. */
static bool RefillInput(void)
{
    InputPos = 0;
    InputFill = ReadMember(InputBuffer, INPUT_SIZE);
    return InputFill != 0;
}

/* A byte of the member, or -1 past its end. */
static int NextMemberByte(void)
{
    if (InputPos >= InputFill && !RefillInput()) {
        if (++PastEnd > PAST_END_MAX)
            Stopped = true;
        return -1;
    }
    return InputBuffer[InputPos++];
}

/* Bits above BitCount may hold look-ahead left by the fast loop; it is
 * the very data NextMemberByte delivers next, so OR-ing it in again is
 * harmless.  Missing input reads as one-bits. */
static void FillBits(unsigned n)
{
    while (BitCount < n) {
        int c = NextMemberByte();
        BitBuffer |= (BitWord)(c < 0 ? 0xFF : c) << BitCount;
        BitCount += 8;
    }
}

static void DropBits(unsigned n)
{
    BitBuffer >>= n;
    BitCount -= n;
}

static unsigned TakeBits(unsigned n)
{
    FillBits(n);
    unsigned v = (unsigned)BitBuffer & ((1u << n) - 1);
    DropBits(n);
    return v;
}

/* ---- decoding tables ---------------------------------------------- */

/*
 * Build the table for n code lengths (each 0..15) into table[0..cap).
 * Symbols below 'simple' are literals (below 256) or end of block; a
 * symbol v >= simple takes its extra bits and base from the lists at
 * v - simple, and one beyond the lists ('listed' entries) is invalid.
 * *root is the requested root width in, the width used out.
 *
 * Codes are placed in canonical order while a bit-reversed counter
 * tracks the code (first received bit in bit 0).  A code longer than the
 * root goes into a sub-table chosen by its low root bits; the sub-table
 * is made just wide enough for the codes that share that prefix.  Every
 * table starts filled with invalid entries, so the patterns an
 * incomplete code leaves free decode as invalid codes.
 */
static int BuildDecodeTable(const uint8_t *lens, unsigned n, unsigned simple,
                            const uint16_t *base, const uint8_t *extra,
                            unsigned listed, DecodeEntry *table, unsigned cap,
                            unsigned *root)
{
    uint16_t count[MAX_BITS + 1], offs[MAX_BITS + 2], sorted[320];
    unsigned sym, len, max, rb, used, i;

    memset(count, 0, sizeof count);
    for (sym = 0; sym < n; sym++)
        count[lens[sym]]++;
    for (max = MAX_BITS; max > 0 && count[max] == 0; max--)
        ;
    if (max == 0) {          /* no codes: every lookup is invalid */
        table[0].Op = table[1].Op = OP_INVALID;
        table[0].Bits = table[1].Bits = 1;
        *root = 1;
        return BuildEmpty;
    }
    int left = 1;            /* code space still free, in units of the length */
    for (len = 1; len <= MAX_BITS; len++) {
        left = 2 * left - count[len];
        if (left < 0)
            return BuildBad;
    }
    offs[1] = 0;
    for (len = 1; len < MAX_BITS; len++)
        offs[len + 1] = (uint16_t)(offs[len] + count[len]);
    unsigned total = 0;
    for (sym = 0; sym < n; sym++)
        if (lens[sym]) {
            sorted[offs[lens[sym]]++] = (uint16_t)sym;
            total++;
        }

    rb = *root < max ? *root : max;
    used = 1u << rb;
    if (used > cap)
        return BuildBad;
    DecodeEntry bad = {OP_INVALID, (uint8_t)rb, 0};
    for (i = 0; i < used; i++)
        table[i] = bad;

    unsigned code = 0, drop = 0, low = ~0u, mask = used - 1;
    DecodeEntry *cur = table;
    unsigned curBits = rb;
    for (unsigned k = 0; k < total; k++) {
        sym = sorted[k];
        len = lens[sym];
        if (len > rb && (code & mask) != low) {
            /* a new root prefix: open its sub-table, widened while the
             * codes still to come would not fill it */
            drop = rb;
            curBits = len - drop;
            int room = 1 << curBits;
            while (curBits + drop < max) {
                room -= count[curBits + drop];
                if (room <= 0)
                    break;
                curBits++;
                room <<= 1;
            }
            if (used + (1u << curBits) > cap)
                return BuildBad;
            cur = table + used;
            bad.Bits = (uint8_t)curBits;
            for (i = 0; i < (1u << curBits); i++)
                cur[i] = bad;
            low = code & mask;
            table[low].Op = (uint8_t)(16 + curBits);
            table[low].Bits = (uint8_t)rb;
            table[low].Value = (uint16_t)used;
            used += 1u << curBits;
        }
        DecodeEntry e;
        e.Bits = (uint8_t)(len - drop);
        if (sym < simple) {
            e.Op = sym < 256 ? OP_LITERAL : OP_END;
            e.Value = (uint16_t)sym;
        } else if (sym - simple < listed) {
            e.Op = extra[sym - simple];
            e.Value = base[sym - simple];
        } else {
            e.Op = OP_INVALID;
            e.Value = 0;
        }
        for (i = code >> drop; i < (1u << curBits); i += 1u << (len - drop))
            cur[i] = e;
        count[len]--;
        /* next code of this length, counting in bit-reversed order */
        unsigned inc = 1u << (len - 1);
        while (code & inc)
            inc >>= 1;
        code = inc ? (code & (inc - 1)) + inc : 0;
    }
    *root = rb;
    /* one code of length 1 counts as complete: the other pattern is
     * simply invalid */
    return left > 0 && max != 1 ? BuildIncomplete : BuildComplete;
}

/*
 * Let one lookup yield two literals: where the root entry for index i is
 * a literal of l1 < root bits, the remaining root - l1 bits of i are the
 * start of the next code; if the entry at those bits alone (index
 * i >> l1) is a literal that fits in them, both become one entry.
 * Walking i downwards, index i >> l1 (smaller than i) still holds its
 * single entry when it is read.
 */
static void PairLiterals(DecodeEntry *table, unsigned root)
{
    for (unsigned i = (1u << root) - 1; i > 0; i--) {
        DecodeEntry first = table[i];
        if (first.Op != OP_LITERAL || first.Bits >= root)
            continue;
        DecodeEntry next = table[i >> first.Bits];
        if (next.Op != OP_LITERAL || next.Bits > root - first.Bits)
            continue;
        table[i].Op = OP_LITERAL2;
        table[i].Bits = (uint8_t)(first.Bits + next.Bits);
        table[i].Value = (uint16_t)(first.Value | next.Value << 8);
    }
}

/* Slow-path lookup: fills only the bits each level needs. */
static DecodeEntry LookUp(const DecodeEntry *t, unsigned root)
{
    FillBits(root);
    DecodeEntry e = t[BitBuffer & ((1u << root) - 1)];
    while (IS_LINK(e.Op)) {
        DropBits(e.Bits);
        unsigned w = e.Op - 16u;
        FillBits(w);
        e = t[e.Value + (BitBuffer & ((1u << w) - 1))];
    }
    DropBits(e.Bits);
    return e;
}

/* ---- symbols ------------------------------------------------------- */

/* The fast loop reads an entry as one 32-bit word (one load instead of
 * three) and takes its fields apart in registers; on a little-endian
 * machine Op is the low byte, Bits the next, Value the upper half. */
static inline uint32_t LoadEntry(const DecodeEntry *p)
{
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}
#define ENTRY(t, i)  LoadEntry(&(t)[i])
#define E_OP(w)      ((w) & 0xFF)
#define E_BITS(w)    (((w) >> 8) & 0xFF)
#define E_VALUE(w)   ((w) >> 16)

/* Load whole bytes into the bit buffer up to at least WORD_BITS - 8
 * bits, with one unaligned word load; the caller guarantees a word of
 * input behind 'in'.  Bytes that do not fit whole stay unconsumed. */
#define REFILL()                                                 \
    do {                                                         \
        BitWord v_;                                              \
        memcpy(&v_, in, sizeof v_);                              \
        hold |= v_ << bits;                                      \
        in += (WORD_BITS - 1 - bits) >> 3;                       \
        bits |= WORD_BITS - 8;                                   \
    } while (0)

/* Decode while at least 16 input bytes and a longest match of window
 * space remain: no bounds checks per bit or per byte.  With a 32-bit
 * bit buffer one refill holds 24 bits: enough for a literal/length code
 * and its extra bits (15 + 5), or a distance code (15), or a distance's
 * extra bits (13); a 64-bit one holds all four at once.  Returns true
 * at the end of the block. */
static bool FastSymbols(const DecodeEntry *lt, const DecodeEntry *dt,
                        unsigned bl, unsigned bd)
{
    BitWord hold = BitBuffer;
    unsigned bits = BitCount;
    const uint8_t *in = InputBuffer + InputPos;
    const uint8_t *inLast = InputBuffer + InputFill - 16;
    uint8_t *out = Window + WindowPos;
    uint8_t *const outLast = Window + WEND - MAX_MATCH;
    const BitWord lmask = ((BitWord)1 << bl) - 1, dmask = ((BitWord)1 << bd) - 1;
    bool ended = false;
    uint32_t e;                        /* the entry as one word: see ENTRY */

    /* The next literal/length entry is always fetched ahead, before the
     * current symbol's bytes are stored or copied, so that the table
     * load overlaps the copy. */
    REFILL();
    e = ENTRY(lt, hold & lmask);
    do {
        while (IS_LINK(E_OP(e))) {
            hold >>= E_BITS(e);
            bits -= E_BITS(e);
            e = ENTRY(lt, E_VALUE(e) + (hold & ((1u << (E_OP(e) - 16)) - 1)));
        }
        hold >>= E_BITS(e);
        bits -= E_BITS(e);
        if (E_OP(e) == OP_LITERAL || E_OP(e) == OP_LITERAL2) {
            /* both store two bytes (little-endian: the first in the
             * low byte); a single literal's second is overwritten next */
            uint16_t v = E_VALUE(e);
            unsigned n = E_OP(e) == OP_LITERAL2 ? 2 : 1;
            REFILL();
            e = ENTRY(lt, hold & lmask);
            memcpy(out, &v, 2);
            out += n;
            continue;
        }
        if (E_OP(e) >= OP_END) {              /* end of block or invalid */
            ended = true;
            break;
        }
        unsigned len = E_VALUE(e) + ((unsigned)hold & ((1u << E_OP(e)) - 1));
        hold >>= E_OP(e);
        bits -= E_OP(e);
        if (WORD_BITS < 64)
            REFILL();
        e = ENTRY(dt, hold & dmask);
        while (IS_LINK(E_OP(e))) {
            hold >>= E_BITS(e);
            bits -= E_BITS(e);
            e = ENTRY(dt, E_VALUE(e) + (hold & ((1u << (E_OP(e) - 16)) - 1)));
        }
        hold >>= E_BITS(e);
        bits -= E_BITS(e);
        if (E_OP(e) >= OP_END) {
            ended = true;
            break;
        }
        if (WORD_BITS < 64)
            REFILL();
        unsigned dist = E_VALUE(e) + ((unsigned)hold & ((1u << E_OP(e)) - 1));
        hold >>= E_OP(e);
        bits -= E_OP(e);
        REFILL();
        e = ENTRY(lt, hold & lmask);
        /* out - dist stays inside Window: out >= Window + WSIZE and
         * dist <= 32768 */
        const uint8_t *from = out - dist;
        if (dist >= 16) {
            uint8_t *end = out + len;
            do {
                memcpy(out, from, 16);
                out += 16;
                from += 16;
            } while (out < end);
            out = end;
        } else if (dist >= 8) {
            uint8_t *end = out + len;
            do {
                memcpy(out, from, 8);
                out += 8;
                from += 8;
            } while (out < end);
            out = end;
        } else if (dist == 1) {
            memset(out, out[-1], len);
            out += len;
        } else {
            /* 2..7: the run repeats every dist bytes, so also every
             * 'step' bytes, the first multiple of dist of at least 8.
             * The bytes before step - dist have no such source yet. */
            uint8_t *end = out + len;
            unsigned step = dist;
            while (step < 8)
                step += dist;
            uint8_t *wide = out + (step - dist);
            while (out < wide && out < end)
                *out++ = *from++;
            while (out < end) {
                memcpy(out, out - step, 8);
                out += 8;
            }
            out = end;
        }
    } while (in <= inLast && out <= outLast);

    BitBuffer = hold;
    BitCount = bits;
    InputPos = (uint32_t)(in - InputBuffer);
    WindowPos = (uint32_t)(out - Window);
    if (WindowPos == WEND)
        SlideWindow();
    return ended;
}

/* Decode one block's symbols with the given tables and root widths. */
static void DecodeSymbols(const DecodeEntry *lt, const DecodeEntry *dt,
                          unsigned bl, unsigned bd)
{
    while (!Stopped) {
        if (InputFill - InputPos >= 16 && WindowPos <= WEND - MAX_MATCH) {
            if (FastSymbols(lt, dt, bl, bd))
                return;
            continue;
        }
        DecodeEntry e = LookUp(lt, bl);
        if (e.Op == OP_LITERAL2) {
            /* a stop while fetching the bits ends after the first, as
             * two single lookups would */
            PutByte((uint8_t)e.Value);
            if (!Stopped)
                PutByte((uint8_t)(e.Value >> 8));
            continue;
        }
        if (e.Op == OP_LITERAL) {
            PutByte((uint8_t)e.Value);
            continue;
        }
        if (e.Op >= OP_END)
            return;
        unsigned len = e.Value + TakeBits(e.Op);
        e = LookUp(dt, bd);
        if (e.Op >= OP_END)
            return;
        unsigned dist = e.Value + TakeBits(e.Op);
        while (len--) {      /* after a slide the history sits below WSIZE */
            Window[WindowPos] = Window[WindowPos - dist];
            if (++WindowPos == WEND)
                SlideWindow();
        }
    }
}

/* ---- blocks -------------------------------------------------------- */

static void CopyStoredBlock(void)
{
    DropBits(BitCount & 7);
    unsigned len = TakeBits(16);
    unsigned nlen = TakeBits(16);
    if (len != (~nlen & 0xFFFF)) {
        Stopped = true;
        return;
    }
    for (; len && BitCount >= 8; len--) {     /* bytes already in the bit buffer */
        PutByte((uint8_t)BitBuffer);
        DropBits(8);
    }
    if (BitCount == 0)
        BitBuffer = 0;    /* drop look-ahead: the bytes come from InputBuffer */
    while (len && !Stopped) {
        uint32_t n = WEND - WindowPos;
        if (n > len)
            n = len;
        if (InputPos < InputFill) {          /* buffered input first */
            if (n > InputFill - InputPos)
                n = InputFill - InputPos;
            memcpy(Window + WindowPos, InputBuffer + InputPos, n);
            InputPos += n;
        } else if ((n = ReadMember(Window + WindowPos, n)) == 0) {
            Stopped = true;                  /* straight into the window */
            break;
        }
        WindowPos += n;
        len -= n;
        if (WindowPos == WEND)
            SlideWindow();
    }
}

static void DecodeFixedBlock(void)
{
    if (!FixedLiteralBits) {
        uint8_t lens[288];
        unsigned i;
        for (i = 0; i < 144; i++) lens[i] = 8;
        for (; i < 256; i++) lens[i] = 9;
        for (; i < 280; i++) lens[i] = 7;
        for (; i < 288; i++) lens[i] = 8;
        FixedLiteralBits = 9;
        BuildDecodeTable(lens, 288, 257, LengthBase, LengthExtra, 29,
                         FixedLiteralTable, 512, &FixedLiteralBits);
        /* 30 codes of 5 bits: patterns 30 and 31 decode as invalid */
        for (i = 0; i < 30; i++) lens[i] = 5;
        FixedDistanceBits = 5;
        BuildDecodeTable(lens, 30, 0, DistanceBase, DistanceExtra, 30,
                         FixedDistanceTable, 32, &FixedDistanceBits);
    }
    DecodeSymbols(FixedLiteralTable, FixedDistanceTable, FixedLiteralBits,
                  FixedDistanceBits);
}

static void DecodeDynamicBlock(void)
{
    uint8_t lens[320];
    unsigned nlen = TakeBits(5) + 257;
    unsigned ndist = TakeBits(5) + 1;
    unsigned ncode = TakeBits(4) + 4;
    unsigned i;

    memset(lens, 0, 19);
    for (i = 0; i < ncode; i++)
        lens[CodeLengthOrder[i]] = (uint8_t)TakeBits(3);
    unsigned cb = 7;
    if (BuildDecodeTable(lens, 19, 19, 0, 0, 0, CodeLengthTable, CODE_POOL, &cb)
        != BuildComplete)
        return;

    unsigned total = nlen + ndist, prev = 0;
    i = 0;
    while (i < total) {
        DecodeEntry e = LookUp(CodeLengthTable, cb);
        if (e.Op == OP_INVALID || Stopped)
            return;
        unsigned sym = e.Value, rep, val = 0;
        if (sym < 16) {
            lens[i++] = (uint8_t)(prev = sym);
            continue;
        }
        if (sym == 16) {
            rep = 3 + TakeBits(2);
            val = prev;
        } else if (sym == 17) {
            rep = 3 + TakeBits(3);
        } else {
            rep = 11 + TakeBits(7);
        }
        if (rep > total - i)   /* would run past the lengths: damaged */
            return;
        prev = val;
        while (rep--)
            lens[i++] = (uint8_t)val;
    }

    unsigned lb = LENGTH_ROOT, db = DISTANCE_ROOT;
    if (BuildDecodeTable(lens, nlen, 257, LengthBase, LengthExtra, 29,
                         LengthTable, LENGTH_POOL, &lb) != BuildComplete)
        return;
    PairLiterals(LengthTable, lb);
    if (BuildDecodeTable(lens + nlen, ndist, 0, DistanceBase, DistanceExtra, 30,
                         DistanceTable, DISTANCE_POOL, &db) == BuildBad)
        return;
    DecodeSymbols(LengthTable, DistanceTable, lb, db);
}

/* One block; true when it was marked last. */
static bool DecodeBlock(void)
{
    bool last = TakeBits(1) != 0;
    switch (TakeBits(2)) {
    case 0: CopyStoredBlock(); break;
    case 1: DecodeFixedBlock(); break;
    case 2: DecodeDynamicBlock(); break;
    default: break;          /* reserved type: nothing to decode */
    }
    return last;
}

void InflateMember(void)
{
    BitBuffer = 0;
    BitCount = 0;
    InputPos = InputFill = 0;
    Stopped = false;
    PastEnd = 0;
    OutputFailed = false;
    memset(Window, 0, WSIZE);    /* no stale history from another member */
    WindowPos = WSIZE;

    while (!DecodeBlock() && !Stopped)
        ;
    FlushWindow(WindowPos - WSIZE);
    WindowPos = WSIZE;
}
