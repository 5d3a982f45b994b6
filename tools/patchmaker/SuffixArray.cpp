/*
 * SuffixArray.cpp -- sorted suffixes of the old file, and the index of
 * the output (see SuffixArray.h).
 *
 * The index of the output: an array of old and new together would hold 4
 * bytes per byte of both, the maker's largest buffer by far when a major
 * release makes new several times old (13.9 MB for a 2.7 MB program).
 * New's suffixes are taken at every step-th position only: a repeat in
 * new of length L is still found, at most step - 1 bytes later and that
 * much shorter, and the scan's backward extension gives those bytes back.
 * The sampled suffixes are sorted by their first two bytes (a counting
 * pass), then each bucket by comparison; the result is merged into old's
 * array from the back, so old's entries move in place.
 */
#include "SuffixArray.h"

#include <string.h>
#include <algorithm>
#include <new>

#ifdef HAVE_DIVSUFSORT
#include <divsufsort.h>
#endif

#ifdef HAVE_DIVSUFSORT

bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa,
                      size_t reserve)
{
    /* An earlier array goes first: assigning over it would hold both at
     * once. */
    std::vector<int32_t>().swap(*sa);
    try {
        sa->reserve(std::max<size_t>(reserve, size));
        sa->assign(size, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (size == 0)
        return true;
    return divsufsort(data, sa->data(), (saidx_t)size) == 0;
}

#else

/* Prefix doubling: after the round with step h, rank[i] orders suffix i
 * by its first 2h bytes; rounds stop when every rank is distinct. */
bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa,
                      size_t reserve)
{
    std::vector<int32_t> rank, next;
    try {
        sa->reserve(std::max<size_t>(reserve, size));
        sa->resize(size);
        rank.resize(size);
        next.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint32_t i = 0; i < size; i++) {
        (*sa)[i] = (int32_t)i;
        rank[i] = data[i];
    }
    for (uint32_t h = 1; size > 1; h *= 2) {
        auto key = [&](int32_t i) {
            int32_t second = (uint32_t)i + h < size ? rank[i + h] : -1;
            return std::make_pair(rank[i], second);
        };
        std::sort(sa->begin(), sa->end(),
                  [&](int32_t a, int32_t b) { return key(a) < key(b); });
        next[(*sa)[0]] = 0;
        for (uint32_t k = 1; k < size; k++)
            next[(*sa)[k]] = next[(*sa)[k - 1]] + (key((*sa)[k - 1]) < key((*sa)[k]) ? 1 : 0);
        rank.swap(next);
        if ((uint32_t)rank[(*sa)[size - 1]] == size - 1)
            break;
        if (h >= size)
            break;
    }
    return true;
}

#endif

void CountSuffixes(const uint8_t *text, uint32_t size, uint32_t step, BucketTable *bucket)
{
    for (uint32_t q = 0; q < size; q += step)
        (*bucket)[BucketOf(text, size, q)]++;
}

void StartBuckets(BucketTable *bucket)
{
    for (uint32_t key = 0; key < BucketKeys; key++)
        (*bucket)[key + 1] += (*bucket)[key];
}

/* new's suffixes at every step-th position, sorted, into *out: counted
 * into buckets by their first two bytes, then each bucket sorted (a
 * one-byte suffix shares the bucket before its byte's and sorts last
 * there). */
static void SortSampled(const uint8_t *newer, uint32_t newSize, uint32_t step,
                        std::vector<int32_t> *out)
{
    BucketTable bucket(BucketKeys + 1, 0);
    CountSuffixes(newer, newSize, step, &bucket);
    StartBuckets(&bucket);
    out->assign(((size_t)newSize + step - 1) / step, 0);
    std::vector<uint32_t> next(BucketKeys + 1, 0);   /* each bucket's next free slot */
    for (uint32_t c = 1; c <= BucketKeys; c++)
        next[c] = bucket[c - 1];
    for (uint32_t q = 0; q < newSize; q += step)
        (*out)[next[BucketOf(newer, newSize, q)]++] = (int32_t)q;
    for (uint32_t c = 0, from = 0; c <= BucketKeys; from = bucket[c++]) {
        if (bucket[c] - from < 2)
            continue;
        std::sort(out->begin() + from, out->begin() + bucket[c], [&](int32_t a, int32_t b) {
            return CompareOrdered(newer + a, newSize - a, newer + b, newSize - b) < 0;
        });
    }
}

bool AddOutputSuffixes(const uint8_t *old, uint32_t oldSize, const uint8_t *newer,
                       uint32_t newSize, uint32_t step, std::vector<int32_t> *sa)
{
    std::vector<int32_t> sampled;
    try {
        SortSampled(newer, newSize, step, &sampled);
        sa->resize((size_t)oldSize + sampled.size());   /* in place when reserved */
    } catch (const std::bad_alloc &) {
        sa->resize(oldSize);
        return false;
    }
    /* From the back: the largest of the two lists' last entries goes to
     * the last free slot, which never overtakes old's unread entries. */
    int32_t *index = sa->data();
    int64_t i = (int64_t)oldSize - 1, j = (int64_t)sampled.size() - 1;
    for (int64_t to = i + j + 1; j >= 0; to--) {
        uint32_t q = (uint32_t)sampled[(size_t)j];
        if (i >= 0 && CompareOrdered(old + index[i], oldSize - index[i], newer + q, newSize - q) > 0) {
            index[to] = index[i--];
        } else {
            index[to] = (int32_t)(oldSize + q);
            j--;
        }
    }
    return true;
}
