/*
 * SuffixArray.h -- the sorted suffixes of an old file (or of the old file
 * followed by the new one, for matches in the output the decoder has
 * already written), the index the differ searches for matches.
 *
 * Natively the array comes from libdivsufsort.  The Win32 console build
 * has no such library to link, so it sorts by prefix doubling: slower on
 * large files (seconds per megabyte rather than per hundred), the same
 * array.
 */
#ifndef SUFFIX_ARRAY_H
#define SUFFIX_ARRAY_H

#include <stdint.h>
#include <vector>

/* sa[i] = start of the i-th smallest suffix of data[0..size).  False
 * when the memory for it cannot be had. */
bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa);

#endif
