/*
 * platform_crc.cpp -- the CRC-32 register carried over large blocks by
 * carry-less multiplication, where the machine allows it.
 *
 * Both programs checksum every byte they write (the self-extractor its
 * members' CRC-32, the patcher its files' checksums), and a table-driven
 * loop, sixteen bytes per step, runs at about 3 GB/s; folding 64 bytes
 * per step runs at about 14, and 128 bytes per step over 256-bit
 * registers (VPCLMULQDQ) about twice that.  It lives here, beside the rest of what
 * depends on the machine, so that both link the one copy of it; each
 * caller keeps its own table-driven loop for short pieces, for the
 * tails and for machines without it.
 *
 * Whether it may run is found at run time: the processor must have
 * PCLMULQDQ and SSE4.1, and the system must save the vector registers
 * across task switches (XGETBV; a system too old for that, the
 * Windows 95 family on a new processor for one, takes the table loop).
 */
#include "platform.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

/* 32-bit Windows guarantees only 4-byte stack alignment, and both
 * programs checksum inside window procedures called by the system: the
 * folding keeps vector values on the stack, so it aligns its own frame. */
#if defined(__i386__)
#define ALIGN_OWN_STACK __attribute__((force_align_arg_pointer))
#else
#define ALIGN_OWN_STACK
#endif

/* 0 not yet known, 1 no, 2 yes: zero at the start, because the
 * self-extractor has no initialized data (see sfx/CMakeLists.txt) */
static int FoldState;

int PlatCrcFoldUsable(void)
{
    if (FoldState == 0) {
        unsigned a, b, c, d;
        const unsigned pclmul = 1u << 1, sse41 = 1u << 19, osxsave = 1u << 27;
        FoldState = 1;
        if (__get_cpuid(1, &a, &b, &c, &d) &&
            (c & (pclmul | sse41 | osxsave)) == (pclmul | sse41 | osxsave)) {
            unsigned lo, hi;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            FoldState = 1 + ((lo & 2) != 0);     /* XMM state enabled */
        }
    }
    return FoldState - 1;
}

/* The CRC register of the data is the remainder of the data seen as one
 * long polynomial; "folding" multiplies a 128-bit lane by a power of x
 * (modulo the polynomial) that carries it forward over the bytes after
 * it, so that it can be added to a lane further on.  The constants are
 * those powers, in the reflected domain: for a distance of d bits,
 * x^(d+32) and x^(d-32) mod P, bit-reflected and shifted left by one. */

/* Four lanes of 128 bits (x1..x4, the 64 bytes before p, register
 * already added in) are folded forward 512 bits at a time over the
 * n bytes at p, then into one lane, folded 128 bits at a time over the
 * rest, and reduced to 32 bits (Barrett). */
__attribute__((target("pclmul,sse4.1"), always_inline)) static inline uint32_t
FoldFrom(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t *p, size_t n)
{
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0};
    alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
    __m128i k, t1, t2, t3, t4;

    k = _mm_load_si128((const __m128i *)k1k2);
    while (n >= 64) {
        t1 = _mm_clmulepi64_si128(x1, k, 0x00);
        t2 = _mm_clmulepi64_si128(x2, k, 0x00);
        t3 = _mm_clmulepi64_si128(x3, k, 0x00);
        t4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, t1), _mm_loadu_si128((const __m128i *)(p + 0)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, t2), _mm_loadu_si128((const __m128i *)(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, t3), _mm_loadu_si128((const __m128i *)(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, t4), _mm_loadu_si128((const __m128i *)(p + 48)));
        p += 64;
        n -= 64;
    }

    /* Four lanes into one, then the remaining 16-byte blocks. */
    k = _mm_load_si128((const __m128i *)k3k4);
    __m128i rest[3] = {x2, x3, x4};
    for (int i = 0; i < 3; i++) {
        t1 = _mm_clmulepi64_si128(x1, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, rest[i]), t1);
    }
    while (n >= 16) {
        t1 = _mm_clmulepi64_si128(x1, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128((const __m128i *)p)), t1);
        p += 16;
        n -= 16;
    }

    /* 128 bits to 64, then to 32 (Barrett reduction). */
    __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64((const __m128i *)k5k0);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    k = _mm_load_si128((const __m128i *)poly);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return (uint32_t)_mm_extract_epi32(x1, 1);
}

__attribute__((target("pclmul,sse4.1"))) ALIGN_OWN_STACK
uint32_t PlatCrcFold(uint32_t crc, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    __m128i x1 = _mm_loadu_si128((const __m128i *)(p + 0));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(p + 16));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(p + 32));
    __m128i x4 = _mm_loadu_si128((const __m128i *)(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)crc));
    return FoldFrom(x1, x2, x3, x4, p + 64, n - 64);
}

