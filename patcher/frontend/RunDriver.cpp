/*
 * RunDriver.cpp -- one patch run: load, settle the target, check pass,
 * apply pass, report.
 *
 * The window starts a run at start-up and on every Apply; patchtool
 * starts one per "apply", and a check-only run per "check".  Every failure is a PatchError carrying its
 * final text; StartRun catches it, writes it to the log, shows it in a
 * box and leaves the window ready for another attempt.  Whatever the
 * outcome, the run ends with the patch file closed and no buffered copy
 * left in the temporary folder.
 */
#include <stdio.h>
#include <string.h>

#include "Messages.h"
#include "RunDriver.h"

int RunState = Idle;
bool SearchForTarget;
bool QuitRequested;
bool StopRequested;

void InitTempFolder(void)
{
    char folder[TEXT_CAP];
    uint32_t n = PlatTempFolder(folder, PLAT_MAX_PATH);
    if (n == 0 || n >= PLAT_MAX_PATH)
        folder[0] = 0;
    snprintf(TempFolder, TEXT_CAP, "%s", folder);
    EnsureSeparator(TempFolder);
}

bool LoadPatchAtStart(void)
{
    try {
        LoadPatch();
        return true;
    } catch (const PatchError &error) {
        ShowBox(error.Text, "Patch Error");
    } catch (...) {
        ShowBox("Error", "Patch Error");
    }
    return false;
}

void SetRunState(int state)
{
    /* Setting the caption pumps messages, which may dispatch a click
     * that waited for the run: the state turns Idle only after that
     * pump, so such a click is ignored instead of starting a run inside
     * the one that is ending (with the ending run's search flag). */
    if (state == Busy)
        RunState = Busy;
    SetControlText(UiExitButton, "結束");
    RunState = state;
    if (state == Idle) {
        char field[TEXT_CAP];
        GetControlText(UiTargetField, field);
        EnableControl(UiExitButton, true);
        EnableControl(UiApplyButton, field[0] != 0);
        SetBusyCursor(false);
    } else {
        EnableControl(UiExitButton, false);
        EnableControl(UiApplyButton, false);
        SetBusyCursor(true);
    }
}

void OpenRun(bool registryLocation)
{
    InitTempFolder();
    LoadPatch();
    if (registryLocation)
        LookUpRegistryTarget();
    PrepareTarget();
    LogMessage(MsgCheckingTarget);
}

void RunPatch(void)
{
    OpenRun(true);

    if (SearchForTarget &&
        (strcmp(SourceRoot, ".") == 0 || !ProcessRecords(true, true))) {
        char remembered[TEXT_CAP];
        memcpy(remembered, SourceRoot, sizeof remembered);
        EnsureSeparator(SourceRoot);
        char folder[TEXT_CAP];
        memcpy(folder, SourceRoot, sizeof folder);
        if (!SearchTarget(folder)) {
            memcpy(SourceRoot, remembered, sizeof remembered);
            RaiseMessage(MsgNoTargetFound);
        }
    }

    SetControlText(UiTargetField, SourceRoot);

    if (!SearchForTarget && !ProcessRecords(true, false))
        RaiseMessage(MsgDoesNotFit);

    LogMessage(MsgTestsOk);
    /* The apply pass only fails to produce a file when the user's files
     * changed after the check; then the patch was not applied and the
     * run must not report success. */
    if (!ProcessRecords(false, false))
        RaiseMessage(MsgDoesNotFit);
    LogMessage(MsgApplied);
    FinishRun();
}

void BeginRun(void)
{
    if (SourceRoot[0] == 0)
        snprintf(SourceRoot, TEXT_CAP, ".\\");
    ResetLog();
    memcpy(TargetRoot, SourceRoot, sizeof TargetRoot);
}

void FinishRun(void)
{
    ClosePatchFile();
    ReleaseEngineFiles();
}

bool CheckRun(void)
{
    BeginRun();
    /* The folder named is the one asked about: no registry lookup. */
    OpenRun(false);
    bool fits = ProcessRecords(true, false);
    if (!fits)
        LogMessage(MsgDoesNotFit);
    FinishRun();
    return fits;
}

int StartRun(char *errorText)
{
    if (errorText)
        errorText[0] = 0;
    SetRunState(Busy);
    BeginRun();

    int outcome = RunApplied;
    try {
        RunPatch();
        HideControl(UiApplyButton);
        EnableControl(UiBrowseButton, false);
        EnableControl(UiTargetField, false);
    } catch (const PatchError &error) {
        outcome = (LastRaisedMessage == MsgNoTargetFound ||
                   LastRaisedMessage == MsgDoesNotFit) ? RunRefused
                                                                       : RunFailed;
        if (errorText)
            snprintf(errorText, MESSAGE_CAP, "%s", error.Text);
        ShowError(error.Text);
    } catch (...) {
        outcome = RunFailed;
        if (errorText)
            snprintf(errorText, MESSAGE_CAP, "Error");
        ShowError("Error");
    }
    /* A failed run must not leave its buffered copy or the open patch
     * file behind until the next load. */
    FinishRun();
    SetRunState(Idle);
    return outcome;
}
