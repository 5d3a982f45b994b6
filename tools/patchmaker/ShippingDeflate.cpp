/*
 * ShippingDeflate.cpp -- one raw deflate at the strongest level at hand
 * (ShippingDeflate.h).
 */
#include "ShippingDeflate.h"

#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>

// libdeflate's levels run up to 12, so this is the strongest that ShippingDeflate asks for.
enum { StrongestLevel = 12 };

bool DeflateAtLevel(const uint8_t *data, size_t size, int level, std::vector<uint8_t> *out)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    if (!c)
        return false;
    // Sizing the output to the compressor's bound for this input lets one call finish.
    // libdeflate_deflate_compress returns 0 only when the output does not fit.
    out->resize(libdeflate_deflate_compress_bound(c, size));
    size_t n = libdeflate_deflate_compress(c, data, size, out->data(), out->size());
    libdeflate_free_compressor(c);
    // The buffer is trimmed to the bytes written, so a result of 0 leaves it empty and the call
    // reports false.
    out->resize(n);
    return n != 0;   /* the bound always fits: 0 is no failure we expect */
}

bool ShippingDeflate(const uint8_t *data, size_t size, std::vector<uint8_t> *out)
{
    return DeflateAtLevel(data, size, StrongestLevel, out);
}

const char *ShippingDeflateName(void) { return "libdeflate level 12"; }

#else
#include <zlib.h>

// A negative window-bits value makes zlib write raw deflate with a 32 KiB window and no zlib or
// gzip wrapper. Memory level 9 is zlib's largest.
enum { StrongestLevel = 9, RawWindowBits = -15, MostMemory = 9 };

bool DeflateAtLevel(const uint8_t *data, size_t size, int level, std::vector<uint8_t> *out)
{
    z_stream z = z_stream();
    // The level is clamped to zlib's ceiling, so a caller asking for libdeflate's 12 gets 9 here.
    if (deflateInit2(&z, level < StrongestLevel ? level : StrongestLevel, Z_DEFLATED,
                     RawWindowBits, MostMemory,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, (uLong)size));
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = (uInt)size;
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    // With the output sized by deflateBound, the single Z_FINISH call is expected to consume all
    // input. Z_STREAM_END is the only status taken as success.
    int status = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

bool ShippingDeflate(const uint8_t *data, size_t size, std::vector<uint8_t> *out)
{
    return DeflateAtLevel(data, size, StrongestLevel, out);
}

const char *ShippingDeflateName(void) { return "zlib level 9"; }
#endif
