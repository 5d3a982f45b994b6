/*
 * SFXstrings.h -- text and path routines shared by sfxstub's units.
 *
 * Texts are NUL-terminated 8-bit strings in the ANSI code page (Big5 in
 * the product).  "\", "/" and ":" separate path components.  Every scan
 * for a single-byte character steps over the trail byte of a double-byte
 * character, because Big5 trail bytes include "\" (0x5C) and "|" (0x7C).
 * Nothing here reports to the user; callers decide what a result means.
 */
#ifndef SFXSTRINGS_H
#define SFXSTRINGS_H

#include <stdint.h>

int32_t TextLength(const char *text);
/* Copy src into dst of cap bytes, cut to cap - 1 bytes, terminated. */
void CopyText(char *dst, const char *src, int32_t cap);
/* Append src to the text in dst (cap bytes in all); false, and dst left
 * unchanged, when the result would not fit. */
bool AppendText(char *dst, const char *src, int32_t cap);
bool SameText(const char *a, const char *b);

/* Position of the first / last occurrence of a single-byte character,
 * or -1 when the text is empty or does not hold it. */
int32_t FindFirstChar(const char *text, char c);
int32_t FindLastChar(const char *text, char c);
/* Position of the last "\", "/" or ":", or -1. */
int32_t FindLastSeparator(const char *text);
/* True when the last character (not a trail byte) is "\". */
bool EndsWithBackslash(const char *text);
/* True when the last character (not a trail byte) is "\" or "/". */
bool EndsWithSeparator(const char *text);

/* Folder part of path without its trailing separator, into out (cap
 * TEXT_BUF).  "C:\" stays "C:\", "C:\file" gives "C:\", "C:file" "C:".
 * A folder part longer than 260 bytes is refused, never cut: out is
 * left empty and the result is false. */
bool ExtractDir(const char *path, char *out);
/* Everything after the last separator, at most 255 bytes, into out
 * (at least 256 bytes). */
void ExtractName(const char *path, char *out);

char *SlashesToBackslashes(char *text);
/* Append "\" unless the text ends with one or is 260 bytes or longer. */
char *AddBackslash(char *buffer);
/* Remove one trailing "\". */
char *RemoveBackslash(char *buffer);
/* length bytes of buffer as a text cut at its first NUL; out holds at
 * least length + 1 bytes. */
void TextFromBuffer(const uint8_t *buffer, uint16_t length, char *out);
int32_t MinInt(int32_t a, int32_t b);
/* The words a box adds for why the system refused, by PlatErrorKind
 * (a full disk, no right, a file in use, a missing folder); NULL when
 * the system gave no cause the user could act on. */
const char *FailureWords(int kind);
/* Append the decimal digits of n; false, dst unchanged, when they do
 * not fit. */
bool AppendNumber(char *dst, uint32_t n, int32_t cap);

#endif
