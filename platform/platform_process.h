/*
 * platform_process.h -- starting another program and waiting for it,
 * for the vendor tools (updatekit runs the signing tool).  Kept out of
 * the platform library that the shipped programs link: neither of them
 * starts a program this way.
 */
#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

/* Run argv[0] (looked up the system's usual way: PATH natively, the
 * CreateProcess search on Windows) with the arguments argv[1..] (ended
 * by NULL), each handed over as one argument exactly as given: no shell
 * sees them.  It shares our standard input and error; its standard
 * output goes to our standard error too, so what it says never mixes
 * into a tool's report on standard output.  Waits for it to end.
 * Returns 1 with its exit code (128 + the signal when a signal ended
 * it), or 0 when it could not be started. */
int PlatRunProgram(const char *const *argv, int *exitCode);

#endif