/* ---- 256-bit lanes -------------------------------------------------- */

static int WideState;            /* as FoldState */

int PlatCrcFoldWideUsable(void)
{
    if (WideState == 0) {
        unsigned a, b, c, d;
        const unsigned avx2 = 1u << 5, vpclmul = 1u << 10;
        const unsigned xmmYmmState = 6;
        WideState = 1;
        if (PlatCrcFoldUsable() && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & avx2) &&
            (c & vpclmul)) {
            unsigned lo, hi;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            WideState = 1 + ((lo & xmmYmmState) == xmmYmmState);
        }
    }
    return WideState - 1;
}

/* Eight lanes of 128 bits in four 256-bit registers, folded forward
 * 1024 bits at a time; then the first four lanes are folded 512 bits
 * onto the last four, which go on as in PlatCrcFold. */
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) ALIGN_OWN_STACK
uint32_t PlatCrcFoldWide(uint32_t crc, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    const __m256i k1024 = _mm256_set_epi64x(0x014a7fe880ll, 0x01e88ef372ll,
                                            0x014a7fe880ll, 0x01e88ef372ll);
    const __m256i k512 = _mm256_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll,
                                           0x01c6e41596ll, 0x0154442bd4ll);
    __m256i y1 = _mm256_loadu_si256((const __m256i *)(p + 0));
    __m256i y2 = _mm256_loadu_si256((const __m256i *)(p + 32));
    __m256i y3 = _mm256_loadu_si256((const __m256i *)(p + 64));
    __m256i y4 = _mm256_loadu_si256((const __m256i *)(p + 96));
    y1 = _mm256_xor_si256(y1, _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)crc)));
    p += 128;
    n -= 128;
    while (n >= 128) {
        __m256i t1 = _mm256_clmulepi64_epi128(y1, k1024, 0x00);
        __m256i t2 = _mm256_clmulepi64_epi128(y2, k1024, 0x00);
        __m256i t3 = _mm256_clmulepi64_epi128(y3, k1024, 0x00);
        __m256i t4 = _mm256_clmulepi64_epi128(y4, k1024, 0x00);
        y1 = _mm256_clmulepi64_epi128(y1, k1024, 0x11);
        y2 = _mm256_clmulepi64_epi128(y2, k1024, 0x11);
        y3 = _mm256_clmulepi64_epi128(y3, k1024, 0x11);
        y4 = _mm256_clmulepi64_epi128(y4, k1024, 0x11);
        y1 = _mm256_xor_si256(_mm256_xor_si256(y1, t1), _mm256_loadu_si256((const __m256i *)(p + 0)));
        y2 = _mm256_xor_si256(_mm256_xor_si256(y2, t2), _mm256_loadu_si256((const __m256i *)(p + 32)));
        y3 = _mm256_xor_si256(_mm256_xor_si256(y3, t3), _mm256_loadu_si256((const __m256i *)(p + 64)));
        y4 = _mm256_xor_si256(_mm256_xor_si256(y4, t4), _mm256_loadu_si256((const __m256i *)(p + 96)));
        p += 128;
        n -= 128;
    }
    /* Lanes 0-3 (y1, y2) forward 512 bits onto lanes 4-7 (y3, y4). */
    y3 = _mm256_xor_si256(y3, _mm256_xor_si256(_mm256_clmulepi64_epi128(y1, k512, 0x00),
                                               _mm256_clmulepi64_epi128(y1, k512, 0x11)));
    y4 = _mm256_xor_si256(y4, _mm256_xor_si256(_mm256_clmulepi64_epi128(y2, k512, 0x00),
                                               _mm256_clmulepi64_epi128(y2, k512, 0x11)));
    __m128i x1 = _mm256_castsi256_si128(y3), x2 = _mm256_extracti128_si256(y3, 1);
    __m128i x3 = _mm256_castsi256_si128(y4), x4 = _mm256_extracti128_si256(y4, 1);
    _mm256_zeroupper();
    return FoldFrom(x1, x2, x3, x4, p, n);
}

#else

int PlatCrcFoldUsable(void) { return 0; }
uint32_t PlatCrcFold(uint32_t crc, const void *, size_t) { return crc; }
int PlatCrcFoldWideUsable(void) { return 0; }
uint32_t PlatCrcFoldWide(uint32_t crc, const void *, size_t) { return crc; }

#endif
