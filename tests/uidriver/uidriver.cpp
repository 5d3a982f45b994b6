/*
 * uidriver.cpp -- drives our Win32 GUI programs from a test, inside the
 * same Wine prefix (or on Windows).
 *
 * A console program that reads a scenario, one command per line, from a
 * file (or standard input) and prints one result line per command on
 * standard output.  It starts the program under test, waits for its
 * windows and message boxes, reads controls with the very messages the
 * programs use (WM_GETTEXT, LB_GETTEXT, BM_GETCHECK, ...), clicks,
 * types, answers boxes and reports the exit code.  A test runner writes
 * the scenario, then compares the printed lines.  tests/uidriver/README.md
 * lists the commands and what each prints.
 *
 * Texts: the programs are ANSI (code page 950) programs.  The scenario is
 * UTF-8; arguments are converted to code page 950 before they reach the
 * program, and everything read from a control is converted back to UTF-8,
 * so a test compares with the message table as written in the sources.
 * Control characters in a text are printed as <CR>, <LF> or <xx> (hex),
 * so one result stays on one line.
 *
 * Every wait is bounded (command "timeout").  A wait that runs out, or a
 * command that cannot be carried out, prints "FAIL: ..." and ends the
 * scenario: what follows would only fail in its turn, each after its own
 * timeout.  A program still running when the scenario ends is terminated
 * (printed as "terminated"), so a stuck program never hangs the test.
 * Exit code: 0 when every command succeeded, 1 after a FAIL, 2 on bad
 * usage.
 */
#include <windows.h>
#include <tlhelp32.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LINE_CAP 8192
#define TEXT_CAP 65536
#define MAX_ARGS 8
/* Code page of the programs under test. */
#define PROGRAM_CODE_PAGE 950
/* Polling step of every wait, unless a scenario sets another ("poll"). */
#define POLL_MS 20
/* Message boxes keep their text in a static control with this ID. */
#define MSGBOX_TEXT_ID 0xFFFF

/* ---- state of a scenario ------------------------------------------ */

static DWORD TimeoutMs = 10000;
static DWORD PollMs = POLL_MS;
static PROCESS_INFORMATION Process;     /* the started program */
static bool Started;
static HWND Current;                    /* window set by "window" */
static HWND Box;                        /* box set by "box" */
static HANDLE HeldFile = INVALID_HANDLE_VALUE;
static int LineNumber;

/* ---- output ------------------------------------------------------- */

static void Print(const char *utf8)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)strlen(utf8), &written, NULL);
}

static void Printf(const char *format, ...)
{
    char line[LINE_CAP];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Print(line);
}

/* Bytes of one code page into another, through UTF-16.  The result is
 * always terminated; a text that does not fit is cut. */
static void Convert(UINT from, const char *in, int inLength, UINT to, char *out, int cap)
{
    static WCHAR wide[TEXT_CAP];
    int n = MultiByteToWideChar(from, 0, in, inLength, wide, TEXT_CAP - 1);
    n = WideCharToMultiByte(to, 0, wide, n, out, cap - 1, NULL, NULL);
    out[n > 0 ? n : 0] = 0;
}

/* A program text (code page 950) as one printable UTF-8 line. */
static void PrintProgramText(const char *ansi)
{
    static char utf8[TEXT_CAP * 3];
    Convert(PROGRAM_CODE_PAGE, ansi, (int)strlen(ansi), CP_UTF8, utf8, sizeof utf8);
    static char shown[TEXT_CAP * 4];
    size_t len = 0;
    for (const unsigned char *p = (const unsigned char *)utf8; *p && len + 5 < sizeof shown; p++) {
        if (*p == '\r')
            len += sprintf(shown + len, "<CR>");
        else if (*p == '\n')
            len += sprintf(shown + len, "<LF>");
        else if (*p < 0x20 || *p == 0x7F)
            len += sprintf(shown + len, "<%02x>", *p);
        else
            shown[len++] = (char)*p;
    }
    shown[len] = 0;
    Print(shown);
}

/* ---- failures ----------------------------------------------------- */

static bool Failed;

/* Print the failure and mark the scenario as failed; returns false so
 * that a command can "return Fail(...)". */
static bool Fail(const char *format, ...)
{
    char line[LINE_CAP];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Printf("FAIL: line %d: %s\n", LineNumber, line);
    Failed = true;
    return false;
}

/* ---- reading a scenario line -------------------------------------- */

/* Splits a line into blank-separated arguments; "..." keeps blanks (the
 * quotes are dropped).  rest[i] points at the raw text from argument i
 * on, for commands whose last argument is "the rest of the line". */
