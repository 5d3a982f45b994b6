/*
 * PlatFaults.h -- a seam for tests: make a chosen create, rename or
 * delete of the platform layer fail, to reach the rollback paths a
 * real disk reaches only by bad luck (a rename refused half-way through
 * replacing a file, a work file that will not go away).
 *
 * Test programs only.  The link wraps the three platform calls
 * (-Wl,--wrap, see CMakeLists.txt), so the engines, the products and
 * the stub's size budget are untouched.  A call picked to fail returns
 * failure without touching the file system, its cause noted as access
 * denied (PlatLastFailure).
 */
#ifndef PLAT_FAULTS_H
#define PLAT_FAULTS_H

enum PlatFaultCall { FaultCreate, FaultRename, FaultDelete };

/* From now on, the calls of kind 'call' whose path ends with 'tail'
 * ("" for any; for a rename, the path moved) are counted from 1; calls
 * first .. first + count - 1 of them fail.  Several may be armed. */
void FailPlatCalls(PlatFaultCall call, const char *tail, int first, int count = 1);

/* Disarm everything; every test that arms calls it at its end. */
void ClearPlatFaults(void);

/* How many calls were made to fail since the last ClearPlatFaults. */
int PlatFaultsMade(void);

#endif
