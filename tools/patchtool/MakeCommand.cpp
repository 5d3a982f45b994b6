/*
 * MakeCommand.cpp -- "patchtool make": the command line of the patch
 * maker (tools/patchmaker).
 *
 *   patchtool make --old DIR [--old DIR2 ...] --new DIR -o PAYLOAD [options]
 *   patchtool make --old FILE [--old FILE2 ...] --new FILE -o PAYLOAD [options]
 *
 * Reads the arguments into MakeOptions (names and texts in the stored
 * form: code page 950, "\" separators), runs the maker, and writes the
 * payload only when the maker's self-check passed.  Progress and errors
 * go to stderr.  Exit codes: 0 written, 2 the input cannot make a patch
 * or the check failed (nothing written), 64 bad usage.
 */
#include "MakeCommand.h"

#include <stdio.h>
#include <string.h>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "FinishedFile.h"
#include "MakeArguments.h"
#include "platform.h"

enum { MakeOk = 0, MakeFailed = 2, MakeUsage = 64 };

static const char MakeUsageText[] =
    "usage: patchtool make --old OLD [--old OLD2 ...] --new NEW -o PAYLOAD [options]\n"
    "\n";

static int MakeBadUsage(const char *why)
{
    if (why)
        fprintf(stderr, "patchtool make: %s\n", why);
    fputs(MakeUsageText, stderr);
    fputs(MakeOptionsHelp, stderr);
    fputs("\nexit: 0 written, 2 error (nothing written), 64 bad usage\n", stderr);
    return MakeUsage;
}

static int MakeError(const std::string &text)
{
    fprintf(stderr, "patchtool make: %s\n", text.c_str());
    return MakeFailed;
}

/* The payload goes into place only complete (see FinishedFile.h). */
static bool WritePayload(const char *path, const pw::Bytes &payload, std::string *error)
{
    std::string temporary = std::string(path) + ".make-tmp";
    PlatFile *f = PlatCreateNew(temporary.c_str());
    if (!f) {
        *error = std::string("cannot create a temporary file beside \"") + path + "\"";
        return false;
    }
    bool ok = payload.empty() || PlatWrite(f, payload.data(), (uint32_t)payload.size());
    ok = PlatClose(f) && ok;
    const char *why = "cannot write";
    if (ok && PutInPlace(temporary.c_str(), path, &why))
        return true;
    if (!ok)
        PlatDeleteFile(temporary.c_str());
    *error = std::string(why) + " \"" + path + "\"";
    return false;
}

/* Blocks from this size on are mapped on their own and given back when
 * freed.  glibc otherwise raises the bound to the largest block freed so
 * far: after the first suffix array the maker's megabyte buffers come
 * from the heap, whose top stays resident, and the peak grows by what is
 * stranded there (0.6 MiB on a 0.7 MB library, more on larger files). */
enum { OwnMappingFrom = 128 << 10 };

int RunMake(int argc, char **argv)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, OwnMappingFrom);
#endif
    MakeArguments args;
    const char *output = NULL;
    std::string error;
    for (int i = 0; i < argc; i++) {
        switch (TakeMakeArgument(argc, argv, &i, &args, &error)) {
        case MakeArgumentTaken:
            continue;
        case MakeArgumentBadUsage:
            return MakeBadUsage(error.c_str());
        case MakeArgumentUnusable:
            return MakeError(error);
        case MakeArgumentOther:
            break;
        }
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            return MakeBadUsage((std::string("unknown option or missing value: ") + argv[i]).c_str());
    }
    bool usage = false;
    if (!output || !*output)
        return MakeBadUsage("--old, --new and -o are required");
    if (!FinishMakeArguments(&args, &error, &usage))
        return usage ? MakeBadUsage("--old, --new and -o are required") : MakeError(error);

    pw::Bytes payload;
    if (!MakePatch(args.Options, ConsoleMakeProgress(args.Quiet), &payload, &error))
        return MakeError(error + "; nothing written");
    if (!WritePayload(output, payload, &error))
        return MakeError(error);
    if (!args.Quiet)
        fprintf(stderr, "wrote %s: %llu bytes\n", output, (unsigned long long)payload.size());
    return MakeOk;
}