static int SplitLine(char *line, char *args[MAX_ARGS], const char *rest[MAX_ARGS])
{
    static char copy[LINE_CAP];
    static char raw[LINE_CAP];
    snprintf(raw, sizeof raw, "%s", line);
    char *out = copy;
    int count = 0;
    char *p = line;
    while (count < MAX_ARGS) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0)
            break;
        rest[count] = raw + (p - line);
        args[count++] = out;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                *out++ = *p;
            p++;
        }
        *out++ = 0;
    }
    return count;
}

/* A scenario argument (UTF-8) in the programs' code page. */
static void ToProgram(const char *utf8, char *out, int cap)
{
    Convert(CP_UTF8, utf8, (int)strlen(utf8), PROGRAM_CODE_PAGE, out, cap);
}

/* ---- finding windows ---------------------------------------------- */

/* Matches "*" (anything), "PREFIX*" (a prefix) or an exact text; the
 * pattern is already in the programs' code page. */
static bool Matches(const char *pattern, const char *text)
{
    size_t n = strlen(pattern);
    if (n == 1 && pattern[0] == '*')
        return true;
    if (n > 0 && pattern[n - 1] == '*')
        return strncmp(pattern, text, n - 1) == 0;
    return strcmp(pattern, text) == 0;
}

struct WindowQuery {
    const char *Class;      /* code page 950 patterns */
    const char *Title;
    HWND Found;
};

static BOOL CALLBACK VisitTopWindow(HWND window, LPARAM data)
{
    WindowQuery *query = (WindowQuery *)data;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != Process.dwProcessId || !IsWindowVisible(window))
        return TRUE;
    char className[256], title[LINE_CAP];
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (Matches(query->Class, className) && Matches(query->Title, title)) {
        query->Found = window;
        return FALSE;
    }
    return TRUE;
}

/* A visible top-level window of the started program, or NULL. */
static HWND FindTopWindow(const char *classUtf8, const char *titleUtf8)
{
    char className[256], title[LINE_CAP];
    ToProgram(classUtf8, className, sizeof className);
    ToProgram(titleUtf8, title, sizeof title);
    WindowQuery query = { className, title, NULL };
    EnumWindows(VisitTopWindow, (LPARAM)&query);
    return query.Found;
}

static HWND WaitTopWindow(const char *classUtf8, const char *titleUtf8)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND found = FindTopWindow(classUtf8, titleUtf8);
        if (found || GetTickCount() - start > TimeoutMs)
            return found;
        Sleep(PollMs);
    }
}

/* Control selectors: a number (decimal or 0x hex) is a control ID;
 * "#N" the N-th child in creation order; "CLASS#N" the N-th child of
 * that class (case ignored).  Children are the window's direct
 * children, in the order GetWindow lists them. */
static HWND FindControl(HWND parent, const char *selector)
{
    if (!parent)
        return NULL;
    const char *hash = strrchr(selector, '#');
    if (!hash) {
        char *end;
        long id = strtol(selector, &end, 0);
        if (*end != 0)
            return NULL;
        return GetDlgItem(parent, (int)id);
    }
    int wanted = atoi(hash + 1);
    size_t classLength = (size_t)(hash - selector);
    int seen = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[256];
        GetClassNameA(child, className, sizeof className);
        if (classLength > 0 &&
            (strlen(className) != classLength || _strnicmp(className, selector, classLength) != 0))
            continue;
        if (++seen == wanted)
            return child;
    }
    return NULL;
}

static HWND Control(const char *selector)
{
    HWND control = FindControl(Current, selector);
    if (!control)
        Fail("no control %s", selector);
    return control;
}

/* ---- reading controls --------------------------------------------- */

static void ControlText(HWND control, char *out, int cap)
{
    out[0] = 0;
    /* SendMessageTimeout: a program stuck in a long operation must not
     * stop the driver from reporting. */
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXT, (WPARAM)cap, (LPARAM)out,
                             SMTO_ABORTIFHUNG, TimeoutMs, &n))
        out[0] = 0;
    out[cap - 1] = 0;
}

static LRESULT Ask(HWND control, UINT message, WPARAM w, LPARAM l)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(control, message, w, l, SMTO_ABORTIFHUNG, TimeoutMs, &result))
        return -1;
    return (LRESULT)result;
}

static int ListCount(HWND list)
{
    return (int)Ask(list, LB_GETCOUNT, 0, 0);
}

/* One line of a list box, in the programs' code page.  Read with the
 * wide message: Wine does not convert LB_GETTEXT between processes for
 * an ANSI caller (it hands over the list's UTF-16 as it is), and the
 * wide text converts to the same code page 950 bytes the program put in. */
