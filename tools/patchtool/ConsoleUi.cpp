/*
 * ConsoleUi.cpp -- patchtool's user interface: the log as lines on
 * stdout, message boxes and questions on stderr.
 *
 * The log may take back its last line (a message starting with 0x01
 * continues it), which a terminal cannot do; so the last line is held
 * until the next one arrives or the run ends, and every printed line
 * is final -- exactly the entries the window's list would show.
 *
 * Texts are Big5; they reach the terminal by the rule of Big5Console
 * (converted for a UTF-8 locale, as they are otherwise and on Windows).
 */
#include <string.h>
#include <string>

#include "Big5Console.h"
#include "ConsoleUi.h"
#include "Messages.h"

static bool AnswerYes;
static bool HavePending;
static std::string Pending;

void WriteText(FILE *out, const char *text)
{
    /* Lines end with CR LF in the messages; a terminal wants LF. */
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\r' || *p == 0) {
            WriteForTerminal(out, start, (size_t)(p - start));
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
