/*
 * ConsoleUi.cpp -- sfxtool's implementation of the engine's user
 * interface (SfxUi.h): the member list box in memory (MemberList, shared
 * with the tests), message boxes on stderr as "[caption] text", the
 * overwrite question on the terminal.  Texts reach the terminal by the
 * rule of Big5Console.
 */
#include "ConsoleUi.h"

#include <stdio.h>
#include <string.h>

#include "SFXgbls.h"
#include "SfxUi.h"
#include "platform.h"

std::vector<ListedMember> &ConsoleList = MemberList;
bool ConsoleInteractive = false;
std::string ConsolePassword;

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
