/*
 * Messages.cpp -- the output log and the thin window operations behind
 * it; the messages themselves are in the engine's MessageTable.
 *
 * The log is a list of lines: every
 * WriteLog ends the line it writes, and a text starting with byte 0x01
 * takes the last line back first, so "(ok)" lands on the line that
 * "Patching file ..." opened.
 */
#include <stdio.h>
#include <string.h>

#include "Messages.h"

int32_t LogLineCount;
char LastLogLine[MESSAGE_CAP];

/* ---- the user-interface backend ----------------------------------- */

static const UiBackend NullBackend = {};
static const UiBackend *Ui = &NullBackend;

static void Pump(void)
{
    if (Ui->Pump)
        Ui->Pump();
}

/* What the engine reports goes through the same log and window. */
static const EngineReport WindowReport = {WriteLog, ShowInfoText, Pump};

void SetUiBackend(const UiBackend *backend)
{
    Ui = backend ? backend : &NullBackend;
    SetEngineReport(&WindowReport);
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
                AppendToMessage(line, &len, LastLogLine, strlen(LastLogLine));
                LogLineCount--;
                if (Ui->DeleteLogLine)
                    Ui->DeleteLogLine(LogLineCount);
            }
        } else if (*p == '\r') {
            FinishLine(line);
            len = 0;
            line[0] = 0;
        } else if (*p != '\n') {
            AppendToMessage(line, &len, (const char *)p, 1);
        }
    }
    if (len > 0)
        FinishLine(line);
    Pump();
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

bool AskYesNo(int message, const char *caption)
{
    char text[MESSAGE_CAP];
    MessageText(message, text);
    return Ui->AskBox ? Ui->AskBox(text, caption) : false;
}

/* ---- controls ----------------------------------------------------- */

void SetControlText(int control, const char *text)
{
    if (text[0] == '.' && text[1] == '\\')
        text += 2;
    if (Ui->SetText)
        Ui->SetText(control, text);
    Pump();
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
        } else if (CharSize((const char *)p) == 2 && p[1] >= 0x40) {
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
