/*
 * MakeArguments.h -- the patch maker's options on a command line, shared
 * by every command that makes a patch ("patchtool make", "updatekit
 * build"): each command walks its own arguments and hands each one to
 * TakeMakeArgument first, so the maker's options read the same wherever
 * they are given.
 */
#ifndef MAKE_ARGUMENTS_H
#define MAKE_ARGUMENTS_H

#include <string>

#include "PatchMaker.h"

/* What the options gathered; Options is complete after
 * FinishMakeArguments. */
struct MakeArguments {
    MakeOptions Options;
    const char *InfoPath = nullptr;
    bool HaveNew = false;
    bool Quiet = false;
};

enum MakeArgumentResult {
    MakeArgumentOther,      /* not a maker option: the command's own */
    MakeArgumentTaken,      /* consumed, with its values */
    MakeArgumentBadUsage,   /* a maker option written wrongly (*error) */
    MakeArgumentUnusable    /* well written, but code page 950 cannot hold it */
};

/* The maker's options, for a command's usage text. */
extern const char MakeOptionsHelp[];

/* Look at argv[*i]; when it is a maker option, store it and move *i to
 * its last value. */
MakeArgumentResult TakeMakeArgument(int argc, char **argv, int *i, MakeArguments *args,
                                    std::string *error);

/* After the last argument: --old and --new present, the information
 * file read.  False with *error; *usage tells a usage fault (missing
 * options) from an input that cannot be used. */
bool FinishMakeArguments(MakeArguments *args, std::string *error, bool *usage);

/* Progress lines and percentages on stderr, or nothing when quiet. */
MakeProgress ConsoleMakeProgress(bool quiet);

#endif
