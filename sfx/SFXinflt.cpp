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
 * not yet produced), which lets the fast loop move two machine words
 * at a time.  The history starts cleared, so a distance reaching
 * before the member's first byte reads zeros, never bytes of another
 * member.
 *
 * Decoding tables: an entry says what the looked-up bits mean and how
 * many to consume, a length's or distance's extra bits included.  Root
 * tables are indexed by the next 'root' bits of the stream; a longer
 * code goes through a link entry into a sub-table placed behind the
 * root in the same fixed array.  An entry yields one symbol: two
 * literal codes rarely fit in one root index together (in zlib's
 * streams of sources, prose and programs, fewer than 1 in 250 literal
 * lookups), so entries for pairs cost more to build than they saved.  All
 * tables are static: memory does not depend on the member, nothing is
 * allocated, and the table builder refuses (as a damaged block) any
 * code that would not fit.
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

/* Root widths of every table: wide enough that nearly every code takes
 * one lookup.  They are the same for every block, fixed or dynamic (a
 * code shorter than its root fills the root with copies), so the fast
 * loop masks with constants. */
#define LENGTH_ROOT   11
#define DISTANCE_ROOT 8
#define CODE_ROOT     7               /* code-length code: max 7 */

/* Pool sizes.  A complete code with root 11 (literal/length) needs the
 * 2048 root entries and a few hundred more, one with root 8 (distance)
 * well under 1000; the rest is headroom for incomplete distance codes.
 * The builder checks the bound anyway.  Behind the literal/length pool,
 * the values of lengths whose extra bits reach past the root: 2^extra
 * for each of the 20 length codes with extra bits, 248 in all. */
#define LENGTH_POOL   3072
#define EXTRA_POOL    248
#define DISTANCE_POOL 2048
#define CODE_POOL     128

/*
 * A table entry is one 32-bit word, so that the fast loop loads it once
 * and takes it apart in registers:
 *   bits 0-7   the stream bits it consumes: the code (at this table
 *              level) and, for a length or distance, its extra bits,
 *              so that one shift takes both
 *   bits 8-11  the code's own bits at this level (the extra bits follow
 *              them); for a link, the sub-table's index width
 *   bits 12-15 what it is (E_LITERAL, E_LINK, E_STOP; none: a length
 *              or distance)
 *   bits 16-31 the literal, the length or distance base, the sub-table's
 *              index, or the code-length symbol
 * A code the block cannot use (end of block, literal/length 286, 287,
 * distance 30, 31, a pattern an incomplete code leaves free) is E_STOP.
 */
typedef uint32_t DecodeEntry;
#define E_LITERAL    0x2000u
#define E_LINK       0x4000u
#define E_STOP       0x8000u
#define E_BITS(e)    ((e) & 0xFF)
#define E_CODEBITS(e) (((e) >> 8) & 0xF)
#define E_VALUE(e)   ((e) >> 16)
#define MAKE_ENTRY(kind, bits, codeBits, value) \
    ((kind) | (uint32_t)(bits) | (uint32_t)(codeBits) << 8 | (uint32_t)(value) << 16)
#define LOW_BITS(x, n) ((unsigned)(x) & ((1u << (n)) - 1))

enum BuildResult { BuildComplete, BuildIncomplete, BuildEmpty, BuildBad };

#ifdef INFLATE_BIT_WORD               /* tests: the Win32 word on a 64-bit host */
typedef INFLATE_BIT_WORD BitWord;
#else
typedef size_t BitWord;               /* 32 bits on the Win32 target */
#endif
#define WORD_BITS (8 * (unsigned)sizeof(BitWord))
#define WIDE (WORD_BITS >= 64)            /* a refill holds a whole match */

/* ---- decoder state: valid during one InflateMember call ------------ */
static BitWord  BitBuffer;            /* next stream bit is bit 0 */
static unsigned BitCount;             /* valid bits in BitBuffer */
static uint8_t  InputBuffer[INPUT_SIZE];
static uint32_t InputPos, InputFill;
static uint8_t  Window[WEND + 16];    /* +16: room for the fast copy's overrun */
static uint32_t WindowPos;            /* WSIZE .. WEND-1 between symbols */
static bool     Stopped;              /* end the member now */
static unsigned PastEnd;              /* one-bit bytes supplied after the input */

