/*
 * TargetLocation.cpp -- where the installed software is.
 *
 * In order of precedence: the registry value the payload names, the
 * place the user gave, and a search of that place whose hits the user
 * confirms one by one.  The file dialog of the Browse button lives with
 * the Win32 window.
 */
#include <stdio.h>
#include <string.h>

#include "Messages.h"
#include "RunDriver.h"

/* Longest registry value taken as a path. */
#define REGISTRY_VALUE_CAP 1001

void LookUpRegistryTarget(void)
{
    if (RegistryKey[0] == 0)
        return;
    char value[REGISTRY_VALUE_CAP + 1];
    uint32_t size = 0;
    /* Reading needs read access only; asking for full access would fail
     * for every user without administrator rights. */
    if (!PlatRegRead(PlatHKLM, RegistryKey, RegistryValueName, 0, value,
                     REGISTRY_VALUE_CAP, &size))
        return;
    if (size > REGISTRY_VALUE_CAP)
        return;
    value[size] = 0;
    /* An empty value names no place; the user's target stays. */
    if (value[0] == 0)
        return;
    /* The software is installed there: old versions are read and new
     * versions written in the same place, never in whatever folder the
     * patch happened to be started from. */
    snprintf(SourceRoot, TEXT_CAP, "%s", value);
    snprintf(TargetRoot, TEXT_CAP, "%s", value);
}

void PrepareTarget(void)
{
    bool isFile = PlatPathKind(SourceRoot) == PlatIsFile;
    if (!MultiFileMode) {
        if (!isFile)
            SearchForTarget = true;
        return;
    }
    if (isFile && strcmp(SourceRoot, TargetRoot) == 0) {
        size_t cut = AfterLastSeparator(SourceRoot, false);
        if (cut == 0)
            snprintf(SourceRoot, TEXT_CAP, ".");
        else
            SourceRoot[cut] = 0;
        memcpy(TargetRoot, SourceRoot, TEXT_CAP);
    }
}

/* State of one folder listing: the callback may not let an exception
 * pass through the platform layer, so it parks it here. */
struct SearchState {
    const char *Folder;
    bool Found;
    bool Failed;
    PatchError Error;
};

static bool OfferPlace(void)
{
    return ProcessRecords(true, true) && AskYesNo(MsgAskApplyHere, "找到升級程式目標");
}

static int VisitEntry(const char *name, int isFolder, void *ctx)
{
    SearchState *state = (SearchState *)ctx;
    if (StopRequested)
        return 1;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    int n = snprintf(SourceRoot, TEXT_CAP, "%s%s", state->Folder, name);
    if (n < 0 || n >= TEXT_CAP)
        return 0;                 /* a name too long to use is no place */
    memcpy(TargetRoot, SourceRoot, TEXT_CAP);
    bool candidate = MultiFileMode ? isFolder != 0 : isFolder == 0;
    if (!candidate)
        return 0;
    try {
        if (OfferPlace()) {
            state->Found = true;
            return 1;
        }
    } catch (const PatchError &error) {
        state->Error = error;
        state->Failed = true;
        return 1;
    }
    return 0;
}

bool SearchTarget(const char *folder)
{
    char examined[TEXT_CAP];
    snprintf(examined, sizeof examined, "%s", folder);
    ShowTarget(examined);
    memcpy(SourceRoot, examined, TEXT_CAP);
    memcpy(TargetRoot, SourceRoot, TEXT_CAP);
    if (OfferPlace())
        return true;

    static SearchState state;
    state.Folder = examined;
    state.Found = false;
    state.Failed = false;
    PlatListFolder(examined, VisitEntry, &state);
    if (state.Failed)
        throw state.Error;
    return state.Found;
}
