/*
 * MessageTable.cpp -- the texts of lodram's messages and their
 * placeholders.
 *
 * The texts are compiled as Big5 (code page 950).  A message's text is
 * final once formatted: errors carry it out of the engine as it stands,
 * the log and the boxes show it unchanged.
 */
#include <string.h>

#include "MessageTable.h"
#include "PatchState.h"

const char *const MessageTable[MESSAGE_COUNT] = {
    /*  0 */ "錯誤發生，升級程式已毀損！",
    /*  1 */ "Error, writing patched file failed!",
    /*  2 */ "Error, reading source file failed!",
    /*  3 */ "Error, reading patchfile failed!",
    /*  4 */ NULL,
    /*  5 */ "Error, opening \"%s\" for patching failed,%nthis file probably does not exist!",
    /*  6 */ NULL,
    /*  7 */ "Error, buffering patchdata in temp files failed!",
    /*  8 */ "Error, writing file \"%m\" failed!",
    /*  9 */ "Error, opening temp file failed!",
    /* 10 */ "%nError, access denied for replacing this file with temporary created update.%nProbably you are trying to overwrite a file currently in use. Please close all%nprograms or reboot to ensure it's not in use. Then apply the patch again!",
    /* 11 */ "Error, internal file checksum mismatch, please contact Tamrel author!",
    /* 12 */ "%nError, \"%p\" unreadable or not a patchfile.",
    /* 13 */ "%nError, cannot open patchfile \"%p\" for reading!",
    /* 14 */ "%nError, \"%p\" is no patchfile.",
    /* 15 */ "%nError, this version of Orvend can't apply this patch!%nFind matching version at http://www.tamrel.net/tamrel/orvend%s.htm",
    /* 16 */ "%n這升級程式無法套用或你已拒絕作升級的要求。請使用〔瀏覽〕按鈕來選擇%n目標軟體處，然後再按〔套用〕按鈕。",
    /* 17 */ "錯誤發生，升級程式不可以套用至〔%s〕。",
    /* 18 */ "Checking patchinfo for file \"%m\": ",
    /* 19 */ "Skipping embedded file \"%m\".",
    /* 20 */ "Writing embedded file \"%m\".",
    /* 21 */ "Patching file \"%m\": ",
    /* 22 */ NULL,
    /* 23 */ NULL,
    /* 24 */ "%nTests Ok. Now applying the patch.%n%n",
    /* 25 */ NULL,
    /* 26 */ "%n太好了，升級程式已套用成功了。",
    /* 27 */ NULL,
    /* 28 */ "這升級程式能被套用到〔%s〕。你要套用升級程式嗎？",
    /* 29 */ "Usage: Patchname [old] %n%nold: path to older data%n",
    /* 30 */ NULL,
    /* 31 */ "%nError, access denied for moving this file to backup dir. Probably you%nare trying to overwrite a file currently in use. Please close all programs%nor reboot to make sure its not in use. Then apply the patch again!",
    /* 32 */ NULL,
    /* 33 */ "檢查是否這升級程式能夠套用到〔%s〕...           %n",
    /* 34 */ "\x01(no matching source)%nWarning, cannot create new file, but patched software will work without it.%n",
    /* 35 */ "\x01(no matching source)%nError, cannot create new file, but patched software won't work without it.%n",
    /* 36 */ "\x01(ok, already updated)",
    /* 37 */ "\x01(ok)",
    /* 38 */ "%nThe old version could not be put back under its name; it was left as:%n",
    /* 39 */ "The backup folder already holds a file named \"%m\"; it stays as it is, and%nthe replaced version was kept as:%n",
};

/* ---- formatting --------------------------------------------------- */

void AppendToMessage(char *out, size_t *len, const char *text, size_t n)
{
    // One byte of the MESSAGE_CAP buffer is kept back for the terminator. For example, with len
    // 4090 and n 10, room is 5, so only 5 bytes are copied, len becomes 4095 and out[4095] holds
    // the 0.
    size_t room = MESSAGE_CAP - 1 - *len;
    if (n > room)
        n = room;
    memcpy(out + *len, text, n);
    *len += n;
    // The terminator is written after every append, so out is a complete C string at each step,
    // even when the text was cut.
    out[*len] = 0;
}

/* A value in display form: the current folder is spelt out, a leading
 * ".\" of a longer path is dropped. */
static void AppendValue(char *out, size_t *len, const char *value)
{
    // Both "." and ".\" count as the current folder and are replaced by the fixed text below
    // rather than shown as given.
    if (strcmp(value, ".") == 0 || strcmp(value, ".\\") == 0) {
        static const char here[] = "  目前的資料夾";
        AppendToMessage(out, len, here, sizeof here - 1);
        return;
    }
    size_t n = strlen(value);
    // The test n > 2 leaves a bare ".\" to the branch above, so a prefix is stripped only when a
    // name follows: ".\game\data" is shown as "game\data".
    if (n > 2 && value[0] == '.' && value[1] == '\\') {
        value += 2;
        n -= 2;
    }
    AppendToMessage(out, len, value, n);
}

void FormatTemplate(const char *templ, char out[MESSAGE_CAP])
{
    size_t len = 0;
    out[0] = 0;
    // A NULL template (an unused table slot) yields an empty message, not a crash.
    if (!templ)
        return;
    for (const char *p = templ; *p;) {
        if (*p != '%') {
            // Ordinary text is copied byte by byte, so a multibyte Big5 character passes through
            // unchanged unless the cap cuts it.
            AppendToMessage(out, &len, p, 1);
            p++;
            continue;
        }
        /* A "%" with an unknown letter (or at the end) stands for
         * itself; the letter is looked at again as ordinary text. */
        switch (p[1]) {
        // The line break also goes through AppendValue; it never equals "." or ".\" and starts
        // with no ".\", so it is appended unchanged.
        case 'n': AppendValue(out, &len, "\r\n"); p += 2; break;
        // The values are read when the message is formatted, so a message shows the patch file,
        // current name and source root as they stand at that moment.
        case 'p': AppendValue(out, &len, PatchFilePath); p += 2; break;
        case 'm': AppendValue(out, &len, CurrentName); p += 2; break;
        case 's': AppendValue(out, &len, SourceRoot); p += 2; break;
        // Only the "%" is consumed. "%x" gives "%x", a trailing "%" gives "%", and "%%n" gives "%"
        // followed by a line break.
        default:  AppendToMessage(out, &len, "%", 1); p += 1; break;
        }
    }
}

void MessageText(int message, char out[MESSAGE_CAP])
{
    const char *templ = NULL;
    // Any number outside the table, MsgNone included, leaves templ NULL and gives an empty text.
    if (message >= 0 && message < MESSAGE_COUNT)
        templ = MessageTable[message];
    FormatTemplate(templ, out);
}
