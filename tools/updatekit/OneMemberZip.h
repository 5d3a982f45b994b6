/*
 * OneMemberZip.h -- the archive inside update.exe: a ZIP file of one
 * deflated member, the patcher, as the self-extractor reads it.
 */
#ifndef ONE_MEMBER_ZIP_H
#define ONE_MEMBER_ZIP_H

#include <stdint.h>
#include <string>
#include <vector>

/* zip := local header, the deflated data, central directory, end
 * record.  name: code page 950 bytes, stored as they are (the UTF-8
 * flag stays clear, so Windows tools read them in the ANSI/OEM code
 * page 950, as the stub does).  dosTime: MS-DOS local date and time.
 * False with *error when the member cannot be held by a plain ZIP file
 * (4 GiB) or memory runs out. */
bool BuildOneMemberZip(const std::string &name, const std::vector<uint8_t> &data,
                       uint32_t dosTime, std::vector<uint8_t> *zip, std::string *error);

/* Which compressor made the member's data in the last archive built. */
extern const char *MemberCompressor;

#endif
