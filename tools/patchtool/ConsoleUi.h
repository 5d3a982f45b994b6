/*
 * ConsoleUi.h -- the UiBackend of patchtool: the log on stdout, one line
 * per log entry, boxes and questions on stderr.
 */
#ifndef CONSOLE_UI_H
#define CONSOLE_UI_H

#include <stdio.h>

/* Install the console backend.  answerYes: how questions are answered. */
void InstallConsoleUi(bool answerYes);
/* Print the log line still held back (it may yet be continued). */
void FlushConsoleLog(void);
/* Write an ANSI (Big5) text for the terminal (Big5Console.h); CR LF
 * becomes LF. */
void WriteText(FILE *out, const char *text);

#endif
