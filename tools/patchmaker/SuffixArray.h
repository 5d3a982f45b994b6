/*
 * SuffixArray.h -- the sorted suffixes the differ searches for matches:
 * those of an old file, and for matches in the output the decoder has
 * already written, an index of old's suffixes together with a sample of
 * new's.
 *
 * Natively the old file's array comes from libdivsufsort.  The Win32
 * console build has no such library to link, so it sorts by prefix
 * doubling: slower on large files (seconds per megabyte rather than per
 * hundred), the same array.
 */
#ifndef SUFFIX_ARRAY_H
#define SUFFIX_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <vector>

/* The searches order suffixes by this many bytes at most: longer matches
 * are measured exactly once found, and comparing further only costs time
 * (new's repeats of itself, runs of padding). */
enum { OrderedBytes = 256 };

/* How many bytes a[0..limit) and b[0..limit) share from the start,
 * compared a machine word at a time: matches run to thousands of bytes. */
static inline int64_t EqualPrefix(const uint8_t *a, const uint8_t *b, int64_t limit)
{
    int64_t k = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; k + 8 <= limit; k += 8) {
        uint64_t x, y;
        memcpy(&x, a + k, 8);
        memcpy(&y, b + k, 8);
        if (x != y)   /* the lowest differing byte comes first in memory */
            return k + (__builtin_ctzll(x ^ y) >> 3);
    }
#endif
    while (k < limit && a[k] == b[k])
        k++;
    return k;
}

/* How a[0..lenA) compares with b[0..lenB) by their first OrderedBytes
 * bytes, one that is a shorter prefix of the other sorting first: <0, 0
 * or >0.  known: how many of the first bytes are known to be equal (the
 * comparison starts there); *common: how many of the ordered bytes the
 * two share.  Inline: the searches and the sort call it millions of
 * times. */
static inline int CompareOrdered(const uint8_t *a, int64_t lenA, const uint8_t *b, int64_t lenB,
                                 int64_t known, int64_t *common)
{
    int64_t limit = lenA < lenB ? lenA : lenB;
    if (limit > OrderedBytes)
        limit = OrderedBytes;
    int64_t k = known + EqualPrefix(a + known, b + known, limit - known);
    *common = k;
    if (k < limit)
        return a[k] < b[k] ? -1 : 1;
    if (limit == OrderedBytes)
        return 0;
    return lenA < lenB ? -1 : lenA > lenB ? 1 : 0;
}

static inline int CompareOrdered(const uint8_t *a, int64_t lenA, const uint8_t *b, int64_t lenB)
{
    int64_t common;
    return CompareOrdered(a, lenA, b, lenB, 0, &common);
}

/* Sorted suffixes bucketed by their first two bytes: Bucket[key] is the
 * first sorted slot whose suffix, by its first two bytes, sorts at or
 * after key; Bucket[BucketKeys] is the slot count.  A one-byte suffix
 * (at a file's end) sorts before every key that starts with its byte, so
 * it is counted with the key before: BucketOf. */
enum { BucketKeys = 1 << 16 };
typedef std::vector<uint32_t> BucketTable;

/* Where suffix text[q..] of text[0..size) is counted in a table of
 * BucketKeys + 1 counts: the slots counted at c lie in
 * [Bucket[c - 1], Bucket[c]) once StartBuckets has summed them (from 0
 * for c = 0). */
static inline uint32_t BucketOf(const uint8_t *text, uint32_t size, uint32_t q)
{
    if (size - q >= 2)
        return ((uint32_t)text[q] << 8 | text[q + 1]) + 1;
    return (uint32_t)text[q] << 8;
}

/* Adds the suffixes text[q..] for every step-th q to the counts. */
void CountSuffixes(const uint8_t *text, uint32_t size, uint32_t step, BucketTable *bucket);

/* Turns the counts into each bucket's first slot (see BucketTable). */
void StartBuckets(BucketTable *bucket);

/* sa[i] = start of the i-th smallest suffix of data[0..size).  reserve:
 * room kept in *sa for that many entries in all, so that the index of
 * the output can later grow in place (untouched room costs no memory).
 * False when the memory for it cannot be had. */
bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa,
                      size_t reserve = 0);

/* Turns old's suffix array *sa into the index of the output: old's
 * suffixes and new's at every step-th position (as virtual positions,
 * oldSize + q), each suffix ending where its own file ends, in the order
 * of CompareOrdered.  False when memory runs out (*sa is then old's
 * array still). */
bool AddOutputSuffixes(const uint8_t *old, uint32_t oldSize, const uint8_t *newer,
                       uint32_t newSize, uint32_t step, std::vector<int32_t> *sa);

#endif
