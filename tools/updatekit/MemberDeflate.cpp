/*
 * MemberDeflate.cpp -- the smallest deflate stream of a member
 * (MemberDeflate.h).
 *
 * The member is what every user downloads, so it gets the smallest
 * deflate stream we can make: zopfli where it is at hand, against the
 * shipping deflate (libdeflate level 12), the smaller kept.  On the
 * sample's patcher zopfli saves 0.7 % for a second of the vendor's time;
 * it runs at about 250 KB/s, so past ZopfliLimit it is not tried.
 */
#include "MemberDeflate.h"

#include "ShippingDeflate.h"

#ifdef HAVE_ZOPFLI
#include <stdlib.h>
#include <zopfli/zopfli.h>

/* About a minute of zopfli. */
static const size_t ZopfliLimit = 16u << 20;
#endif

bool DeflateMember(const std::vector<uint8_t> &data, std::vector<uint8_t> *packed,
                   const char **compressor)
{
    if (!ShippingDeflate(data.data(), data.size(), packed))
        return false;
    *compressor = ShippingDeflateName();
#ifdef HAVE_ZOPFLI
    if (data.size() <= ZopfliLimit) {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        unsigned char *out = NULL;
        size_t outSize = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &outSize);
        if (out && outSize < packed->size()) {
            packed->assign(out, out + outSize);
            *compressor = "zopfli";
        }
        free(out);
    }
#endif
    return true;
}
