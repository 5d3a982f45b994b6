/*
 * PathText.h -- names and paths as the patcher handles them: 8-bit
 * texts in the ANSI code page, where a Big5 character's second byte may
 * look like a separator.
 */
#ifndef PATH_TEXT_H
#define PATH_TEXT_H

#include "PatchState.h"

/* A record name (file, source, embedded or backup folder) is usable only
 * when it stays below its root: not empty, not absolute, no drive or
 * stream colon, no ".." component. */
bool IsSafeRelativeName(const char *name);

/* True when the text ends with "\" or "/" that is not the trail byte of
 * a double-byte character. */
bool EndsWithSeparator(const char *text);

/* root + "\" + name, without doubling a separator already at the end of
 * root; false (out untouched beyond its capacity) when it does not fit. */
bool JoinPath(char out[TEXT_CAP], const char *root, const char *name);

#endif
