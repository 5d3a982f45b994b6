/*
 * PathText.cpp -- the patcher's rules for names and paths in the ANSI
 * code page (see PathText.h).
 *
 * Every scan for a separator walks the text character by character: the
 * second byte of a Big5 character can be 0x5C ("\\") or 0x7C ("|").
 */
#include <stdio.h>
#include <string.h>

#include "PathText.h"
#include "platform.h"

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsSafeRelativeName(const char *name)
{
    if (!name || !name[0] || IsSeparator(name[0]))
        return false;
    const unsigned char *p = (const unsigned char *)name;
    const unsigned char *component = p;
    for (;;) {
        unsigned char c = *p;
        if (c == 0 || c == '\\' || c == '/') {
            /* A component made only of dots (two or more) and blanks
             * climbs out of its folder once Windows has stripped the
             * trailing dots and blanks. */
            size_t dots = 0, others = 0;
            for (const unsigned char *q = component; q < p; q++) {
                if (*q == '.') dots++;
                else if (*q != ' ') others++;
            }
            if (others == 0 && dots >= 2)
                return false;
            if (c == 0)
                return true;
            component = ++p;
            continue;
        }
        if (c == ':')
            return false;        /* drive letter or alternate stream */
        if (PlatIsLeadByte(c) && p[1])
            p += 2;
        else
            p++;
    }
}

bool EndsWithSeparator(const char *text)
{
    bool last = false;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (PlatIsLeadByte(*p) && p[1]) {
            last = false;
            p += 2;
        } else {
            last = IsSeparator((char)*p);
            p++;
        }
    }
    return last;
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