static DecodeEntry LengthTable[LENGTH_POOL + EXTRA_POOL];
static DecodeEntry DistanceTable[DISTANCE_POOL];
static DecodeEntry CodeLengthTable[CODE_POOL];
/* The block's codes are always in these two tables, so that the fast
 * loop addresses them as constants (on i686 two pointers fewer to keep
 * in registers).  A fixed block builds its codes here unless they are
 * there already. */
static bool TablesHoldFixed;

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

/* What a code decodes to and where its table goes.  Symbols below
 * 'simple' are literals (below 256) or end of block; a symbol v >=
 * simple takes its extra bits and base from the lists at v - simple, and
 * one beyond the lists ('listed' entries) is invalid. */
struct Alphabet {
    DecodeEntry *table;
    const uint16_t *base;
    const uint8_t *extra;
    uint16_t cap;                     /* the table's pool */
    uint16_t simple;
    uint8_t listed;
    uint8_t root;                     /* root width */
    bool resolve;                     /* lengths: see BuildDecodeTable */
};
static const Alphabet LengthCodes = {
    LengthTable, LengthBase, LengthExtra, LENGTH_POOL, 257, 29, LENGTH_ROOT, true};
static const Alphabet DistanceCodes = {
    DistanceTable, DistanceBase, DistanceExtra, DISTANCE_POOL, 0, 30, DISTANCE_ROOT, false};
static const Alphabet CodeLengthCodes = {
    CodeLengthTable, 0, 0, CODE_POOL, 19, 0, CODE_ROOT, false};

/*
 * Build the table of alphabet a for n code lengths (each 0..15) into
 * table[0..cap), with a root of 'root' bits.
 *
 * With 'resolve' (lengths), a length at the root holds its value, so
 * that the fast loop reads it without arithmetic: where its code and
 * extra bits fit in the root, each copy of the code holds the value its
 * extra bits give, and the entry consumes all those bits as code bits
 * (the general formula, base plus extra bits, still gives the value);
 * where they do not, the copies link, past the code alone, to the
 * code's 2^extra values, kept behind 'cap' (EXTRA_POOL more entries).
 *
 * Codes are placed in canonical order while a bit-reversed counter
 * tracks the code (first received bit in bit 0).  A code longer than the
 * root goes into a sub-table chosen by its low root bits; the sub-table
 * is made just wide enough for the codes that share that prefix.  A code
 * shorter than the root is copied to every root index it begins.  The
 * tables of an incomplete code start filled with invalid entries (a
 * complete one covers every index), so the patterns it leaves free
 * decode as invalid codes; such a lookup
 * consumes the bits it examined (the root, or the longest code if that
 * is shorter, so the rest of the block reads as it was sent).
 */