static bool ListLine(HWND list, int index, char *out, int cap)
{
    static WCHAR wide[TEXT_CAP];
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, (WPARAM)index, 0, SMTO_ABORTIFHUNG,
                             TimeoutMs, &n) || (LRESULT)n < 0 || n >= TEXT_CAP)
        return false;
    if (!SendMessageTimeoutW(list, LB_GETTEXT, (WPARAM)index, (LPARAM)wide, SMTO_ABORTIFHUNG,
                             TimeoutMs, &n) || (LRESULT)n < 0)
        return false;
    int length = WideCharToMultiByte(PROGRAM_CODE_PAGE, 0, wide, (int)n, out, cap - 1, NULL, NULL);
    out[length > 0 ? length : 0] = 0;
    return true;
}

/* The value of one property of a control, as printed by "get" and
 * compared by "wait"; false for an unknown property. */
static bool Property(HWND control, const char *name, char *out, int cap)
{
    static char text[TEXT_CAP];
    if (strcmp(name, "text") == 0) {
        ControlText(control, out, cap);
    } else if (strcmp(name, "visible") == 0) {
        snprintf(out, cap, "%d", IsWindowVisible(control) ? 1 : 0);
    } else if (strcmp(name, "enabled") == 0) {
        snprintf(out, cap, "%d", IsWindowEnabled(control) ? 1 : 0);
    } else if (strcmp(name, "count") == 0) {
        snprintf(out, cap, "%d", ListCount(control));
    } else if (strcmp(name, "last") == 0) {
        int count = ListCount(control);
        out[0] = 0;
        if (count > 0 && ListLine(control, count - 1, text, sizeof text))
            snprintf(out, cap, "%s", text);
    } else if (strcmp(name, "check") == 0) {
        snprintf(out, cap, "%d", (int)Ask(control, BM_GETCHECK, 0, 0));
    } else if (strcmp(name, "class") == 0) {
        GetClassNameA(control, out, cap);
    } else {
        return false;
    }
    return true;
}

/* ---- commands ----------------------------------------------------- */

/* start DIR CMDLINE... : the rest of the line is the command line as the
 * program receives it; DIR "-" keeps the driver's folder. */
static bool CmdStart(int argc, char **args, const char **rest)
{
    if (argc < 3)
        return Fail("usage: start DIR CMDLINE");
    static char commandLine[LINE_CAP], folder[LINE_CAP];
    ToProgram(rest[2], commandLine, sizeof commandLine);
    ToProgram(args[1], folder, sizeof folder);
    /* A scenario may start one program after another. */
    if (Started) {
        CloseHandle(Process.hProcess);
        CloseHandle(Process.hThread);
        Started = false;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL,
                        strcmp(args[1], "-") == 0 ? NULL : folder, &startup, &Process))
        return Fail("cannot start (error %lu)", GetLastError());
    Started = true;
    Current = Box = NULL;
    /* No WaitForInputIdle: a program that works before its message loop
     * (lodram's first run) would hold the driver until the work is done,
     * hiding every state in between.  The waits below poll instead. */
    Print("started\n");
    return true;
}

/* The ID of a process that the started program created and that runs
 * the executable NAME (file name only, case ignored); 0 when there is
 * none.  The snapshot keeps a child's parent ID after the parent ended. */
