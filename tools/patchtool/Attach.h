/*
 * Attach.h -- "patchtool attach": lodram.exe + a payload = a
 * self-contained patcher.
 */
#ifndef ATTACH_H
#define ATTACH_H

/* argv: the arguments after "attach".  Returns the exit code (0 done,
 * 2 error, 64 bad usage). */
int AttachCommand(int argc, char **argv);

#endif
