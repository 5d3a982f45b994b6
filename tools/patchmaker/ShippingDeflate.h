/*
 * ShippingDeflate.h -- the strongest deflate the vendor tools have, the
 * one thing that decides how large a shipped update is: the maker
 * compares its plans with it, updatekit compresses lodram.exe and its
 * payload with it.
 *
 * libdeflate at its highest level (12) natively; zlib's level 9 in the
 * Win32 build, where libdeflate is not at hand.
 */
#ifndef SHIPPING_DEFLATE_H
#define SHIPPING_DEFLATE_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

/* Raw deflate (no zlib or gzip wrapper) of data[0, size).  False only
 * when memory runs out. */
bool ShippingDeflate(const uint8_t *data, size_t size, std::vector<uint8_t> *out);

/* The same at another libdeflate level (zlib: at most 9), for the maker,
 * which ranks plans with a faster level of the same parser family. */
bool DeflateAtLevel(const uint8_t *data, size_t size, int level, std::vector<uint8_t> *out);

/* "libdeflate level 12" or "zlib level 9", for reports. */
const char *ShippingDeflateName(void);

#endif