static DWORD FindChildProcess(const char *name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry)) {
        const char *base = strrchr(entry.szExeFile, '\\');
        base = base ? base + 1 : entry.szExeFile;
        if (entry.th32ParentProcessID == Process.dwProcessId && _stricmp(base, name) == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

/* child NAME : waits for a program that the started one started (a
 * self-extractor running what it extracted); that program becomes the
 * started one, which later commands address ("window", "exit", ...). */
static bool CmdChild(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: child NAME");
    if (!Started)
        return Fail("nothing started");
    static char name[MAX_PATH];
    ToProgram(args[1], name, sizeof name);
    DWORD start = GetTickCount(), pid;
    while ((pid = FindChildProcess(name)) == 0) {
        if (GetTickCount() - start > TimeoutMs)
            return Fail("no child %s", args[1]);
        Sleep(PollMs);
    }
    HANDLE child = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                               FALSE, pid);
    if (!child)
        return Fail("cannot open the child (error %lu)", GetLastError());
    /* The parent is left to itself: it was started first and usually
     * has ended already ("exit" before "child" reads its exit code). */
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
    Process.hProcess = child;
    Process.hThread = NULL;
    Process.dwProcessId = pid;
    Current = Box = NULL;
    Printf("child %s\n", args[1]);
    return true;
}

/* window CLASS TITLE : wait for a visible top-level window; it becomes
 * the window that control commands address. */
static bool CmdWindow(int argc, char **args)
{
    if (argc < 3)
        return Fail("usage: window CLASS TITLE");
    Current = WaitTopWindow(args[1], args[2]);
    if (!Current)
        return Fail("no window %s \"%s\"", args[1], args[2]);
    char className[256], title[LINE_CAP];
    GetClassNameA(Current, className, sizeof className);
    GetWindowTextA(Current, title, sizeof title);
    Printf("window %s \"", className);
    PrintProgramText(title);
    Print("\"\n");
    return true;
}

/* nowindow CLASS TITLE : no such visible window right now. */
static bool CmdNoWindow(int argc, char **args)
{
    if (argc < 3)
        return Fail("usage: nowindow CLASS TITLE");
    if (FindTopWindow(args[1], args[2]))
        return Fail("window %s \"%s\" is there", args[1], args[2]);
    Print("nowindow\n");
    return true;
}

struct ButtonName {
    int Id;
    const char *Name;
};
static const ButtonName ButtonNames[] = {
    { IDOK, "OK" }, { IDCANCEL, "CANCEL" }, { IDABORT, "ABORT" }, { IDRETRY, "RETRY" },
    { IDIGNORE, "IGNORE" }, { IDYES, "YES" }, { IDNO, "NO" },
};

static const char *ButtonName(int id)
{
    for (size_t i = 0; i < sizeof ButtonNames / sizeof ButtonNames[0]; i++)
        if (ButtonNames[i].Id == id)
            return ButtonNames[i].Name;
    return NULL;
}

static int ButtonId(const char *name)
{
    for (size_t i = 0; i < sizeof ButtonNames / sizeof ButtonNames[0]; i++)
        if (_stricmp(ButtonNames[i].Name, name) == 0)
            return ButtonNames[i].Id;
    char *end;
    long id = strtol(name, &end, 0);
    return *end == 0 ? (int)id : -1;
}

/* box CAPTION : wait for a message box (or any dialog) with that caption;
 * prints its text and its buttons. */
static bool CmdBox(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: box CAPTION");
    Box = WaitTopWindow("#32770", args[1]);
    if (!Box)
        return Fail("no box \"%s\"", args[1]);
    static char text[TEXT_CAP];
    HWND label = GetDlgItem(Box, MSGBOX_TEXT_ID);
    text[0] = 0;
    if (label)
        ControlText(label, text, sizeof text);
    Print("box \"");
    PrintProgramText(text);
    Print("\"");
    for (HWND child = GetWindow(Box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64];
        GetClassNameA(child, className, sizeof className);
        const char *name = ButtonName(GetDlgCtrlID(child));
        if (_stricmp(className, "Button") == 0 && IsWindowVisible(child) && name)
            Printf(" %s", name);
    }
    Print("\n");
    return true;
}

/* answer BUTTON : press a button of the box found last (OK, CANCEL, YES,
 * NO, ... or an ID) and wait until the box is gone. */
static bool CmdAnswer(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: answer BUTTON");
    if (!Box || !IsWindow(Box))
        return Fail("no box to answer");
    int id = ButtonId(args[1]);
    HWND button = GetDlgItem(Box, id);
    if (id < 0 || !button)
        return Fail("the box has no button %s", args[1]);
    /* Posted, not sent: the answer may start work that opens the next
     * box, which the driver must be free to read. */
    PostMessageA(Box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    DWORD start = GetTickCount();
    while (IsWindow(Box) && IsWindowVisible(Box)) {
        if (GetTickCount() - start > TimeoutMs)
            return Fail("the box stays after %s", args[1]);
        Sleep(PollMs);
    }
    Box = NULL;
    Printf("answered %s\n", args[1]);
    return true;
}

/* nobox CAPTION : no such box right now. */
static bool CmdNoBox(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: nobox CAPTION");
    if (FindTopWindow("#32770", args[1]))
        return Fail("box \"%s\" is there", args[1]);
    Print("nobox\n");
    return true;
}

/* get SEL PROPERTY : prints "SEL PROPERTY = value". */
static bool CmdGet(int argc, char **args)
{
    if (argc < 3)
        return Fail("usage: get SEL PROPERTY");
    HWND control = Control(args[1]);
    if (!control)
        return false;
    static char value[TEXT_CAP];
    if (!Property(control, args[2], value, sizeof value))
        return Fail("unknown property %s", args[2]);
    Printf("%s %s = ", args[1], args[2]);
    PrintProgramText(value);
    Print("\n");
    return true;
}

/* wait SEL PROPERTY VALUE : until the property has the value (a "PREFIX*"
 * value matches a prefix). */
static bool CmdWait(int argc, char **args)
{
    if (argc < 4)
        return Fail("usage: wait SEL PROPERTY VALUE");
    static char wanted[TEXT_CAP], value[TEXT_CAP];
    ToProgram(args[3], wanted, sizeof wanted);
    DWORD start = GetTickCount();
    for (;;) {
        HWND control = FindControl(Current, args[1]);
        if (control && !Property(control, args[2], value, sizeof value))
            return Fail("unknown property %s", args[2]);
        if (control && Matches(wanted, value))
            break;
        if (GetTickCount() - start > TimeoutMs) {
            Fail("%s %s stays other than wanted", args[1], args[2]);
            Print("  value: ");
            PrintProgramText(control ? value : "(no control)");
            Print("\n");
            return false;
        }
        Sleep(PollMs);
    }
    Printf("%s %s = ", args[1], args[2]);
    PrintProgramText(value);
    Print("\n");
    return true;
}

/* lines SEL : every line of a list box, "line N: text". */
static bool CmdLines(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: lines SEL");
    HWND list = Control(args[1]);
    if (!list)
        return false;
    int count = ListCount(list);
    static char text[TEXT_CAP];
    for (int i = 0; i < count; i++) {
        if (!ListLine(list, i, text, sizeof text))
            return Fail("cannot read line %d", i);
        Printf("line %d: ", i);
        PrintProgramText(text);
        Print("\n");
    }
    Printf("lines %d\n", count);
    return true;
}

/* selected SEL : indices of the selected lines of a list box. */
static bool CmdSelected(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: selected SEL");
    HWND list = Control(args[1]);
    if (!list)
        return false;
    int count = ListCount(list);
    Print("selected");
    for (int i = 0; i < count; i++)
        if (Ask(list, LB_GETSEL, (WPARAM)i, 0) > 0)
            Printf(" %d", i);
    Print("\n");
    return true;
}

/* select SEL INDEX 0|1 : (de)select a line; a single-selection list
 * takes LB_SETCURSEL (1) or no selection (0). */
static bool CmdSelect(int argc, char **args)
{
    if (argc < 4)
        return Fail("usage: select SEL INDEX 0|1");
    HWND list = Control(args[1]);
    if (!list)
        return false;
    int index = atoi(args[2]);
    bool on = atoi(args[3]) != 0;
    LONG style = GetWindowLongA(list, GWL_STYLE);
    LRESULT result;
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
        result = Ask(list, LB_SETSEL, on, index);
    else
        result = Ask(list, LB_SETCURSEL, on ? index : -1, 0);
    if (result == LB_ERR && on)
        return Fail("cannot select line %d", index);
    Printf("select %s %d %d\n", args[1], index, on ? 1 : 0);
    return true;
}

/* rect SEL : class, styles and rectangle (in the parent's client
 * coordinates) of a control; "rect window" gives the current window's
 * own rectangle on the screen. */
static bool CmdRect(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: rect SEL");
    HWND control = strcmp(args[1], "window") == 0 ? Current : Control(args[1]);
    if (!control)
        return false;
    RECT r;
    GetWindowRect(control, &r);
    if (control != Current)
        MapWindowPoints(HWND_DESKTOP, GetParent(control), (POINT *)&r, 2);
    char className[256];
    GetClassNameA(control, className, sizeof className);
    Printf("rect %s class=%s style=0x%08lx exstyle=0x%08lx x=%ld y=%ld w=%ld h=%ld\n",
           args[1], className, (unsigned long)GetWindowLongA(control, GWL_STYLE),
           (unsigned long)GetWindowLongA(control, GWL_EXSTYLE), r.left, r.top,
           r.right - r.left, r.bottom - r.top);
    return true;
}

/* settext SEL TEXT... : WM_SETTEXT with the rest of the line. */
static bool CmdSetText(int argc, char **args, const char **rest)
{
    if (argc < 2)
        return Fail("usage: settext SEL TEXT");
    HWND control = Control(args[1]);
    if (!control)
        return false;
    static char text[LINE_CAP];
    ToProgram(argc >= 3 ? rest[2] : "", text, sizeof text);
    if (Ask(control, WM_SETTEXT, 0, (LPARAM)text) < 0)
        return Fail("WM_SETTEXT not answered");
    Printf("settext %s\n", args[1]);
    return true;
}

/* click SEL : a posted BM_CLICK, as a mouse click on the button would
 * end; posted so that the work it starts cannot block the driver. */
static bool CmdClick(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: click SEL");
    HWND button = Control(args[1]);
    if (!button)
        return false;
    PostMessageA(button, BM_CLICK, 0, 0);
    Printf("click %s\n", args[1]);
    return true;
}

/* command SEL : posts the parent a BN_CLICKED WM_COMMAND from the control. */
static bool CmdCommand(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: command SEL");
    HWND control = Control(args[1]);
    if (!control)
        return false;
    PostMessageA(GetParent(control), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), (LPARAM)control);
    Printf("command %s\n", args[1]);
    return true;
}

/* alt C : Alt held with the key of lower-case letter or digit C, to the
 * current window, as the keyboard delivers it: WM_SYSKEYDOWN with the
 * context bit, which the program's own TranslateMessage turns into
 * WM_SYSCHAR, then WM_SYSKEYUP.  Posted keys carry no Shift state, so
 * Alt+Shift+letter is "syschar" with the upper-case letter. */
static bool CmdAlt(int argc, char **args)
{
    if (argc < 2 || strlen(args[1]) != 1 || !(islower((unsigned char)args[1][0]) ||
                                               isdigit((unsigned char)args[1][0])))
        return Fail("usage: alt LOWER-CASE-LETTER-OR-DIGIT");
    if (!Current)
        return Fail("no window");
    UINT vk = (UINT)toupper((unsigned char)args[1][0]);
    UINT scan = MapVirtualKeyA(vk, 0);
    LPARAM down = 1 | ((LPARAM)scan << 16) | ((LPARAM)1 << 29);
    LPARAM up = down | ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
    PostMessageA(Current, WM_SYSKEYDOWN, vk, down);
    PostMessageA(Current, WM_SYSKEYUP, vk, up);
    Printf("alt %s\n", args[1]);
    return true;
}

/* syschar C : a WM_SYSCHAR with character C posted as it is. */
static bool CmdSysChar(int argc, char **args)
{
    if (argc < 2 || strlen(args[1]) != 1)
        return Fail("usage: syschar CHARACTER");
    if (!Current)
        return Fail("no window");
    PostMessageA(Current, WM_SYSCHAR, (WPARAM)(unsigned char)args[1][0], 1 | ((LPARAM)1 << 29));
    Printf("syschar %s\n", args[1]);
    return true;
}

/* close / sysclose : WM_CLOSE, or WM_SYSCOMMAND SC_CLOSE (the close box
 * and Alt+F4), posted to the current window. */
static bool CmdClose(int argc, char **args)
{
    (void)argc;
    if (!Current)
        return Fail("no window");
    if (strcmp(args[0], "close") == 0)
        PostMessageA(Current, WM_CLOSE, 0, 0);
    else
        PostMessageA(Current, WM_SYSCOMMAND, SC_CLOSE, 0);
    Printf("%s\n", args[0]);
    return true;
}

/* env NAME VALUE : sets a variable of the driver's environment, which
 * programs started afterwards inherit (e.g. TMP for a private temporary
 * folder). */
static bool CmdEnv(int argc, char **args)
{
    if (argc < 3)
        return Fail("usage: env NAME VALUE");
    static char value[LINE_CAP];
    ToProgram(args[2], value, sizeof value);
    if (!SetEnvironmentVariableA(args[1], value))
        return Fail("cannot set %s", args[1]);
    Printf("env %s\n", args[1]);
    return true;
}

/* metrics : the screen's full-screen client area, which programs use
 * to centre their windows. */
static bool CmdMetrics(void)
{
    Printf("metrics cxfullscreen=%d cyfullscreen=%d\n", GetSystemMetrics(SM_CXFULLSCREEN),
           GetSystemMetrics(SM_CYFULLSCREEN));
    return true;
}

/* exit : wait for the program to end; prints "exit N". */
static bool CmdExit(void)
{
    if (!Started)
        return Fail("nothing started");
    if (WaitForSingleObject(Process.hProcess, TimeoutMs) != WAIT_OBJECT_0)
        return Fail("the program is still running");
    DWORD code = 0;
    GetExitCodeProcess(Process.hProcess, &code);
    Printf("exit %lu\n", (unsigned long)code);
    return true;
}

/* A FILETIME (a time or a span) in milliseconds. */
static ULONGLONG Milliseconds(const FILETIME &t)
{
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return v.QuadPart / 10000;
}

/* times : after "exit", the program's wall time from creation to exit and
 * its processor time in user and kernel mode, in milliseconds (for
 * benchmarks: the same measure for every program, the driver's own
 * start-up left out). */
static bool CmdTimes(void)
{
    FILETIME created, exited, kernel, user;
    if (!Started || WaitForSingleObject(Process.hProcess, 0) != WAIT_OBJECT_0 ||
        !GetProcessTimes(Process.hProcess, &created, &exited, &kernel, &user))
        return Fail("no ended program to time");
    Printf("times wall=%lu user=%lu kernel=%lu\n",
           (unsigned long)(Milliseconds(exited) - Milliseconds(created)),
           (unsigned long)Milliseconds(user), (unsigned long)Milliseconds(kernel));
    return true;
}

/* elapsed : milliseconds since the started program was created (for
 * benchmarks: put it after the wait for the state to be timed). */
static bool CmdElapsed(void)
{
    FILETIME created, exited, kernel, user, now;
    if (!Started || !GetProcessTimes(Process.hProcess, &created, &exited, &kernel, &user))
        return Fail("nothing started");
    GetSystemTimeAsFileTime(&now);
    Printf("elapsed %lu\n", (unsigned long)(Milliseconds(now) - Milliseconds(created)));
    return true;
}

/* running : the program has not ended (right now). */
static bool CmdRunning(void)
{
    if (!Started || WaitForSingleObject(Process.hProcess, 0) == WAIT_OBJECT_0)
        return Fail("the program has ended");
    Print("running\n");
    return true;
}

/* waitfile PATH : waits until the file exists -- a handshake with the
 * script around the driver (e.g. it takes a screenshot, then creates the
 * file). */
static bool CmdWaitFile(int argc, const char **rest)
{
    if (argc < 2)
        return Fail("usage: waitfile PATH");
    static char path[LINE_CAP];
    ToProgram(rest[1], path, sizeof path);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > TimeoutMs)
            return Fail("no file %s", rest[1]);
        Sleep(PollMs);
    }
    Print("waitfile\n");
    return true;
}

