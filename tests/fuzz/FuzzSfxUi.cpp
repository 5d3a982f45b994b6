/*
 * FuzzSfxUi.cpp -- a silent user interface for the self-extractor's fuzz
 * targets: the shared member list in memory, boxes answered with their first
 * button, the overwrite question with Yes and the password question
 * with FuzzPassword (the seed archives' password), so that every path
 * that writes a file is reachable.
 */
#include <string.h>

#include "FuzzSfxUi.h"
#include "MemberList.h"
#include "SFXgbls.h"
#include "SfxUi.h"

const char FuzzPassword[] = "fuzz";

/* The member list box is the shared one (tools/common/MemberList), so
 * the walk meets the same name rules as in sfxtool and the tests. */
void SelectAllMembers(void)
{
    for (ListedMember &m : MemberList)
        m.selected = true;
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
