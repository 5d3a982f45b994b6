/*
 * SuffixArray.cpp -- sorted suffixes of the old file (see SuffixArray.h).
 */
#include "SuffixArray.h"

#include <algorithm>
#include <new>

#ifdef HAVE_DIVSUFSORT
#include <divsufsort.h>

bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa)
{
    /* An earlier array goes first: assigning over it would hold both at
     * once (the old file's array while the one of old and new is made). */
    std::vector<int32_t>().swap(*sa);
    try {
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
bool BuildSuffixArray(const uint8_t *data, uint32_t size, std::vector<int32_t> *sa)
{
    std::vector<int32_t> rank, next;
    try {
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