/* hold PATH : open a file for reading, sharing reading only (no writing,
 * no deleting or renaming), until "release" or the end. */
static bool CmdHold(int argc, const char **rest)
{
    if (argc < 2)
        return Fail("usage: hold PATH");
    static char path[LINE_CAP];
    ToProgram(rest[1], path, sizeof path);
    if (HeldFile != INVALID_HANDLE_VALUE)
        CloseHandle(HeldFile);
    HeldFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (HeldFile == INVALID_HANDLE_VALUE)
        return Fail("cannot open (error %lu)", GetLastError());
    Print("hold\n");
    return true;
}

static void ReleaseHeld(void)
{
    if (HeldFile != INVALID_HANDLE_VALUE)
        CloseHandle(HeldFile);
    HeldFile = INVALID_HANDLE_VALUE;
}

/* nocontrol SEL : the current window has no such control (one the
 * program destroyed or never made). */
static bool CmdNoControl(int argc, char **args)
{
    if (argc < 2)
        return Fail("usage: nocontrol SEL");
    if (!Current)
        return Fail("no window");
    if (FindControl(Current, args[1]))
        return Fail("control %s is there", args[1]);
    Printf("nocontrol %s\n", args[1]);
    return true;
}

/* shot PATH : the current window as the screen shows it, into a 24-bit
 * BMP file (for documentation; tests never compare pixels). */
