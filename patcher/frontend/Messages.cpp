/*
 * Messages.cpp -- the message table, placeholder expansion, the output
 * log and the thin window operations behind them.
 *
 * The engine and the front end name messages by number; the texts are
 * compiled as Big5 (code page 950).  The log is a list of lines: every
 * WriteLog ends the line it writes, and a text starting with byte 0x01
 * takes the last line back first, so "(ok)" lands on the line that
 * "Patching file ..." opened.
 */
#include <stdio.h>
#include <string.h>

#include "Messages.h"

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
};

int32_t LogLineCount;
char LastLogLine[MESSAGE_CAP];

/* ---- the user-interface backend ----------------------------------- */

static const UiBackend NullBackend = {};
static const UiBackend *Ui = &NullBackend;

void SetUiBackend(const UiBackend *backend)
{
    Ui = backend ? backend : &NullBackend;
}

void PumpMessages(void)
{
    if (Ui->Pump)
        Ui->Pump();
}

/* ---- formatting --------------------------------------------------- */

/* Bounded append; a text that does not fit is cut, never overrun. */
static void Append(char *out, size_t *len, const char *text, size_t n)
{
    size_t room = MESSAGE_CAP - 1 - *len;
    if (n > room)
        n = room;
    memcpy(out + *len, text, n);
    *len += n;
    out[*len] = 0;
}

/* A value in display form: the current folder is spelt out, a leading
 * ".\" of a longer path is dropped. */
static void AppendValue(char *out, size_t *len, const char *value)
{
    if (strcmp(value, ".") == 0 || strcmp(value, ".\\") == 0) {
        static const char here[] = "  目前的資料夾";
        Append(out, len, here, sizeof here - 1);
        return;
    }
    size_t n = strlen(value);
    if (n > 2 && value[0] == '.' && value[1] == '\\') {
        value += 2;
        n -= 2;
    }
    Append(out, len, value, n);
}

void FormatTemplate(const char *templ, char out[MESSAGE_CAP])
{
    size_t len = 0;
    out[0] = 0;
    if (!templ)
        return;
    for (const char *p = templ; *p;) {
        if (*p != '%') {
            Append(out, &len, p, 1);
            p++;
            continue;
        }
        /* A "%" with an unknown letter (or at the end) stands for
         * itself; the letter is looked at again as ordinary text. */
        switch (p[1]) {
        case 'n': AppendValue(out, &len, "\r\n"); p += 2; break;
        case 'p': AppendValue(out, &len, PatchFilePath); p += 2; break;
        case 'm': AppendValue(out, &len, CurrentName); p += 2; break;
        case 's': AppendValue(out, &len, SourceRoot); p += 2; break;
        default:  Append(out, &len, "%", 1); p += 1; break;
        }
    }
}

void MessageText(int messageNumber, char out[MESSAGE_CAP])
{
    const char *templ = NULL;
    if (messageNumber >= 0 && messageNumber < MESSAGE_COUNT)
        templ = MessageTable[messageNumber];
    FormatTemplate(templ, out);
}

/* ---- the log ------------------------------------------------------ */

void ResetLog(void)
{
    if (Ui->ClearLog)
        Ui->ClearLog();
    LogLineCount = 0;
}

static void FinishLine(const char *line)
{
    snprintf(LastLogLine, sizeof LastLogLine, "%s", line);
    if (Ui->AddLogLine)
        Ui->AddLogLine(line);
    LogLineCount++;
}

void WriteLog(const char *text)
{
    static char line[MESSAGE_CAP];
    size_t len = 0;
    line[0] = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == 0x01) {
            /* Take the last line back; with an empty log there is none
             * to take and the text simply starts a new line. */
            if (LogLineCount > 0) {
                len = 0;
                line[0] = 0;
                Append(line, &len, LastLogLine, strlen(LastLogLine));
                LogLineCount--;
                if (Ui->DeleteLogLine)
                    Ui->DeleteLogLine(LogLineCount);
            }
        } else if (*p == '\r') {
            FinishLine(line);
            len = 0;
            line[0] = 0;
        } else if (*p != '\n') {
            Append(line, &len, (const char *)p, 1);
        }
    }
    if (len > 0)
        FinishLine(line);
    PumpMessages();
}

void LogMessage(int messageNumber)
{
    char text[MESSAGE_CAP];
    MessageText(messageNumber, text);
    WriteLog(text);
}

void ShowError(const char *text)
{
    WriteLog(text);
    ShowBox(text, "錯誤");
}

void ShowBox(const char *text, const char *caption)
{
    if (Ui->ShowBox)
        Ui->ShowBox(text, caption);
}

bool AskYesNo(int messageNumber, const char *caption)
{
    char text[MESSAGE_CAP];
    MessageText(messageNumber, text);
    return Ui->AskBox ? Ui->AskBox(text, caption) : false;
}

/* ---- controls ----------------------------------------------------- */

void SetControlText(int control, const char *text)
{
    if (text[0] == '.' && text[1] == '\\')
        text += 2;
    if (Ui->SetText)
        Ui->SetText(control, text);
    PumpMessages();
}

void GetControlText(int control, char out[TEXT_CAP])
{
    out[0] = 0;
    /* The window hands back at most 997 characters. */
    if (Ui->GetText)
        Ui->GetText(control, out, 998);
    out[997] = 0;
}

void EnableControl(int control, bool enable)
{
    if (Ui->EnableControl)
        Ui->EnableControl(control, enable);
}

void HideControl(int control)
{
    if (Ui->HideControl)
        Ui->HideControl(control);
}

void SetBusyCursor(bool busy)
{
    if (Ui->SetBusyCursor)
        Ui->SetBusyCursor(busy);
}

void ShowTarget(const char *text)
{
    SetControlText(UiTargetField, text);
}

void ShowInfoText(const char *text)
{
    /* Each 0x01 becomes the edit control's soft line break CR CR LF.
     * A text that would not fit is cut at a whole character. */
    char copy[INFO_DISPLAY_CAP];
    size_t len = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (*p == 0x01) {
            if (len + 3 > sizeof copy - 1)
                break;
            copy[len++] = '\r';
            copy[len++] = '\r';
            copy[len++] = '\n';
            p++;
        } else if (PlatIsLeadByte(*p) && p[1] >= 0x40) {
            /* A double-byte character stays whole when the text is cut;
             * a line break never counts as its second byte. */
            if (len + 2 > sizeof copy - 1)
                break;
            copy[len++] = (char)p[0];
            copy[len++] = (char)p[1];
            p += 2;
        } else {
            if (len + 1 > sizeof copy - 1)
                break;
            copy[len++] = (char)*p++;
        }
    }
    copy[len] = 0;
    if (Ui->SetText)
        Ui->SetText(UiInfoBox, copy);
}
