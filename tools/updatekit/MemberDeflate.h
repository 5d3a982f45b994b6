/*
 * MemberDeflate.h -- the deflate stream update.exe carries: the smallest
 * one the vendor tools can make of the patcher.  One home for that
 * choice: the archive (OneMemberZip.cpp) and "updatekit deflate", which
 * the patch-size benchmark judges the maker with, both call it.
 */
#ifndef MEMBER_DEFLATE_H
#define MEMBER_DEFLATE_H

#include <stdint.h>
#include <vector>

/* Raw deflate of data into *packed; *compressor names what made it
 * ("zopfli" or the shipping deflate's name).  False only when memory
 * runs out. */
bool DeflateMember(const std::vector<uint8_t> &data, std::vector<uint8_t> *packed,
                   const char **compressor);

#endif
