/*
 * CommandLine.h -- lodram's command line: [PATCHFILE] [TARGET] and "-h".
 */
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

enum CommandLineResult {
    CommandLineOk = 0,
    CommandLineUsage = 1    /* "-h", too many arguments or no patch file */
};

/* Reads the process's complete command line (program path first):
 * sets PatchFilePath (only when the payload is not embedded),
 * SourceRoot and TargetRoot.  CommandLineUsage means the caller shows
 * the usage box and ends the program. */
int ParseCommandLine(const char *commandLine);

#endif
