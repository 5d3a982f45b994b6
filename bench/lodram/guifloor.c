/*
 * guifloor.c -- what a program costs under Wine before it does any work,
 * for the lodram bench (built with the Win32 compiler, twice).
 *
 *     guifloor-console.exe     built with -DCONSOLE_ONLY: imports kernel32
 *                              and the C runtime, as patchtool.exe does,
 *                              and exits
 *     guifloor.exe load        imports user32 as every window program
 *                              must, asks it one question and exits
 *     guifloor.exe window      also registers a class, creates a window
 *                              with six child controls, shows and paints
 *                              it once, then exits
 *
 * Timed from process creation to exit by the UI driver.  "load" minus
 * the console program is what user32 costs before a window program's
 * first line runs (Wine starts its display driver there), a cost no
 * code of lodram's can overlap with work; "window" is the least start-up
 * a program that shows a window pays.  Nothing is read or written.
 */
#include <string.h>
#include <windows.h>

#ifdef CONSOLE_ONLY

int main(void)
{
    return GetTickCount() == 0;
}

#else

#define CHILDREN 6

static LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

/* Register, create with children, show, paint once, drain.  The window is
 * left to the process's exit: under Wine, DestroyWindow on a window with
 * edit controls takes about two seconds, which is not start-up. */
static int ShowOneWindow(void)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "GuiFloor";
    if (!RegisterClassA(&wc))
        return 1;
    HWND main = CreateWindowA("GuiFloor", "floor", WS_OVERLAPPEDWINDOW, 0, 0, 480, 360,
                              NULL, NULL, wc.hInstance, NULL);
    if (!main)
        return 1;
    static const char *const kinds[CHILDREN] = { "LISTBOX", "EDIT", "EDIT", "BUTTON", "BUTTON", "BUTTON" };
    for (int i = 0; i < CHILDREN; i++)
        if (!CreateWindowA(kinds[i], "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10 + 40 * i, 200, 30,
                           main, (HMENU)(INT_PTR)(100 + i), wc.hInstance, NULL))
            return 1;
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "window") == 0)
        return ShowOneWindow();
    return GetSystemMetrics(SM_CXSCREEN) <= 0;
}

#endif
