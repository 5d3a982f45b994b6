/*
 * MainWindow.cpp -- lodram's one window: start-up sequence, window class,
 * the six controls, painted labels and links, the window procedure and
 * the message loop.
 *
 *   +-------------------------------------------------------------+
 *   | 升級製作資訊：                                              |
 *   | [InfoBox: the payload's information text, read-only       ] |
 *   |  套用到： [TargetField                       ]   [ 瀏覽 ]   |
 *   | 升級套用輸出訊息：                                          |
 *   | [LogList: one line per log entry                          ] |
 *   | 作者：  電子郵件    個人網頁               [ 套用 ] [ 結束 ] |
 *   +-------------------------------------------------------------+
 *
 * Fixed pixel coordinates, the system's default font.  A run (RunDriver)
 * works inside the window procedure's handling of Apply, or in the
 * start-up sequence, and pumps messages as it goes; so the procedure is
 * re-entered while a run is busy.  The one rule for that: clicks,
 * shortcut keys and closing act only in the Idle state; during a run a
 * close request only asks whether to stop.
 */
#include <stdio.h>
#include <string.h>

#include "CommandLine.h"
#include "MainWindow.h"
#include "Messages.h"
#include "RunDriver.h"

HWND MainWindow;
HWND ExitButton, ApplyButton, BrowseButton, TargetField, InfoBox, LogList;

static HINSTANCE Instance;

static const char ClassName[] = "Orvend GUI";
static const char WindowTitle[] = "升級套用程式使用了 Tamrel 技術 (http://www.tamrel.net)";
#define WINDOW_WIDTH 600
#define WINDOW_HEIGHT 405
#define WINDOW_STYLE (WS_CAPTION | WS_SYSMENU)

enum ExitCode { ExitNormal = 0, ExitUsage = 1, ExitStartFailed = 255 };

/* ---- controls ----------------------------------------------------- */

#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | BS_CENTER)
#define FIELD_STYLE (WS_CHILD | WS_VISIBLE)
#define INFO_STYLE (WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE)
#define LOG_STYLE (WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL)

static const char TargetLabel[] = " 套用到：";
/* The field starts this far right of its label's end. */
#define LABEL_GAP 10
/* ... and always ends here. */
#define FIELD_RIGHT 500

struct PaintedText {
    int X, Y;
    const char *Text;
};

static const PaintedText Labels[] = {
    { 15, 164, TargetLabel },
    { 15, 4, "升級製作資訊：" },
    { 15, 195, "升級套用輸出訊息：" },
    { 10, 347, "作者：" },
};

/* Links: text and underline drawn at one place, and the area a click
 * opens them in (client coordinates, bounds included). */
struct Link {
    int X, Y;
    const char *Text;
    RECT Area;
    const char *Command;
};

#define LINK_COLOUR RGB(0x00, 0x00, 0xEE)
static const char Underline[] = " __________";

static const Link Links[] = {
    { 57, 347, "  電子郵件", { 16, 349, 173, 361 }, "start mailto:author@tamrel.net" },
    { 175, 347, "  個人網頁", { 174, 349, 238, 361 }, "start http://www.tamrel.net/" },
};

/* Width of a text in the default font.  While the controls are being
 * created MainWindow is not stored yet, so this measures on the
 * screen's device context: the same default font. */
static int TextWidth(const char *text)
{
    HDC dc = GetDC(MainWindow);
    SIZE size = { 0, 0 };
    GetTextExtentPointA(dc, text, (int)strlen(text), &size);
    ReleaseDC(MainWindow, dc);
    return size.cx;
}

static HWND CreateControl(HWND parent, const char *className, const char *text,
                          DWORD style, DWORD exStyle, int x, int y, int width, int height)
{
    return CreateWindowExA(exStyle, className, text, style, x, y, width, height,
                           parent, (HMENU)0, Instance, NULL);
}

static void CreateControls(HWND window)
{
    int w = TextWidth(TargetLabel);
    ExitButton = CreateControl(window, "BUTTON", " 取消", BUTTON_STYLE, 0, 519, 342, 65, 25);
    ApplyButton = CreateControl(window, "BUTTON", " 套用", BUTTON_STYLE, 0, 449, 342, 65, 25);
    BrowseButton = CreateControl(window, "BUTTON", " 瀏覽", BUTTON_STYLE, 0, 519, 160, 65, 25);
    TargetField = CreateControl(window, "EDIT", "", FIELD_STYLE, WS_EX_CLIENTEDGE,
                                w + 15 + LABEL_GAP, 160, FIELD_RIGHT - (w + 15 + LABEL_GAP), 25);
    InfoBox = CreateControl(window, "EDIT", "", INFO_STYLE, WS_EX_CLIENTEDGE, 10, 25, 575, 125);
    LogList = CreateControl(window, "LISTBOX", "", LOG_STYLE, WS_EX_CLIENTEDGE, 9, 215, 575, 125);
    SendMessageA(InfoBox, WM_SETFONT, (WPARAM)GetStockObject(ANSI_FIXED_FONT), TRUE);
}

/* ---- painting and links ------------------------------------------- */

