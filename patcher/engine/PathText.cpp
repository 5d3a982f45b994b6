/*
 * PathText.cpp -- the patcher's rules for names and paths in the ANSI
 * code page (see PathText.h).
 */
#include <stdio.h>
#include <string.h>

#include "PathText.h"

/* The name rule lives in platform/, shared with the self-extractor:
 * besides ".." it refuses the device names (CON, NUL, COM1...) that
 * Windows would open instead of a file. */
bool IsSafeRelativeName(const char *name)
{
    return PlatIsSafeRelativeName(name) != 0;
}

bool EndsWithSeparator(const char *text)
{
    bool last = false;
    for (const char *p = text; *p; p += CharSize(p))
        last = CharSize(p) == 1 && IsSeparator(*p);
    return last;
}

void EnsureSeparator(char text[TEXT_CAP])
{
    size_t len = strlen(text);
    if (len > 0 && !EndsWithSeparator(text) && len + 1 < TEXT_CAP) {
        text[len] = '\\';
        text[len + 1] = 0;
    }
}

size_t AfterLastSeparator(const char *path, bool driveColon)
{
    size_t cut = 0;
    for (size_t i = 0; path[i]; i += CharSize(path + i))
        if (CharSize(path + i) == 1 &&
            (IsSeparator(path[i]) || (driveColon && path[i] == ':')))
            cut = i + 1;
    return cut;
}

/* The character at p as compared in names: one byte folded to lower
 * case, "/" as "\"; a double-byte character as it stands. */
static unsigned FoldedChar(const char *p)
{
    if (CharSize(p) == 2)
        return (unsigned char)p[0] << 8 | (unsigned char)p[1];
    char c = *p;
    if (c >= 'A' && c <= 'Z')
        c = (char)(c - 'A' + 'a');
    return IsSeparator(c) ? '\\' : (unsigned char)c;
}

bool IsWithinFolder(const char *name, const char *folder)
{
    /* The folder's length without separators at its end. */
    size_t end = 0;
    for (size_t i = 0; folder[i]; i += CharSize(folder + i))
        if (!(CharSize(folder + i) == 1 && IsSeparator(folder[i])))
            end = i + CharSize(folder + i);
    if (end == 0)
        return false;
    const char *n = name;
    for (size_t i = 0; i < end; i += CharSize(folder + i)) {
        if (!*n || FoldedChar(n) != FoldedChar(folder + i))
            return false;
        n += CharSize(n);
    }
    return *n == 0 || (CharSize(n) == 1 && IsSeparator(*n));
}

bool JoinPath(char out[TEXT_CAP], const char *root, const char *name)
{
    char joined[TEXT_CAP];
    const char *sep = (root[0] && EndsWithSeparator(root)) ? "" : "\\";
    int n = snprintf(joined, sizeof joined, "%s%s%s", root, sep, name);
    if (n < 0 || n >= (int)sizeof joined)
        return false;
    memcpy(out, joined, (size_t)n + 1);
    return true;
}
