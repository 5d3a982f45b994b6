/*
 * ConsoleUi.cpp -- patchtool's user interface: the log as lines on
 * stdout, message boxes and questions on stderr.
 *
 * The log may take back its last line (a message starting with 0x01
 * continues it), which a terminal cannot do; so the last line is held
 * until the next one arrives or the run ends, and every printed line
 * is final -- exactly the entries the window's list would show.
 *
 * Texts are Big5.  Natively, under a UTF-8 locale, they are converted
 * with iconv; on Windows they go out as they are (the console shows
 * them in its ANSI code page).
 */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "ConsoleUi.h"
#include "Messages.h"

#ifndef _WIN32
#include <iconv.h>
#endif

static bool AnswerYes;
static bool HavePending;
static std::string Pending;

#ifndef _WIN32
static int ConvertState = -1;       /* -1 unknown, 0 no, 1 yes */
static iconv_t Converter = (iconv_t)-1;

static bool ConvertToUtf8(void)
{
    if (ConvertState < 0) {
        const char *locale = getenv("LC_ALL");
        if (!locale || !*locale)
            locale = getenv("LC_CTYPE");
        if (!locale || !*locale)
            locale = getenv("LANG");
        std::string l = locale ? locale : "";
        for (char &c : l)
            c = (char)tolower((unsigned char)c);
        ConvertState = (l.find("utf-8") != std::string::npos ||
                        l.find("utf8") != std::string::npos) ? 1 : 0;
        if (ConvertState) {
            Converter = iconv_open("UTF-8", "CP950");
            if (Converter == (iconv_t)-1)
                ConvertState = 0;
        }
    }
    return ConvertState == 1;
}
#endif

/* Write bytes, converting Big5 to UTF-8 where wanted.  A byte that does
 * not convert is shown as "?" and the rest goes on. */
static void WriteBytes(FILE *out, const char *text, size_t n)
{
#ifndef _WIN32
    if (ConvertToUtf8()) {
        char buffer[4096];
        char *in = (char *)text;
        size_t inLeft = n;
        while (inLeft > 0) {
            char *o = buffer;
            size_t oLeft = sizeof buffer;
            size_t r = iconv(Converter, &in, &inLeft, &o, &oLeft);
            fwrite(buffer, 1, sizeof buffer - oLeft, out);
            if (r == (size_t)-1 && errno != E2BIG) {
                fputc('?', out);
                in++;
                inLeft--;
                iconv(Converter, NULL, NULL, NULL, NULL);
            }
        }
        return;
    }
#endif
    fwrite(text, 1, n, out);
}

void WriteText(FILE *out, const char *text)
{
    /* Lines end with CR LF in the messages; a terminal wants LF. */
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\r' || *p == 0) {
            WriteBytes(out, start, (size_t)(p - start));
            if (*p == 0)
                break;
            if (p[1] == '\n')
                p++;
            fputc('\n', out);
            start = p + 1;
        }
    }
}

void FlushConsoleLog(void)
{
    if (HavePending) {
        WriteText(stdout, Pending.c_str());
        fputc('\n', stdout);
        HavePending = false;
    }
    fflush(stdout);
}

static void AddLogLine(const char *line)
{
    FlushConsoleLog();
    Pending = line;
    HavePending = true;
}

static void DeleteLogLine(int)
{
    /* Only the last line is ever taken back, and it is still held. */
    HavePending = false;
}

static void ClearLog(void)
{
    FlushConsoleLog();
}

static void ConsoleBox(const char *text, const char *caption)
{
    FlushConsoleLog();
    (void)caption;
    WriteText(stderr, text);
    fputc('\n', stderr);
    fflush(stderr);
}

static bool AskBox(const char *text, const char *caption)
{
    FlushConsoleLog();
    WriteText(stderr, caption);
    fputs(": ", stderr);
    WriteText(stderr, text);
    fputs(AnswerYes ? " -> Yes\n" : " -> No\n", stderr);
    fflush(stderr);
    return AnswerYes;
}

static const UiBackend Console = {
    AddLogLine, DeleteLogLine, ClearLog, ConsoleBox, AskBox,
    NULL, NULL, NULL, NULL, NULL, NULL,
};

void InstallConsoleUi(bool answerYes)
{
    AnswerYes = answerYes;
    SetUiBackend(&Console);
}
