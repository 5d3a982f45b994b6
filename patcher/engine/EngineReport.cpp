/*
 * EngineReport.cpp -- the engine's side of reaching the user (see
 * EngineReport.h).
 */
#include <stddef.h>

#include "EngineReport.h"
#include "MessageTable.h"

// Every procedure of Silent is NULL, so each report call below finds nothing to call and returns.
static const EngineReport Silent = {NULL, NULL, NULL};
static const EngineReport *Report = &Silent;

void SetEngineReport(const EngineReport *report)
{
    // NULL falls back to Silent, so Report is never NULL and the calls below need no pointer
    // check.
    Report = report ? report : &Silent;
}

void LogMessage(int message)
{
    // Checked before formatting, so no message text is built when no log is installed.
    if (!Report->WriteLog)
        return;
    char text[MESSAGE_CAP];
    MessageText(message, text);
    Report->WriteLog(text);
}

void LogText(const char *text)
{
    if (Report->WriteLog)
        Report->WriteLog(text);
}

void ReportInfo(const char *text)
{
    if (Report->ShowInfo)
        Report->ShowInfo(text);
}

void PumpMessages(void)
{
    if (Report->Pump)
        Report->Pump();
}
