/*
 * UiBackend.h -- what the message layer needs from a user interface.
 *
 * Messages.cpp formats texts and keeps the log's bookkeeping; the
 * screen side is a small table of procedures filled in by whichever
 * front end runs the engine: the Win32 main window, the console of
 * patchtool, or a test that records what would have been shown.
 * Every entry may be NULL, which means "nothing to do" (a question
 * without a way to ask it is answered No).
 */
#ifndef UI_BACKEND_H
#define UI_BACKEND_H

#include <stdint.h>

/* Controls of the main window that the portable code addresses. */
enum UiControl {
    UiInfoBox = 1,
    UiTargetField,
    UiExitButton,
    UiApplyButton,
    UiBrowseButton
};

struct UiBackend {
    /* Log list: append a line as the new last entry; delete entry
     * 'index'; remove every entry. */
    void (*AddLogLine)(const char *line);
    void (*DeleteLogLine)(int index);
    void (*ClearLog)(void);
    /* Modal box with an OK button only and no icon. */
    void (*ShowBox)(const char *text, const char *caption);
    /* Modal Yes/No question; true on Yes. */
    bool (*AskBox)(const char *text, const char *caption);
    void (*SetText)(int control, const char *text);
    /* Text of a control, at most cap - 1 bytes and a terminator. */
    void (*GetText)(int control, char *out, uint32_t cap);
    void (*EnableControl)(int control, bool enable);
    void (*HideControl)(int control);
    /* Hourglass (busy) or arrow cursor. */
    void (*SetBusyCursor)(bool busy);
    /* Dispatch pending window messages and return. */
    void (*Pump)(void);
};

/* Install the backend used from now on; NULL installs one that does
 * nothing.  The engine's reports (log, information, pump) go through
 * the message layer to this backend from then on. */
void SetUiBackend(const UiBackend *backend);

#endif
