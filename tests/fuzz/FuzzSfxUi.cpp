/*
 * FuzzSfxUi.cpp -- a silent user interface for the self-extractor's fuzz
 * targets: the member list in memory, boxes answered with their first
 * button, the overwrite question with Yes and the password question
 * with FuzzPassword (the seed archives' password), so that every path
 * that writes a file is reachable.
 */
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "FuzzSfxUi.h"
#include "SFXgbls.h"
#include "SfxUi.h"

const char FuzzPassword[] = "fuzz";

struct Member {
    std::string Name;
    bool Selected;
};
static std::vector<Member> Members;

void UiListReset(SfxWindow, int) { Members.clear(); }
void UiListAdd(SfxWindow, int, const char *name) { Members.push_back({name, false}); }

int UiListFindExact(SfxWindow, int, int after, const char *name)
{
    int n = (int)Members.size();
    if (after < -1 || after >= n)
        after = -1;
    for (int k = 1; k <= n; k++) {
        int i = (after + k) % n;
        if (strcasecmp(Members[(size_t)i].Name.c_str(), name) == 0)
            return i;
    }
    return -1;
}

static bool Valid(int index) { return index >= 0 && index < (int)Members.size(); }

bool UiListGetSel(SfxWindow, int, int index) { return Valid(index) && Members[(size_t)index].Selected; }
void UiListSetSel(SfxWindow, int, int index, bool selected)
{
    if (Valid(index))
        Members[(size_t)index].Selected = selected;
}
int UiListSelCount(SfxWindow, int)
{
    int n = 0;
    for (const Member &m : Members)
        n += m.Selected;
    return n;
}
int UiListCount(SfxWindow, int) { return (int)Members.size(); }

void SelectAllMembers(void)
{
    for (Member &m : Members)
        m.Selected = true;
}

int UiMessageBox(const char *, const char *, unsigned style)
{
    return (style & 0x0F) == SFX_MB_YESNO ? SFX_IDYES : SFX_IDOK;
}
void UiAskPassword(void)
{
    strcpy(PasswordText, FuzzPassword);
    PasswordLength = (int)strlen(FuzzPassword);
}
void UiAskOverwrite(void) { OverwriteAnswer = true; }
void UiPumpMessage(void) {}
