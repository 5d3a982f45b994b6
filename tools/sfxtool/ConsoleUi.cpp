/*
 * ConsoleUi.cpp -- sfxtool's implementation of the engine's user
 * interface (SfxUi.h): the member list box in memory, message boxes on
 * stderr as "[caption] text", the overwrite question on the terminal.
 */
#include "ConsoleUi.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "SFXgbls.h"
#include "SfxUi.h"
#include "platform.h"

#ifndef _WIN32
#include <iconv.h>
#endif

std::vector<ConsoleMember> ConsoleList;
bool ConsoleInteractive = false;
std::string ConsolePassword;

#ifndef _WIN32
static std::string Convert(const char *from, const char *to, const std::string &text, bool lenient, bool *ok)
{
    iconv_t cd = iconv_open(to, from);
    std::string out;
    if (ok)
        *ok = cd != (iconv_t)-1;
    if (cd == (iconv_t)-1)
        return text;
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char buf[1024];
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, (size_t)(o - buf));
        if (r == (size_t)-1 && errno != E2BIG) {
            if (!lenient) {
                if (ok)
                    *ok = false;
                break;
            }
            out.push_back(*in);   /* not Big5: pass the byte as it is */
            in++, inLeft--;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}
#endif

std::string ForTerminal(const std::string &text)
{
#ifdef _WIN32
    return text;
#else
    return Convert("CP950", "UTF-8", text, true, nullptr);
#endif
}

bool FromTerminal(const std::string &text, std::string &out)
{
#ifdef _WIN32
    out = text;
    return true;
#else
    bool ok = false;
    out = Convert("UTF-8", "CP950", text, false, &ok);
    return ok;
#endif
}

/* ---- member list box ---------------------------------------------- */

void UiListReset(SfxWindow, int) { ConsoleList.clear(); }

void UiListAdd(SfxWindow, int, const char *name) { ConsoleList.push_back({name, false}); }

/* Case-insensitive for single-byte letters; double-byte characters are
 * compared as they are (their trail bytes may look like letters). */
static bool SameIgnoringCase(const char *a, const char *b)
{
    while (*a && *b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (PlatIsLeadByte(x)) {
            if (x != y || a[1] != b[1])
                return false;
            if (!a[1])
                return true;    /* both end on the same lone lead byte */
            a += 2, b += 2;
            continue;
        }
        if (x >= 'a' && x <= 'z')
            x = (unsigned char)(x - 32);
        if (y >= 'a' && y <= 'z')
            y = (unsigned char)(y - 32);
        if (x != y)
            return false;
        a++, b++;
    }
    return *a == *b;
}

int UiListFindExact(SfxWindow, int, int after, const char *name)
{
    int n = (int)ConsoleList.size();
    if (after < -1 || after >= n)
        after = -1;
    for (int k = 1; k <= n; k++) {
        int i = (after + k) % n;
        if (SameIgnoringCase(ConsoleList[(size_t)i].name.c_str(), name))
            return i;
    }
    return -1;
}

bool UiListGetSel(SfxWindow, int, int index)
{
    return index >= 0 && index < (int)ConsoleList.size() && ConsoleList[(size_t)index].selected;
}

void UiListSetSel(SfxWindow, int, int index, bool selected)
{
    if (index >= 0 && index < (int)ConsoleList.size())
        ConsoleList[(size_t)index].selected = selected;
}

int UiListSelCount(SfxWindow, int)
{
    int n = 0;
    for (const ConsoleMember &m : ConsoleList)
        n += m.selected;
    return n;
}

int UiListCount(SfxWindow, int) { return (int)ConsoleList.size(); }

/* ---- boxes and questions ------------------------------------------ */

static std::string AskLine(const std::string &prompt)
{
    fprintf(stderr, "%s", ForTerminal(prompt).c_str());
    fflush(stderr);
    char line[512];
    if (!fgets(line, sizeof line, stdin))
        return std::string();
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

int UiMessageBox(const char *text, const char *caption, unsigned style)
{
    fprintf(stderr, "[%s] %s\n", ForTerminal(caption).c_str(), ForTerminal(text).c_str());
    fflush(stderr);
    unsigned buttons = style & 0x0F;
    if (buttons == SFX_MB_OKCANCEL || buttons == SFX_MB_YESNO) {
        bool yes = true;
        if (ConsoleInteractive) {
            std::string a = AskLine(buttons == SFX_MB_YESNO ? "(y/n) " : "(o = OK / c = Cancel) ");
            yes = !a.empty() && (a[0] == 'y' || a[0] == 'Y' || a[0] == 'o' || a[0] == 'O');
        }
        if (buttons == SFX_MB_YESNO)
            return yes ? SFX_IDYES : SFX_IDNO;
        return yes ? SFX_IDOK : SFX_IDCANCEL;
    }
    return SFX_IDOK;
}

void UiAskPassword(void)
{
    size_t n = ConsolePassword.size();
    if (n > PASSWORD_BUF - 1)
        n = PASSWORD_BUF - 1;
    memcpy(PasswordText, ConsolePassword.data(), n);
    PasswordText[n] = 0;
    PasswordLength = (int)n;
}

void UiAskOverwrite(void)
{
    /* The "FileExist" dialog: yes / no, each with "do not ask again". */
    OverwriteAnswer = false;
    if (!ConsoleInteractive) {
        fprintf(stderr, "%s... exists: not overwritten\n", ForTerminal(ExistingFileName).c_str());
        return;
    }
    fprintf(stderr, "%s... exists. Overwrite? [y]es [n]o [a]lways [s]kip all: ",
            ForTerminal(ExistingFileName).c_str());
    std::string a = AskLine("");
    char c = a.empty() ? 'n' : a[0];
    if (c == 'a' || c == 'A') {
        OverwriteMode = Overwrite;
        OverwriteAnswer = true;
    } else if (c == 's' || c == 'S') {
        OverwriteMode = Skip;
    } else {
        OverwriteAnswer = c == 'y' || c == 'Y';
    }
}

void UiPumpMessage(void) {}