static void Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    /* The class has no brush: the background is painted here. */
    if (paint.fErase)
        FillRect(dc, &paint.rcPaint, (HBRUSH)(COLOR_BTNFACE + 1));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < sizeof Labels / sizeof Labels[0]; i++)
        TextOutA(dc, Labels[i].X, Labels[i].Y, Labels[i].Text, (int)strlen(Labels[i].Text));
    SetTextColor(dc, LINK_COLOUR);
    for (size_t i = 0; i < sizeof Links / sizeof Links[0]; i++) {
        TextOutA(dc, Links[i].X, Links[i].Y, Links[i].Text, (int)strlen(Links[i].Text));
        TextOutA(dc, Links[i].X, Links[i].Y, Underline, (int)strlen(Underline));
    }
    EndPaint(window, &paint);
}

static void OpenLinkAt(int x, int y)
{
    for (size_t i = 0; i < sizeof Links / sizeof Links[0]; i++) {
        const RECT *a = &Links[i].Area;
        if (x >= a->left && x <= a->right && y >= a->top && y <= a->bottom) {
            WinExec(Links[i].Command, SW_HIDE);
            return;
        }
    }
}

/* ---- commands ----------------------------------------------------- */

/* A run from the window; a close confirmed during it ends the program
 * once the run is over. */
static void RunFromWindow(void)
{
    StartRun();
    if (QuitRequested)
        DestroyWindow(MainWindow);
}

static void OnCommand(HWND control)
{
    if (RunState != Idle)
        return;
    if (control == ExitButton) {
        DestroyWindow(MainWindow);
    } else if (control == BrowseButton) {
        BrowseTarget();
    } else if (control == ApplyButton) {
        GetControlText(UiTargetField, SourceRoot);
        if (SourceRoot[0])
            RunFromWindow();
    }
}

/* Alt+e, Alt+a, Alt+b: the buttons' clicks, lower case only. */
static void OnSysChar(HWND window, char c)
{
    if (RunState != Idle)
        return;
    HWND control = c == 'e' ? ExitButton : c == 'b' ? BrowseButton : c == 'a' ? ApplyButton : NULL;
    if (control)
        SendMessageA(window, WM_COMMAND, 0, (LPARAM)control);
}

static void OnClose(HWND window)
{
    if (RunState == Idle) {
        DestroyWindow(window);
        return;
    }
    /* A second close request while the question is open asks nothing
     * more. */
    static bool asking;
    if (asking)
        return;
    asking = true;
    int answer = MessageBoxA(window, "Really quit and stop ongoing process?!", "Confirm",
                             MB_YESNO | MB_ICONWARNING);
    asking = false;
    if (answer == IDYES) {
        StopRequested = true;
        QuitRequested = true;
    }
}

static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateControls(window);
        SetRunState(Idle);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_COMMAND:
        /* Notifications (the field's text changed, ...) are not clicks. */
        if (HIWORD(wParam) == 0)
            OnCommand((HWND)lParam);
        return 0;
    case WM_SYSCHAR:
        /* Never to the system menu: Alt+letter is ours. */
        OnSysChar(window, (char)wParam);
        return 0;
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_SETCURSOR:
        SetBusyCursor(RunState != Idle);
        return 0;
    case WM_LBUTTONDOWN:
        OpenLinkAt((short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/* ---- start-up and message loop ------------------------------------ */

static void ShowUsage(void)
{
    char text[MESSAGE_CAP];
    MessageText(MsgUsage, text);
    MessageBoxA(NULL, text, "Commandline usage", MB_OK);
}

static bool RegisterWindowClass(void)
{
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = Instance;
    windowClass.hIcon = LoadIconA(Instance, "PATCHICON");
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.lpszClassName = ClassName;
    return RegisterClassExA(&windowClass) != 0;
}

static HWND CreateMainWindow(void)
{
    int x = (GetSystemMetrics(SM_CXFULLSCREEN) - WINDOW_WIDTH) / 2;
    int y = (GetSystemMetrics(SM_CYFULLSCREEN) - WINDOW_HEIGHT) / 2;
    return CreateWindowExA(0, ClassName, WindowTitle, WINDOW_STYLE, x, y, WINDOW_WIDTH,
                           WINDOW_HEIGHT, NULL, NULL, Instance, NULL);
}

static int MessageLoop(void)
{
    MSG message;
    /* A run that has just ended (at start-up or from Apply) may still
     * hold the log's drawing. */
    for (;;) {
        ShowLog();
        if (GetMessageA(&message, NULL, 0, 0) <= 0)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}

int RunMainWindow(HINSTANCE instance, const char *commandLine)
{
    Instance = instance;
    InstallWindowUi();
    InitTempFolder();
    if (ParseCommandLine(commandLine) != CommandLineOk) {
        ShowUsage();
        return ExitUsage;
    }
    if (!RegisterWindowClass()) {
        MessageBoxA(NULL, "Windows class failure", "Error", MB_ICONERROR);
        return ExitStartFailed;
    }
    MainWindow = CreateMainWindow();
    /* The first load runs while the window is still hidden; it fills the
     * information box, or shows why the payload cannot be used. */
    if (!MainWindow || !LoadPatchAtStart()) {
        if (MainWindow)
            DestroyWindow(MainWindow);
        UnregisterClassA(ClassName, Instance);
        return ExitStartFailed;
    }
    ShowWindow(MainWindow, SW_SHOWNORMAL);
    UpdateWindow(MainWindow);

    SearchForTarget = true;
    RunFromWindow();
    SearchForTarget = false;
    ClosePatchFile();
    if (IsWindow(MainWindow))
        SetRunState(Idle);
    return MessageLoop();
}
