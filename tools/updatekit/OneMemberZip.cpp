/*
 * OneMemberZip.cpp -- writes a one-member ZIP archive (OneMemberZip.h).
 *
 *   local header (30) + name | deflated data
 *   central directory header (46) + name
 *   end of central directory (22), no comment: the stub wants the end
 *   record to close the file
 *
 * The sizes and the CRC-32 go into the local header itself (no data
 * descriptor): the stub takes them from there.
 *
 * The member's data is deflated by DeflateMember (MemberDeflate.h).
 */
#include "OneMemberZip.h"

#include <zlib.h>

#include <algorithm>

#include "MemberDeflate.h"

const char *MemberCompressor = "";

enum : uint32_t {
    LocalSignature = 0x04034B50,
    CentralSignature = 0x02014B50,
    EndSignature = 0x06054B50
};
enum {
    VersionNeeded = 20,      /* deflate */
    MadeByDos = 20,          /* host 0 (FAT), version 2.0: names in the OEM code page */
    MethodDeflated = 8,
    NoFlags = 0,
    LongestName = 0xFFFF
};

static void Put16(std::vector<uint8_t> *out, uint32_t v)
{
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}

static void Put32(std::vector<uint8_t> *out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

/* The fields local and central headers share, from "version needed" to
 * "extra field length". */
static void PutCommonFields(std::vector<uint8_t> *out, uint32_t dosTime, uint32_t crc,
                            uint32_t packed, uint32_t size, const std::string &name)
{
    Put16(out, VersionNeeded);
    Put16(out, NoFlags);
    Put16(out, MethodDeflated);
    Put32(out, dosTime);        /* time in the low half, date in the high half */
    Put32(out, crc);
    Put32(out, packed);
    Put32(out, size);
    Put16(out, (uint32_t)name.size());
    Put16(out, 0);              /* extra field */
}

bool BuildOneMemberZip(const std::string &name, const std::vector<uint8_t> &data,
                       uint32_t dosTime, std::vector<uint8_t> *zip, std::string *error)
{
    std::vector<uint8_t> packed;
    if (!DeflateMember(data, &packed, &MemberCompressor)) {
        *error = "out of memory while compressing";
        return false;
    }
    if (name.empty() || name.size() > LongestName || data.size() > 0xFFFFFFFEu ||
        packed.size() > 0xFFFFFFFEu) {
        *error = "the member does not fit a ZIP file without 64-bit extensions";
        return false;
    }
    uint32_t crc = 0;
    for (size_t at = 0; at < data.size();) {    /* zlib takes 32-bit lengths */
        uInt piece = (uInt)std::min<size_t>(data.size() - at, 1u << 30);
        crc = (uint32_t)crc32(crc, data.data() + at, piece);
        at += piece;
    }
    uint32_t size = (uint32_t)data.size(), packedSize = (uint32_t)packed.size();

    zip->clear();
    Put32(zip, LocalSignature);
    PutCommonFields(zip, dosTime, crc, packedSize, size, name);
    zip->insert(zip->end(), name.begin(), name.end());
    zip->insert(zip->end(), packed.begin(), packed.end());

    uint64_t centralStart = zip->size();
    Put32(zip, CentralSignature);
    Put16(zip, MadeByDos);
    PutCommonFields(zip, dosTime, crc, packedSize, size, name);
    Put16(zip, 0);              /* comment length */
    Put16(zip, 0);              /* disk number */
    Put16(zip, 0);              /* internal attributes */
    Put32(zip, 0x20);           /* external attributes: FILE_ATTRIBUTE_ARCHIVE */
    Put32(zip, 0);              /* offset of the local header */
    zip->insert(zip->end(), name.begin(), name.end());
    uint64_t centralSize = zip->size() - centralStart;
    if (zip->size() > 0xFFFFFFFEu) {
        *error = "the archive does not fit a ZIP file without 64-bit extensions";
        return false;
    }

    Put32(zip, EndSignature);
    Put16(zip, 0);              /* this disk */
    Put16(zip, 0);              /* disk of the central directory */
    Put16(zip, 1);              /* entries on this disk */
    Put16(zip, 1);              /* entries */
    Put32(zip, (uint32_t)centralSize);
    Put32(zip, (uint32_t)centralStart);
    Put16(zip, 0);              /* no comment: the end record closes the file */
    return true;
}
