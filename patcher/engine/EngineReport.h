/*
 * EngineReport.h -- the only way the engine reaches the user.
 *
 * While it works the engine logs messages of the table, shows the
 * payload's information text and lets the window handle its input.  It
 * does so through three procedures that the front end's message layer
 * installs (SetEngineReport); the engine knows nothing of windows,
 * consoles or their logs.  Until something is installed the engine
 * reports nothing.
 */
#ifndef ENGINE_REPORT_H
#define ENGINE_REPORT_H

struct EngineReport {
    /* Append a formatted message text to the log (its byte 0x01 and
     * line breaks are the log's business). */
    void (*WriteLog)(const char *text);
    /* Show a text in the information box. */
    void (*ShowInfo)(const char *text);
    /* Dispatch pending window messages and return. */
    void (*Pump)(void);
};

/* Install the procedures used from now on; NULL reports nothing. */
void SetEngineReport(const EngineReport *report);

/* Message 'message' of the table, formatted, to the log. */
void LogMessage(int message);
/* A formatted text of the engine's own (a message with a detail). */
void LogText(const char *text);
/* A text for the information box. */
void ReportInfo(const char *text);
/* Let the window breathe during long work. */
void PumpMessages(void);

#endif
