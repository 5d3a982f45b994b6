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
#include <vector>

/* The searches order suffixes by this many bytes at most: longer matches
 * are measured exactly once found, and comparing further only costs time
 * (new's repeats of itself, runs of padding). */
enum { OrderedBytes = 256 };

/* How a[0..lenA) compares with b[0..lenB) by their first OrderedBytes
 * bytes, one that is a shorter prefix of the other sorting first: <0, 0
 * or >0. */
int CompareOrdered(const uint8_t *a, int64_t lenA, const uint8_t *b, int64_t lenB);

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
