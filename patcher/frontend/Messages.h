/*
 * Messages.h -- the output log and the small window operations that
 * the run driver and the front ends use.
 *
 * Everything lodram tells the user goes through here: the engine's
 * reports too, through the EngineReport that SetUiBackend installs.  The texts are
 * Big5 byte strings (code page 950); the screen side is whatever
 * UiBackend is installed (UiBackend.h).
 */
#ifndef MESSAGES_H
#define MESSAGES_H

#include <stdint.h>
#include "PatchEngine.h"
#include "UiBackend.h"

/* Log bookkeeping: lines written since the log was last emptied (also
 * the index of the next line) and the text of the line written last. */
extern int32_t LogLineCount;
extern char LastLogLine[MESSAGE_CAP];

/* MessageText and FormatTemplate: see MessageTable.h; LogMessage and
 * PumpMessages: see EngineReport.h. */

/* Append text to the log line by line (0x01 continues the last line). */
void WriteLog(const char *text);
/* Empty the log list and its bookkeeping (start of a run). */
void ResetLog(void);
/* Log the text, then show it in a modal box captioned "錯誤". */
void ShowError(const char *text);
/* Ask message n as a Yes/No question; true on Yes. */
bool AskYesNo(int message, const char *caption);
/* A modal OK box with text and caption (no log). */
void ShowBox(const char *text, const char *caption);

void GetControlText(int control, char out[TEXT_CAP]);
void EnableControl(int control, bool enable);
void HideControl(int control);
void SetBusyCursor(bool busy);
void ShowTarget(const char *text);
void SetControlText(int control, const char *text);
/* The information box's text (0x01 is a line break). */
void ShowInfoText(const char *text);

/* Capacity of ShowInfoText's copy (each 0x01 becomes three bytes). */
#define INFO_DISPLAY_CAP 2004

#endif
