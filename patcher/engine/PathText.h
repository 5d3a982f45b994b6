/*
 * PathText.h -- names, paths and stored numbers as the patcher reads
 * them.
 *
 * Texts are 8-bit strings in the ANSI code page, where the second byte
 * of a Big5 character can be 0x5C ("\") or 0x7C ("|"): every scan for a
 * separator steps over whole characters with CharSize.  Numbers in the
 * payload are little-endian whatever the machine.
 */
#ifndef PATH_TEXT_H
#define PATH_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "PatchState.h"
#include "platform.h"

/* Bytes of the character at p: 2 for a lead byte followed by another
 * byte, else 1 (a lead byte just before the end stands alone). */
static inline size_t CharSize(const char *p)
{
    return PlatIsLeadByte((unsigned char)p[0]) && p[1] ? 2 : 1;
}

static inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/* Little-endian numbers of the payload. */
static inline uint16_t GetLE16(const unsigned char *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
static inline uint32_t GetLE32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
           (uint32_t)p[3] << 24;
}

/* A record name (file, source, embedded or backup folder) is usable only
 * when it stays below its root: not empty, not absolute, no drive or
 * stream colon, no ".." component, no device name (PlatIsSafeRelativeName). */
bool IsSafeRelativeName(const char *name);

/* True when the text ends with "\" or "/" that is not the trail byte of
 * a double-byte character. */
bool EndsWithSeparator(const char *text);

/* Appends "\" unless the text is empty or already ends with a separator;
 * a text with no room for it stays as it is. */
void EnsureSeparator(char text[TEXT_CAP]);

/* Position just after the last "\" or "/" that is not a trail byte (and,
 * with driveColon, after a ":" too); 0 when there is none. */
size_t AfterLastSeparator(const char *path, bool driveColon);

/* True when name is folder or lies below it, compared as the file
 * system compares names (ASCII letters folded, "/" as "\"). */
bool IsWithinFolder(const char *name, const char *folder);

/* root + "\" + name, without doubling a separator already at the end of
 * root; false (out untouched beyond its capacity) when it does not fit. */
bool JoinPath(char out[TEXT_CAP], const char *root, const char *name);

#endif