static bool CmdShot(int argc, const char **rest)
{
    if (argc < 2)
        return Fail("usage: shot PATH");
    if (!Current)
        return Fail("no window");
    /* On top and painted first: the picture is what the screen shows.
     * The pause lets the X server catch up; this command is for
     * documentation only, never part of a test's timing. */
    SetForegroundWindow(Current);
    RedrawWindow(Current, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(1000);
    RECT r;
    GetWindowRect(Current, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(NULL), memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    DWORD row = ((DWORD)w * 3 + 3) & ~3u, size = row * (DWORD)h;
    BYTE *pixels = (BYTE *)malloc(size);
    bool ok = pixels && GetDIBits(memory, bitmap, 0, (UINT)h, pixels, (BITMAPINFO *)&info, DIB_RGB_COLORS) == h;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    static char path[LINE_CAP];
    ToProgram(rest[1], path, sizeof path);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + size;
    FILE *f = ok ? fopen(path, "wb") : NULL;
    ok = f && fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
         fwrite(pixels, size, 1, f) == 1;
    if (f && fclose(f) != 0)
        ok = false;
    free(pixels);
    if (!ok)
        return Fail("cannot save the window's picture");
    Print("shot\n");
    return true;
}

static bool RunCommand(char *line)
{
    char *args[MAX_ARGS];
    const char *rest[MAX_ARGS];
    int argc = SplitLine(line, args, rest);
    if (argc == 0 || args[0][0] == '#')
        return true;
    const char *c = args[0];
    if (strcmp(c, "timeout") == 0 && argc >= 2) {
        TimeoutMs = (DWORD)atol(args[1]);
        Printf("timeout %lu\n", (unsigned long)TimeoutMs);
        return true;
    }
    /* A benchmark shortens the step, so that a timed state is seen
     * within a few milliseconds instead of up to 20 ms late.  Under
     * Wine the program's state changes signal nothing another process
     * could wait on (no window events for showing, hiding or enabling
     * a control), so the driver can only look more often. */
    if (strcmp(c, "poll") == 0 && argc >= 2) {
        PollMs = (DWORD)atol(args[1]);
        Printf("poll %lu\n", (unsigned long)PollMs);
        return true;
    }
    if (strcmp(c, "echo") == 0) {
        Printf("%s\n", argc >= 2 ? rest[1] : "");
        return true;
    }
    if (strcmp(c, "start") == 0)    return CmdStart(argc, args, rest);
    if (strcmp(c, "child") == 0)    return CmdChild(argc, args);
    if (strcmp(c, "window") == 0)   return CmdWindow(argc, args);
    if (strcmp(c, "nowindow") == 0) return CmdNoWindow(argc, args);
    if (strcmp(c, "box") == 0)      return CmdBox(argc, args);
    if (strcmp(c, "answer") == 0)   return CmdAnswer(argc, args);
    if (strcmp(c, "nobox") == 0)    return CmdNoBox(argc, args);
    if (strcmp(c, "get") == 0)      return CmdGet(argc, args);
    if (strcmp(c, "wait") == 0)     return CmdWait(argc, args);
    if (strcmp(c, "lines") == 0)    return CmdLines(argc, args);
    if (strcmp(c, "selected") == 0) return CmdSelected(argc, args);
    if (strcmp(c, "select") == 0)   return CmdSelect(argc, args);
    if (strcmp(c, "rect") == 0)     return CmdRect(argc, args);
    if (strcmp(c, "settext") == 0)  return CmdSetText(argc, args, rest);
    if (strcmp(c, "click") == 0)    return CmdClick(argc, args);
    if (strcmp(c, "command") == 0)  return CmdCommand(argc, args);
    if (strcmp(c, "alt") == 0)      return CmdAlt(argc, args);
    if (strcmp(c, "syschar") == 0)  return CmdSysChar(argc, args);
    if (strcmp(c, "close") == 0 || strcmp(c, "sysclose") == 0) return CmdClose(argc, args);
    if (strcmp(c, "metrics") == 0)  return CmdMetrics();
    if (strcmp(c, "env") == 0)      return CmdEnv(argc, args);
    if (strcmp(c, "exit") == 0)     return CmdExit();
    if (strcmp(c, "running") == 0)  return CmdRunning();
    if (strcmp(c, "times") == 0)    return CmdTimes();
    if (strcmp(c, "elapsed") == 0)  return CmdElapsed();
    if (strcmp(c, "hold") == 0)     return CmdHold(argc, rest);
    if (strcmp(c, "waitfile") == 0) return CmdWaitFile(argc, rest);
    if (strcmp(c, "nocontrol") == 0) return CmdNoControl(argc, args);
    if (strcmp(c, "shot") == 0)     return CmdShot(argc, rest);
    if (strcmp(c, "release") == 0) {
        ReleaseHeld();
        Print("release\n");
        return true;
    }
    return Fail("unknown command %s", c);
}

/* Whatever the scenario left running is ended: a test never hangs. */
static void EndProgram(void)
{
    ReleaseHeld();
    if (!Started)
        return;
    if (WaitForSingleObject(Process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(Process.hProcess, 99);
        WaitForSingleObject(Process.hProcess, TimeoutMs);
        Print("terminated\n");
    }
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
}

int main(int argc, char **argv)
{
    FILE *script = stdin;
    if (argc == 2 && strcmp(argv[1], "-") != 0) {
        script = fopen(argv[1], "rb");
        if (!script) {
            fprintf(stderr, "uidriver: cannot open %s\n", argv[1]);
            return 2;
        }
    } else if (argc > 2) {
        fprintf(stderr, "usage: uidriver [SCENARIO|-]\n");
        return 2;
    }
    static char line[LINE_CAP];
    while (!Failed && fgets(line, sizeof line, script)) {
        LineNumber++;
        line[strcspn(line, "\r\n")] = 0;
        RunCommand(line);
    }
    EndProgram();
    return Failed ? 1 : 0;
}
