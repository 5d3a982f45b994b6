/*
 * StoredNames.cpp -- code page 950 names and texts (StoredNames.h).
 */
#include "StoredNames.h"

#include <errno.h>
#include <string.h>

#include "Big5Console.h"
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Code page 950 is the Big5 code page of the Windows conversion functions.
enum { Big5CodePage = 950 };

// The lead byte decides how many continuation bytes follow (0 to 3). Each continuation byte must
// have the form 10xxxxxx, and the sequence must end inside the text. For example, C3 A9 passes: C3
// asks for one more byte, and A9 & C0 is 80. C0 and C1 are refused as two-byte leads, and any byte
// the table does not cover gives -1.
bool IsUtf8(const std::string &text)
{
    const unsigned char *p = (const unsigned char *)text.data();
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
                  : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2) || i + extra >= n)
            return false;
        for (int k = 1; k <= extra; k++)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += (size_t)extra + 1;
    }
    return true;
}

#ifdef _WIN32

static bool WideToCp950(const std::wstring &wide, std::string *out)
{
    out->clear();
    if (wide.empty())
        return true;
    // WC_NO_BEST_FIT_CHARS together with usedDefault turns any character without an exact 950
    // mapping into a failure, instead of "?" or a look-alike. The first call only measures the
    // size.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(Big5CodePage, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(),
                                NULL, 0, NULL, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out->resize((size_t)n);
    n = WideCharToMultiByte(Big5CodePage, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(),
                            &(*out)[0], n, NULL, &usedDefault);
    return n > 0 && !usedDefault;
}

static std::wstring ToWide(const std::string &text, UINT codePage, bool *ok)
{
    *ok = true;
    // An empty input converts to an empty string and counts as success.
    if (text.empty())
        return std::wstring();
    // MB_ERR_INVALID_CHARS makes malformed input fail here instead of being replaced.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), NULL, 0);
    if (n <= 0) {
        *ok = false;
        return std::wstring();
    }
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}

bool Utf8ToCp950(const std::string &utf8, std::string *out)
{
    bool ok;
    std::wstring wide = ToWide(utf8, CP_UTF8, &ok);
    return ok && WideToCp950(wide, out);
}

static bool NativeComponentToCp950(const std::filesystem::path &component, std::string *out)
{
    return WideToCp950(component.native(), out);
}

std::filesystem::path PathFromArgument(const char *argument)
{
    bool ok;
    std::wstring wide = ToWide(argument, CP_ACP, &ok);
    // When the argument does not decode in the ANSI code page, the narrow text is used as the path
    // unchanged.
    return ok ? std::filesystem::path(wide) : std::filesystem::path(argument);
}

bool ArgumentToCp950(const char *argument, std::string *out)
{
    /* The ANSI code page is 950 where the tool is meant to run; elsewhere
     * the argument goes through UTF-16 to be checked. */
    bool ok;
    std::wstring wide = ToWide(argument, CP_ACP, &ok);
    return ok && WideToCp950(wide, out);
}

#else

bool Utf8ToCp950(const std::string &utf8, std::string *out)
{
    return IsUtf8(utf8) && Big5FromUtf8(utf8, *out);
}

/* File names on the build machine are taken as UTF-8, the encoding of
 * every current Linux system. */
static bool NativeComponentToCp950(const std::filesystem::path &component, std::string *out)
{
    return Utf8ToCp950(component.native(), out);
}

std::filesystem::path PathFromArgument(const char *argument) { return std::filesystem::path(argument); }

bool ArgumentToCp950(const char *argument, std::string *out)
{
    return Utf8ToCp950(argument, out);
}

#endif

std::string DisplayName(const std::string &stored) { return ForTerminal(stored); }

bool ComponentToCp950(const std::filesystem::path &component, std::string *out)
{
    // An empty result is refused as well, so an empty component never becomes a stored name.
    if (!NativeComponentToCp950(component, out) || out->empty())
        return false;
    /* Characters Windows does not allow in a name (ASCII bytes never
     * occur inside a multi-byte UTF-8 or UTF-16 character, but Big5
     * trail bytes can look like them, so the check skips those). */
    const unsigned char *p = (const unsigned char *)out->c_str();
    while (*p) {
        // The trail byte of a double-byte character is skipped, since Big5 trail bytes include
        // 0x5C, the value of "\". A lead byte at the very end is checked as a single byte.
        if (PlatIsLeadByte(*p) && p[1]) {
            p += 2;
            continue;
        }
        // Control bytes below 0x20 and the nine characters Windows reserves are refused.
        if (*p < 0x20 || strchr("\\/:*?\"<>|", *p))
            return false;
        p++;
    }
    return true;
}

// The argument is converted to code page 950 and "/" is turned into "\" outside double-byte
// characters, so "data/a.bin" becomes "data\a.bin".
bool ArgumentToStoredName(const char *argument, std::string *out)
{
    std::string converted;
    if (!ArgumentToCp950(argument, &converted))
        return false;
    out->clear();
    const unsigned char *p = (const unsigned char *)converted.c_str();
    while (*p) {
        if (PlatIsLeadByte(*p) && p[1]) {
            out->push_back((char)*p++);
            out->push_back((char)*p++);
        } else {
            out->push_back(*p == '/' ? '\\' : (char)*p);
            p++;
        }
    }
    return true;
}

// Only ASCII A to Z are lowered, and trail bytes are skipped, since Big5 trail bytes can fall in
// that range. For example, "Data\A.TXT" gives "data\a.txt".
std::string NameKey(const std::string &stored)
{
    std::string key = stored;
    for (size_t i = 0; i < key.size(); i++) {
        unsigned char c = (unsigned char)key[i];
        if (PlatIsLeadByte(c) && i + 1 < key.size())
            i++;
        else if (c >= 'A' && c <= 'Z')
            key[i] = (char)(c - 'A' + 'a');
    }
    return key;
}

/* Length of the character at s[i]: 2 for a double-byte character. */
static size_t CharLength(const std::string &s, size_t i)
{
    // A lead byte with nothing after it counts as one byte.
    return PlatIsLeadByte((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
}

// A recursive match in which "*" tries every split point of s on character boundaries, from the
// empty match to the end. "?" takes one whole character of s. A literal must equal the next
// character of s in length and bytes.
static bool GlobAt(const std::string &p, size_t pi, const std::string &s, size_t si)
{
    while (pi < p.size()) {
        if (p[pi] == '*') {
            for (size_t k = si;; k += CharLength(s, k)) {
                if (GlobAt(p, pi + 1, s, k))
                    return true;
                // The end of s has now been tried too, so no later split is left.
                if (k >= s.size())
                    return false;
            }
        }
        if (si >= s.size())
            return false;
        size_t pl = CharLength(p, pi), sl = CharLength(s, si);
        if (p[pi] != '?' && (pl != sl || p.compare(pi, pl, s, si, sl) != 0))
            return false;
        pi += p[pi] == '?' ? 1 : pl;
        si += sl;
    }
    // The pattern matches only when it has consumed all of s.
    return si == s.size();
}

bool GlobMatches(const std::string &pattern, const std::string &stored)
{
    // Both sides go through NameKey, so ASCII case is ignored. "\" is not special, so "*" also
    // matches across folder separators: "*.dll" matches "sub\x.dll".
    return GlobAt(NameKey(pattern), 0, NameKey(stored), 0);
}
