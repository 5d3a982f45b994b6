/*
 * WindowUi.cpp -- the UiBackend of the main window: the portable message
 * layer (Messages.cpp) writes the log, boxes and control texts through
 * these procedures.
 *
 * The message pump.  The engine pumps once per command of a difference
 * stream and the log once per line: tens of thousands of times in a big
 * patch.  Under Wine every PeekMessage is a round trip to the server, so
 * a pump on every call costs more than the patching itself.  The pump
 * therefore dispatches at most once per PUMP_INTERVAL_MS; a click, a
 * close request or a repaint waits at most that long, which nobody can
 * see, and the run spends its time patching.
 *
 * The log's drawing.  Once the log list shows a scroll bar, every line
 * added, taken back or scrolled into view redraws that bar at once, and
 * under Wine, whose bars are drawn by its theme, each redraw costs
 * milliseconds: a run that logs two lines per file and takes one back
 * for its "(ok)" spent as long redrawing as patching.  So while a run
 * changes the log, the list's drawing is held (WM_SETREDRAW), and it is
 * shown again wherever the user could look at it: at each pump, before a
 * box, and when the program waits for input (ShowLog in the message
 * loop).  The list's lines are the same at every moment; only their
 * drawing waits, as the list's painting always did until the next pump.
 */
#include "MainWindow.h"
#include "Messages.h"
#include "RunDriver.h"

/* Longest time a pending message waits while a run works. */
#ifndef PUMP_INTERVAL_MS
#define PUMP_INTERVAL_MS 30
#endif

static DWORD LastPump;
static bool LogHeld;

static void HoldLog(void)
{
    if (!LogHeld) {
        SendMessageA(LogList, WM_SETREDRAW, FALSE, 0);
        LogHeld = true;
    }
}

void ShowLog(void)
{
    if (LogHeld) {
        LogHeld = false;
        SendMessageA(LogList, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(LogList, NULL, TRUE);
    }
}

static void Pump(void)
{
    DWORD now = GetTickCount();
    if (now - LastPump < PUMP_INTERVAL_MS)
        return;
    LastPump = now;
    ShowLog();
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        /* The quit message belongs to the main loop: put it back so
         * that the loop still ends the program. */
        if (message.message == WM_QUIT) {
            PostQuitMessage((int)message.wParam);
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

static HWND ControlWindow(int control)
{
    switch (control) {
    case UiInfoBox:      return InfoBox;
    case UiTargetField:  return TargetField;
    case UiExitButton:   return ExitButton;
    case UiApplyButton:  return ApplyButton;
    case UiBrowseButton: return BrowseButton;
    }
    return NULL;
}

static void AddLogLine(const char *line)
{
    HoldLog();
    LRESULT index = SendMessageA(LogList, LB_ADDSTRING, 0, (LPARAM)line);
    /* Keep the newest line in view. */
    if (index >= 0)
        SendMessageA(LogList, LB_SETTOPINDEX, (WPARAM)index, 0);
}

static void DeleteLogLine(int index)
{
    HoldLog();
    SendMessageA(LogList, LB_DELETESTRING, (WPARAM)index, 0);
}

static void ClearLog(void)
{
    HoldLog();
    SendMessageA(LogList, LB_RESETCONTENT, 0, 0);
}

static void ShowBoxInWindow(const char *text, const char *caption)
{
    ShowLog();
    MessageBoxA(MainWindow, text, caption, MB_OK);
}

static bool AskBoxInWindow(const char *text, const char *caption)
{
    ShowLog();
    /* A box that cannot be shown returns 0: counted as No. */
    return MessageBoxA(MainWindow, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

static void SetText(int control, const char *text)
{
    SendMessageA(ControlWindow(control), WM_SETTEXT, 0, (LPARAM)text);
}

static void GetText(int control, char *out, uint32_t cap)
{
    out[0] = 0;
    SendMessageA(ControlWindow(control), WM_GETTEXT, (WPARAM)cap, (LPARAM)out);
    out[cap - 1] = 0;
}

/* Exit and Apply are greyed while a run is busy, so the user sees that
 * they do nothing then.  When idle, Apply stays clickable even while the
 * field is empty (it is only told so, with WM_ENABLE): nothing re-enables
 * it when the user types a target, and the window procedure ignores an
 * Apply on an empty field anyway.  Browse and the field are really
 * disabled after a successful run. */
static void EnableInWindow(int control, bool enable)
{
    HWND window = ControlWindow(control);
    if (control == UiApplyButton && RunState == Idle) {
        EnableWindow(window, TRUE);
        SendMessageA(window, WM_ENABLE, enable ? 1 : 0, 0);
    } else {
        EnableWindow(window, enable);
    }
}

static void HideInWindow(int control)
{
    ShowWindow(ControlWindow(control), SW_HIDE);
}

static void SetCursorInWindow(bool busy)
{
    SetCursor(LoadCursorA(NULL, busy ? (LPCSTR)IDC_WAIT : (LPCSTR)IDC_ARROW));
}

static const UiBackend WindowUi = {
    AddLogLine, DeleteLogLine, ClearLog, ShowBoxInWindow, AskBoxInWindow,
    SetText, GetText, EnableInWindow, HideInWindow, SetCursorInWindow, Pump,
};

void InstallWindowUi(void)
{
    SetUiBackend(&WindowUi);
}
