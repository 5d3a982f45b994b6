/*
 * Big5Console.cpp -- Big5 texts on a terminal (see Big5Console.h).
 *
 * Natively the converters are opened once, on first use, and reused:
 * a tool writes many short lines.  A conversion runs in pieces through
 * a fixed buffer; iconv stops at a byte it cannot convert, which is
 * replaced (to the terminal) or ends the conversion (from it).
 */
#include "Big5Console.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <iconv.h>
#endif

#ifdef _WIN32

bool TerminalTakesUtf8(void) { return false; }

#else

static const char Big5Name[] = "CP950";
static const char Utf8Name[] = "UTF-8";

/* The locale's name holds "utf-8" or "utf8", in any case. */
static bool NamesUtf8(const char *locale)
{
    char lower[128];
    size_t n = 0;
    for (; locale[n] && n + 1 < sizeof lower; n++)
        lower[n] = (char)tolower((unsigned char)locale[n]);
    lower[n] = 0;
    return strstr(lower, "utf-8") || strstr(lower, "utf8");
}

/* Read each time (three getenv calls): cheap beside a line of output,
 * and a test can change the locale between calls. */
bool TerminalTakesUtf8(void)
{
    static const char *const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *name : variables) {
        const char *value = getenv(name);
        if (value && *value)
            return NamesUtf8(value);
    }
    return false;
}

/* One converter per direction, opened on first use; (iconv_t)-1 when
 * the system has none (the text then passes as it is). */
static iconv_t Opened(iconv_t *slot, bool *tried, const char *to, const char *from)
{
    if (!*tried) {
        *tried = true;
        *slot = iconv_open(to, from);
    }
    return *slot;
}

static iconv_t ToTerminal(void)
{
    static iconv_t converter;
    static bool tried;
    return Opened(&converter, &tried, Utf8Name, Big5Name);
}

static iconv_t ToProgram(void)
{
    static iconv_t converter;
    static bool tried;
    return Opened(&converter, &tried, Big5Name, Utf8Name);
}

/* Convert text through cd into out.  A byte that does not convert is
 * replaced by 'replacement' and passed over, or, when replacement is
 * 0, ends the conversion with false. */
static bool Convert(iconv_t cd, const char *text, size_t length, char replacement,
                    std::string &out)
{
    iconv(cd, NULL, NULL, NULL, NULL);
    char *in = const_cast<char *>(text);
    size_t inLeft = length;
    while (inLeft > 0) {
        char buffer[1024];
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, sizeof buffer - oLeft);
        if (r == (size_t)-1 && errno != E2BIG) {
            if (!replacement)
                return false;
            out.push_back(replacement);
            in++, inLeft--;
            iconv(cd, NULL, NULL, NULL, NULL);
        }
    }
    return true;
}

#endif

std::string ForTerminal(const char *text, size_t length)
{
    std::string out;
#ifndef _WIN32
    iconv_t cd = TerminalTakesUtf8() ? ToTerminal() : (iconv_t)-1;
    if (cd != (iconv_t)-1) {
        Convert(cd, text, length, '?', out);
        return out;
    }
#endif
    out.assign(text, length);
    return out;
}

std::string ForTerminal(const std::string &text)
{
    return ForTerminal(text.data(), text.size());
}

void WriteForTerminal(FILE *out, const char *text, size_t length)
{
    std::string shown = ForTerminal(text, length);
    fwrite(shown.data(), 1, shown.size(), out);
}

#ifndef _WIN32
bool Big5FromUtf8(const std::string &utf8, std::string &out)
{
    out.clear();
    /* Without a converter the text has no known Big5 form either. */
    iconv_t cd = ToProgram();
    if (cd == (iconv_t)-1 || !Convert(cd, utf8.data(), utf8.size(), 0, out)) {
        out.clear();
        return false;
    }
    return true;
}
#endif

bool FromTerminal(const std::string &text, std::string &out)
{
#ifndef _WIN32
    if (TerminalTakesUtf8())
        return Big5FromUtf8(text, out);
#endif
    out = text;
    return true;
}
