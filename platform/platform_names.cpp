/*
 * platform_names.cpp -- the one rule for names taken from an archive or
 * a patch: a relative name that Windows resolves to a file below the
 * folder it is joined to.
 *
 * Both engines write where a name from their input points, so both ask
 * this once per name.  The rule is about what Windows does with a name,
 * not about what the host does: Windows strips trailing dots and blanks
 * from a component (".. " and "..." become ".."), and opens a device
 * for the reserved names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) with any
 * extension, in any folder.  "\" and "/" separate components; the scan
 * steps over the trail byte of a double-byte character, which may be
 * 0x5C or 0x7C and is no separator.
 */
#include "platform.h"

static int IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }

/* A component made only of dots, blanks and tabs, other than ".", is
 * what Windows turns into ".." or into nothing: it would climb out of
 * its folder or name the folder itself. */
static int IsDotsAndBlanks(const unsigned char *part, size_t length)
{
    size_t dots = 0;
    for (size_t i = 0; i < length; i++) {
        if (part[i] == '.')
            dots++;
        else if (part[i] != ' ' && part[i] != '\t')
            return 0;
    }
    return length > 0 && !(length == 1 && dots == 1);
}

/* A reserved device name: "nul" would swallow the data and report
 * success, "com1" would write to a port.  The base is what stands
 * before the first dot, without trailing blanks ("nul .txt" is NUL). */
static int IsDeviceName(const unsigned char *part, size_t length)
{
    static const char devices[][4] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
    size_t base = 0;
    while (base < length && part[base] != '.')
        base++;
    while (base > 0 && (part[base - 1] == ' ' || part[base - 1] == '\t'))
        base--;
    if (base != 3 && base != 4)
        return 0;
    for (int d = 0; d < 6; d++) {
        int k = 0;
        while (k < 3 && (part[k] & ~0x20) == (unsigned char)devices[d][k])
            k++;
        if (k < 3)
            continue;
        if (base == 3 && d < 4)
            return 1;
        if (base == 4 && d >= 4 && part[3] >= '1' && part[3] <= '9')
            return 1;
    }
    return 0;
}

int PlatIsSafeRelativeName(const char *name)
{
    const unsigned char *p = (const unsigned char *)name;
    if (!p || !p[0] || IsSeparator(p[0]))
        return 0;                                   /* empty or absolute */
    const unsigned char *part = p;
    for (;;) {
        unsigned char c = *p;
        if (c == 0 || IsSeparator(c)) {
            size_t length = (size_t)(p - part);
            if (IsDotsAndBlanks(part, length) || IsDeviceName(part, length))
                return 0;
            if (c == 0)
                return 1;
            part = ++p;
            continue;
        }
        if (c == ':')
            return 0;                               /* drive or alternate stream */
        p += (PlatIsLeadByte(c) && p[1]) ? 2 : 1;
    }
}
