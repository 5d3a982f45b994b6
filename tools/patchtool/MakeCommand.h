/*
 * MakeCommand.h -- "patchtool make", the patch maker's command line.
 */
#ifndef MAKE_COMMAND_H
#define MAKE_COMMAND_H

/* argv: the arguments after "make".  Returns the exit code. */
int RunMake(int argc, char **argv);

#endif
