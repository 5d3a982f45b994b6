/*
 * CommandLine.cpp -- splits lodram's command line into its arguments.
 *
 * The text is the process's command line exactly as the system hands
 * it over, the program's own path first.  Arguments are separated by
 * blanks; a double quote switches quoting on and off anywhere, so a
 * quoted part joins the text around it into one argument.  Tabs are
 * ordinary characters.  Counting starts at 1 when the payload is
 * embedded, so the same positions mean the same things either way:
 *
 *   count 0   the program's path (separate patch file only): ignored
 *   count 1   the patch file, or the program's path when embedded
 *   count 2   the target: SourceRoot and TargetRoot
 *   count 3+  misuse
 *
 * "-h" anywhere asks for the usage box.  An argument still inside
 * quotes when the text ends is dropped: it was never closed.
 */
#include <stdio.h>
#include <string.h>

#include "CommandLine.h"
#include "PatchEngine.h"

/* How one finished argument is taken; false means misuse. */
static bool TakeArgument(const char *token, int count)
{
    if (strcmp(token, "-h") == 0)
        return false;
    switch (count) {
    case 0:
        return true;
    case 1:
        if (!PayloadEmbedded)
            snprintf(PatchFilePath, TEXT_CAP, "%s", token);
        return true;
    case 2:
        snprintf(SourceRoot, TEXT_CAP, "%s", token);
        return true;
    default:
        return false;
    }
}

int ParseCommandLine(const char *commandLine)
{
    snprintf(SourceRoot, TEXT_CAP, ".");
    int count = PayloadEmbedded ? 1 : 0;
    bool quoted = false;
    char token[TEXT_CAP];
    size_t length = 0;
    bool tooLong = false;

    /* The text's end acts as one more blank, ending the last argument. */
    for (const char *p = commandLine;; p++) {
        char c = *p ? *p : ' ';
        if (c == '"') {
            quoted = !quoted;
        } else if (c != ' ' || quoted) {
            if (length + 1 < sizeof token)
                token[length++] = c;
            else
                tooLong = true;
        } else if (length > 0) {
            token[length] = 0;
            /* An argument longer than any usable path cannot name the
             * software; cutting it would name another place. */
            if (tooLong)
                return CommandLineUsage;
            if (!TakeArgument(token, count))
                return CommandLineUsage;
            count++;
            length = 0;
            tooLong = false;
        }
        if (*p == 0)
            break;
    }
    memcpy(TargetRoot, SourceRoot, TEXT_CAP);
    return PatchFilePath[0] ? CommandLineOk : CommandLineUsage;
}
