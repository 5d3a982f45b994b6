/*
 * RunDriver.h -- one patch run, from loading the payload to the report,
 * and the target location procedures it uses.  Portable: the window
 * and patchtool drive the same procedures through their UiBackend.
 */
#ifndef RUN_DRIVER_H
#define RUN_DRIVER_H

#include "PatchEngine.h"

enum RunStateValue { Idle = 0, Busy = 1 };

extern int RunState;
extern bool SearchForTarget;
extern bool QuitRequested;
extern bool StopRequested;

/* How the last StartRun ended. */
enum RunOutcome {
    RunApplied = 0,     /* the patch was applied */
    RunRefused = 1,     /* does not fit, nothing found or declined */
    RunFailed = 2       /* any other error */
};

/* TempFolder := the system temporary folder, ending with "\". */
void InitTempFolder(void);
/* First load at start-up; false after the "Patch Error" box. */
bool LoadPatchAtStart(void);
/* Start of a run on SourceRoot (the current folder when empty): the
 * log emptied, TargetRoot the same place. */
void BeginRun(void);
/* End of every run, whatever its outcome: the patch file closed and no
 * work file left in the temporary folder. */
void FinishRun(void);
/* The opening of every run, up to the check pass: the payload loaded,
 * the target settled (first from the payload's registry location when
 * registryLocation), the first line logged. */
void OpenRun(bool registryLocation);
/* One complete run; raises PatchError on failure. */
void RunPatch(void);
/* The check pass alone on SourceRoot, from BeginRun to FinishRun; a
 * target that does not fit is logged, not raised.  Raises PatchError
 * on other failures. */
bool CheckRun(void);
/* Runs RunPatch around the window's state and reports a failure with
 * ShowError.  Returns how the run ended; *errorText (may be NULL)
 * receives the failure's text. */
int StartRun(char *errorText = 0);
void SetRunState(int state);

/* Target location. */
void LookUpRegistryTarget(void);
void PrepareTarget(void);
bool SearchTarget(const char *folder);

#endif