static int BuildDecodeTable(const uint8_t *lens, unsigned n, const Alphabet *a)
{
    DecodeEntry *table = a->table;
    const uint16_t *base = a->base;
    const uint8_t *extra = a->extra;
    unsigned cap = a->cap, simple = a->simple, listed = a->listed, root = a->root;
    bool resolve = a->resolve;
    uint16_t count[MAX_BITS + 1], offs[MAX_BITS + 2], sorted[320];
    unsigned sym, len, max, used = 1u << root, i, extraUsed = cap;

    if (used > cap)
        return BuildBad;
    memset(count, 0, sizeof count);
    for (sym = 0; sym < n; sym++)
        count[lens[sym]]++;
    for (max = MAX_BITS; max > 0 && count[max] == 0; max--)
        ;
    if (max == 0) {          /* no codes: every lookup is invalid, of one bit */
        for (i = 0; i < used; i++)
            table[i] = MAKE_ENTRY(E_STOP, 1, 1, 0);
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

    unsigned examined = root < max ? root : max;
    for (i = 0; left && i < used; i++)
        table[i] = MAKE_ENTRY(E_STOP, examined, examined, 0);

    unsigned code = 0, drop = 0, low = ~0u, mask = used - 1;
    DecodeEntry *cur = table;
    unsigned curBits = root;
    for (unsigned k = 0; k < total; k++) {
        sym = sorted[k];
        len = lens[sym];
        if (len > root && (code & mask) != low) {
            /* a new root prefix: open its sub-table, widened while the
             * codes still to come would not fill it */
            drop = root;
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
            for (i = 0; left && i < (1u << curBits); i++)
                cur[i] = MAKE_ENTRY(E_STOP, curBits, curBits, 0);
            low = code & mask;
            table[low] = MAKE_ENTRY(E_LINK, root, curBits, used);
            used += 1u << curBits;
        }
        unsigned codeBits = len - drop, spread = 0;
        DecodeEntry e;
        if (sym < simple) {
            e = MAKE_ENTRY(sym < 256 ? E_LITERAL : E_STOP, codeBits, codeBits, sym);
        } else if (sym - simple < listed) {
            unsigned x = extra[sym - simple], b = base[sym - simple];
            if (!resolve || len > root) {
                e = MAKE_ENTRY(0, codeBits + x, codeBits, b);
            } else if (len + x <= root) {    /* one value per copy, see below */
                e = MAKE_ENTRY(0, len + x, len + x, b);
                spread = x;
            } else {
                e = MAKE_ENTRY(E_LINK, len, x, extraUsed);
                for (i = 0; i < (1u << x); i++)
                    table[extraUsed + i] = MAKE_ENTRY(0, x, x, b + i);
                extraUsed += 1u << x;
            }
        } else {
            e = MAKE_ENTRY(E_STOP, codeBits, codeBits, 0);
        }
        /* a resolved length's copies differ in their extra bits, the
         * index bits above the code */
        for (i = code >> drop; i < (1u << curBits); i += 1u << codeBits)
            cur[i] = e + (LOW_BITS(i >> codeBits, spread) << 16);
        count[len]--;
        /* next code of this length, counting in bit-reversed order */
        unsigned inc = 1u << (len - 1);
        while (code & inc)
            inc >>= 1;
        code = inc ? (code & (inc - 1)) + inc : 0;
    }
    /* one code of length 1 counts as complete: the other pattern is
     * simply invalid */
    return left > 0 && max != 1 ? BuildIncomplete : BuildComplete;
}

/* Slow path: the entry for the next code, filling only the bits each
 * level needs.  Consumes the code and its extra bits; *value receives
 * the literal, the symbol, or the base plus the extra bits. */
static DecodeEntry LookUp(const DecodeEntry *t, unsigned root, unsigned *value)
{
    FillBits(root);
    DecodeEntry e = t[LOW_BITS(BitBuffer, root)];
    if (e & E_LINK) {
        DropBits(E_BITS(e));
        FillBits(E_CODEBITS(e));
        e = t[E_VALUE(e) + LOW_BITS(BitBuffer, E_CODEBITS(e))];
    }
    FillBits(E_BITS(e));
    *value = E_VALUE(e) + (LOW_BITS(BitBuffer, E_BITS(e)) >> E_CODEBITS(e));
    DropBits(E_BITS(e));
    return e;
}

/* ---- symbols ------------------------------------------------------- */

/* Load whole bytes into the bit buffer up to at least WORD_BITS - 8
 * bits, with one unaligned word load; the caller guarantees a word of
 * input behind 'in'.  Bytes that do not fit whole stay unconsumed.  The
 * count is read through a WORD_BITS - 1 mask (see CONSUME). */
#define REFILL()                                                 \
    do {                                                         \
        BitWord v_;                                              \
        memcpy(&v_, in, sizeof v_);                              \
        hold |= v_ << (bits & (WORD_BITS - 1));                  \
        in += (~bits & (WORD_BITS - 1)) >> 3;                    \
        bits |= WORD_BITS - 8;                                   \
    } while (0)

/* The value of a length or distance entry e, given the bit buffer as it
 * stood before e's bits were consumed: the base plus the extra bits.
 * Such an entry has no kind bits, so its code bits need no mask beyond
 * the one the processor applies to a shift count anyway. */
#define EXTRA_VALUE(e, saved) \
    (E_VALUE(e) + (LOW_BITS(saved, E_BITS(e)) >> (((e) >> 8) & 31)))

/* What the compiler should expect of the copy's tests.  They matter for
 * more than the jumps: judging by the loops alone, GCC takes the copy for
 * the hottest part of the fast loop and gives it the registers, and the
 * bit buffer goes to the stack on i686. */
#if defined(__GNUC__)
#define LIKELY(c)   __builtin_expect((c) != 0, 1)
#define UNLIKELY(c) __builtin_expect((c) != 0, 0)
#else
#define LIKELY(c)   (c)
#define UNLIKELY(c) (c)
#endif

/* Copying by machine words.  A copy stores whole words: it may run up to
 * 2 * sizeof(BitWord) - 1 bytes past its end (Window has room for it),
 * and it always stores the first COPY_FIRST bytes, which a match at the
 * fast loop's output limit has room for (COPY_FIRST <= MAX_MATCH). */
typedef BitWord CopyWord;
#define CW sizeof(CopyWord)
#define COPY_FIRST 32                 /* as written out in CopyMatch */

static inline void CopyOneWord(uint8_t *to, const uint8_t *from)
{
    CopyWord w;
    memcpy(&w, from, CW);
    memcpy(to, &w, CW);
}

/* 16 bytes, word by word in order (written out: at -Os a loop would
 * stay a loop, with its exit to predict). */
static inline void CopySixteen(uint8_t *to, const uint8_t *from)
{
    CopyOneWord(to, from);
    CopyOneWord(to + CW, from + CW);
    if (CW < 8) {
        CopyOneWord(to + 2 * CW, from + 2 * CW);
        CopyOneWord(to + 3 * CW, from + 3 * CW);
    }
}

static inline void FillSixteen(uint8_t *to, CopyWord w)
{
    memcpy(to, &w, CW);
    memcpy(to + CW, &w, CW);
    if (CW < 8) {
        memcpy(to + 2 * CW, &w, CW);
        memcpy(to + 3 * CW, &w, CW);
    }
}

/* Copy len bytes from dist bytes back; out + len + 2 * CW - 1 stays
 * inside Window.  Returns the new end of output.  Most matches are
 * short: the first COPY_FIRST bytes go without a test, so that the
 * loop's exit, hard to predict, is met only by long ones (with 16 bytes
 * on i686 it was a third of text's mispredicted branches). */
static inline uint8_t *CopyMatch(uint8_t *out, unsigned len, unsigned dist)
{
    uint8_t *end = out + len;
    const uint8_t *from = out - dist;
    if (LIKELY(dist >= CW)) {
        /* each word is stored before the next is loaded, so a source
         * that a word of this copy has just written is read as written */
        CopySixteen(out, from);
        CopySixteen(out + 16, from + 16);
        out += COPY_FIRST;
        from += COPY_FIRST;
        while (UNLIKELY(out < end)) {
            CopyOneWord(out, from);
            CopyOneWord(out + CW, from + CW);
            out += 2 * CW;
            from += 2 * CW;
        }
    } else if (dist == 1) {
        CopyWord w = (CopyWord)-1 / 0xFF * out[-1];  /* the byte in every lane */
        FillSixteen(out, w);
        FillSixteen(out + 16, w);
        out += COPY_FIRST;
        while (UNLIKELY(out < end)) {
            memcpy(out, &w, CW);
            memcpy(out + CW, &w, CW);
            out += 2 * CW;
        }
    } else {
        /* the run repeats every dist bytes, so also every 'step' bytes,
         * the first multiple of dist of at least a word.  The bytes
         * before step - dist have no such source yet. */
        unsigned step = dist;
        while (step < CW)
            step += dist;
        uint8_t *wide = out + (step - dist);
        while (UNLIKELY(out < wide))
            *out++ = *from++;
        while (UNLIKELY(out < end)) {
            CopyOneWord(out, out - step);
            out += CW;
        }
    }
    return end;
}

/*
 * Decode while at least 16 input bytes and a longest match of window
 * space remain: no bounds checks per bit or per byte.  Every entry is
 * looked up with at least a root's worth of bits in the buffer, and
 * every round starts with at least WORD_BITS - 8.  What one refill
 * covers:
 *   32-bit buffer (24 bits): a literal/length root entry (at most 11
 *     bits, a length's extra bits included) and the distance's root
 *     lookup (8), or, past a link, a sub-table's entry (at most 4 + 5)
 *     after one more refill; two root codes of literals; a distance code
 *     with its extra bits (8 + 13 at the root; a sub-table's 7 + 13
 *     after one more refill);
 *   64-bit buffer (56 bits): three literals and the next lookup (15 + 11
 *     + 11 + 11), or a length and a distance lookup (20 + 8), or a
 *     distance and the next lookup (8 + 20 + 11); there the refill
 *     follows the lookup, so that the two overlap.
 * A round (one match, or one to three literal entries) consumes at most
 * 48 bits, so the input pointer moves at most ROUND_INPUT bytes and a
 * refill reads a word beyond it: within the 16.  Returns true at the end
 * of the block.
 */
#define ROUND_INPUT 7

/* Consume an entry's bits.  The whole entry is subtracted from the
 * count (its low byte is the bits), so only the count's low bits are
 * meaningful: the fast loop reads it through a WORD_BITS - 1 mask, which
 * x86 shifts apply by themselves.  Likewise the buffer is shifted by the
 * entry's low bits (E_BITS <= 28 < WORD_BITS): no field is taken apart. */
#define CONSUME(e)                                               \
    do {                                                         \
        hold >>= (e) & (WORD_BITS - 1);                          \
        bits -= (e);                                             \
    } while (0)

#define PUT_LITERAL(e) (*out++ = (uint8_t)E_VALUE(e))

#define NEXT_LENGTH_ENTRY() (LengthTable[LOW_BITS(hold, LENGTH_ROOT)])
/* The entry a link leads to, once the link's root bits are consumed. */
#define LINKED_ENTRY(table, link) \
    ((table)[E_VALUE(link) + LOW_BITS(hold, E_CODEBITS(link))])

/* The stub is built for size (-Os), which leaves this loop's bit buffer
 * and pointers on the stack on i686; built for speed it takes about 80
 * bytes more and runs 15-25% faster there.  (The stub is also built
 * without a frame pointer, which gives the loop a seventh register on
 * i686.) */
#if defined(__GNUC__) && !defined(__clang__)
#define HOT_LOOP __attribute__((optimize("O2")))
#else
#define HOT_LOOP
#endif
HOT_LOOP static bool FastSymbols(void)
{
    BitWord hold = BitBuffer;
    unsigned bits = BitCount;
    const uint8_t *in = InputBuffer + InputPos;
    const uint8_t *inLast = InputBuffer + InputFill - 16;
    uint8_t *out = Window + WindowPos;
    uint8_t *const outLast = Window + WEND - MAX_MATCH;
    bool ended = false;
    DecodeEntry e;
    unsigned len, dist;

    /* The next literal/length entry is always fetched ahead, before the
     * current symbol's bytes are stored or copied, so that the table
     * load overlaps the copy. */
    REFILL();
    e = NEXT_LENGTH_ENTRY();
    /* (that refill may already have taken the input past inLast) */
    while (in <= inLast && out <= outLast) {
        /* A round moves the input pointer at most ROUND_INPUT bytes and
         * writes at most a longest match: the rounds that surely stay
         * within both limits run without checking them. */
        unsigned rounds = (unsigned)(inLast - in) / ROUND_INPUT + 1;
        unsigned outRounds = (unsigned)(outLast - out) / MAX_MATCH + 1;
        if (rounds > outRounds)
            rounds = outRounds;
        do {
            BitWord saved = hold;
            CONSUME(e);
            if (e & E_LITERAL) {
                /* Literals come in runs: up to two entries per refill
                 * on the 32-bit buffer, three on the 64-bit one, each
                 * next entry looked up before the refill, which then
                 * runs beside the table load instead of before it. */
                PUT_LITERAL(e);
                e = NEXT_LENGTH_ENTRY();
                if (e & E_LITERAL) {          /* a root code: its bits are held */
                    CONSUME(e);
                    PUT_LITERAL(e);
                    if (!WIDE) {
                        REFILL();
                        e = NEXT_LENGTH_ENTRY();
                        continue;
                    }
                    e = NEXT_LENGTH_ENTRY();
                    if (e & E_LITERAL) {
                        CONSUME(e);
                        PUT_LITERAL(e);
                        e = NEXT_LENGTH_ENTRY();
                    }
                }
                REFILL();
                continue;
            }
            len = E_VALUE(e);                 /* a length at the root holds its value */
            if (UNLIKELY(e & (E_LINK | E_STOP))) {
                if (e & E_STOP) {                 /* end of block or invalid */
                    ended = true;
                    break;
                }
                /* a code longer than the root, or a length whose extra
                 * bits reach past it, its first bits now consumed; the
                 * 32-bit buffer is refilled so that what follows finds
                 * as many bits as after a root code */
                if (!WIDE)
                    REFILL();
                e = LINKED_ENTRY(LengthTable, e);
                saved = hold;
                CONSUME(e);
                if (e & E_LITERAL) {
                    PUT_LITERAL(e);
                    e = NEXT_LENGTH_ENTRY();
                    REFILL();
                    continue;
                }
                if (e & E_STOP) {
                    ended = true;
                    break;
                }
                len = EXTRA_VALUE(e, saved);
            }
            /* a length consumed at most 16 of the round's 24 bits, so
             * the distance's root bits are held: the lookup goes first */
            e = DistanceTable[LOW_BITS(hold, DISTANCE_ROOT)];
            REFILL();
            if (e & E_LINK) {
                CONSUME(e);
                if (!WIDE)
                    REFILL();
                e = LINKED_ENTRY(DistanceTable, e);
            }
            saved = hold;
            CONSUME(e);
            if (e & E_STOP) {
                ended = true;
                break;
            }
            dist = EXTRA_VALUE(e, saved);
            if (WIDE) {
                e = NEXT_LENGTH_ENTRY();
                REFILL();
            } else {
                REFILL();
                e = NEXT_LENGTH_ENTRY();
            }
            /* out - dist stays inside Window: out >= Window + WSIZE and
             * dist <= 32768 */
            out = CopyMatch(out, len, dist);
        } while (--rounds);
        if (ended)
            break;
    }

    BitBuffer = hold;
    BitCount = bits & (WORD_BITS - 1);
    InputPos = (uint32_t)(in - InputBuffer);
    WindowPos = (uint32_t)(out - Window);
    if (WindowPos == WEND)
        SlideWindow();
    return ended;
}

/* Decode one block's symbols with the tables built for it. */
static void DecodeSymbols(void)
{
    while (!Stopped) {
        if (InputFill - InputPos >= 16 && WindowPos <= WEND - MAX_MATCH) {
            if (FastSymbols())
                return;
            continue;
        }
        unsigned len, dist;
        DecodeEntry e = LookUp(LengthTable, LENGTH_ROOT, &len);
        if (e & E_LITERAL) {
            PutByte((uint8_t)len);
            continue;
        }
        if (e & E_STOP)
            return;
        e = LookUp(DistanceTable, DISTANCE_ROOT, &dist);
        if (e & E_STOP)
            return;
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
    if (!TablesHoldFixed) {
        uint8_t lens[288];
        unsigned i;
        for (i = 0; i < 144; i++) lens[i] = 8;
        for (; i < 256; i++) lens[i] = 9;
        for (; i < 280; i++) lens[i] = 7;
        for (; i < 288; i++) lens[i] = 8;
        BuildDecodeTable(lens, 288, &LengthCodes);
        /* 30 codes of 5 bits: patterns 30 and 31 decode as invalid */
        for (i = 0; i < 30; i++) lens[i] = 5;
        BuildDecodeTable(lens, 30, &DistanceCodes);
        TablesHoldFixed = true;
    }
    DecodeSymbols();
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
    if (BuildDecodeTable(lens, 19, &CodeLengthCodes) != BuildComplete)
        return;

    unsigned total = nlen + ndist, prev = 0;
    i = 0;
    while (i < total) {
        unsigned sym, rep, val = 0;
        DecodeEntry e = LookUp(CodeLengthTable, CODE_ROOT, &sym);
        if ((e & E_STOP) || Stopped)
            return;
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

    TablesHoldFixed = false;
    if (BuildDecodeTable(lens, nlen, &LengthCodes) != BuildComplete)
        return;
    if (BuildDecodeTable(lens + nlen, ndist, &DistanceCodes) == BuildBad)
        return;
    DecodeSymbols();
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
