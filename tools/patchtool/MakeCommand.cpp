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
#include <stdlib.h>
#include <string.h>
#include <string>

#include "FinishedFile.h"
#include "PatchMaker.h"
#include "StoredNames.h"
#include "platform.h"

enum { MakeOk = 0, MakeFailed = 2, MakeUsage = 64 };

static const char MakeUsageText[] =
    "usage: patchtool make --old OLD [--old OLD2 ...] --new NEW -o PAYLOAD [options]\n"
    "\n"
    "OLD, NEW  folders (multi-file patch) or files (single-file patch); give\n"
    "          the old versions oldest first\n"
    "--info FILE              information text shown by lodram (UTF-8 or Big5)\n"
    "--backup NAME            backup folder for replaced files (default \"backup\")\n"
    "--registry KEY VALUE     HKEY_LOCAL_MACHINE value that holds the install path\n"
    "--optional GLOB          files the software works without (* and ?)\n"
    "--exclude PATH:OFFSET:LENGTH\n"
    "                         bytes of a file that differ between installations\n"
    "--rename OLD=NEW         a file that was called OLD in the old versions\n"
    "--quiet                  no progress on stderr\n"
    "\n"
    "exit: 0 written, 2 error (nothing written), 64 bad usage\n";

static int MakeBadUsage(const char *why)
{
    if (why)
        fprintf(stderr, "patchtool make: %s\n", why);
    fputs(MakeUsageText, stderr);
    return MakeUsage;
}

static int MakeError(const std::string &text)
{
    fprintf(stderr, "patchtool make: %s\n", text.c_str());
    return MakeFailed;
}

static bool ParseNumber(const std::string &text, uint32_t *value)
{
    if (text.empty() || text[0] == '-')
        return false;
    char *end = NULL;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFull)
        return false;
    *value = (uint32_t)v;
    return true;
}

/* PATH:OFFSET:LENGTH, split at the last two colons so that a path may
 * hold one ("C:" is not expected here, but costs nothing). */
static bool ParseExclude(const char *arg, ExcludeOption *e)
{
    std::string s = arg;
    size_t b = s.rfind(':');
    size_t a = b == std::string::npos || b == 0 ? std::string::npos : s.rfind(':', b - 1);
    if (a == std::string::npos || a == 0)
        return false;
    return ArgumentToStoredName(s.substr(0, a).c_str(), &e->Name) &&
           ParseNumber(s.substr(a + 1, b - a - 1), &e->Start) &&
           ParseNumber(s.substr(b + 1), &e->Length) && e->Length > 0;
}

static bool ParseRename(const char *arg, RenameOption *r)
{
    const char *eq = strchr(arg, '=');
    if (!eq || eq == arg || !eq[1])
        return false;
    return ArgumentToStoredName(std::string(arg, eq).c_str(), &r->OldName) &&
           ArgumentToStoredName(eq + 1, &r->NewName);
}

/* The information file: UTF-8 (a byte order mark is dropped) is
 * converted; anything else is taken as code page 950 already. */
static bool ReadInfo(const char *path, std::string *info, std::string *error)
{
    pw::Bytes data;
    if (!pw::ReadFileBytes(path, &data)) {
        *error = std::string("cannot read the information file \"") + path + "\"";
        return false;
    }
    std::string text(data.begin(), data.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (!IsUtf8(text)) {
        *info = text;
        return true;
    }
    if (!Utf8ToCp950(text, info)) {
        *error = std::string("the information file \"") + path +
                 "\" holds characters that code page 950 (Big5) cannot hold";
        return false;
    }
    return true;
}

static void ShowLine(const std::string &text, void *)
{
    fprintf(stderr, "%s\n", text.c_str());
}

static void ShowPercent(int percent, void *)
{
    static int last = -1;
    if (percent == last)
        return;
    last = percent;
    fprintf(stderr, "  %3d%%%s", percent, percent >= 100 ? "\n" : "\r");
    fflush(stderr);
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

int RunMake(int argc, char **argv)
{
    MakeOptions options;
    const char *output = NULL, *infoPath = NULL;
    bool quiet = false, haveNew = false;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--quiet") {
            quiet = true;
        } else if (a == "--registry") {
            if (i + 2 >= argc)
                return MakeBadUsage("--registry needs a key and a value name");
            if (!ArgumentToCp950(argv[i + 1], &options.RegistryKey) ||
                !ArgumentToCp950(argv[i + 2], &options.RegistryValue))
                return MakeError("the registry key or value name holds characters code page 950 cannot hold");
            options.HasRegistry = true;
            i += 2;
        } else if (!hasValue) {
            return MakeBadUsage(("unknown option or missing value: " + a).c_str());
        } else if (a == "--old") {
            options.Olds.push_back(PathFromArgument(argv[++i]));
        } else if (a == "--new") {
            if (haveNew)
                return MakeBadUsage("--new given twice");
            options.New = PathFromArgument(argv[++i]);
            haveNew = true;
        } else if (a == "-o") {
            output = argv[++i];
        } else if (a == "--info") {
            infoPath = argv[++i];
        } else if (a == "--backup") {
            if (!ArgumentToStoredName(argv[++i], &options.BackupFolder))
                return MakeError("the backup folder name holds characters code page 950 cannot hold");
        } else if (a == "--optional") {
            std::string glob;
            if (!ArgumentToStoredName(argv[++i], &glob))
                return MakeError(std::string("--optional ") + argv[i] + ": not representable in code page 950");
            options.Optional.push_back(glob);
        } else if (a == "--exclude") {
            ExcludeOption e;
            if (!ParseExclude(argv[++i], &e))
                return MakeBadUsage("--exclude wants PATH:OFFSET:LENGTH with a length above 0");
            options.Excludes.push_back(e);
        } else if (a == "--rename") {
            RenameOption r;
            if (!ParseRename(argv[++i], &r))
                return MakeBadUsage("--rename wants OLD=NEW");
            options.Renames.push_back(r);
        } else {
            return MakeBadUsage(("unknown option: " + a).c_str());
        }
    }
    if (options.Olds.empty() || !haveNew || !output || !*output)
        return MakeBadUsage("--old, --new and -o are required");

    std::string error;
    if (infoPath && !ReadInfo(infoPath, &options.Info, &error))
        return MakeError(error);

    MakeProgress progress = {quiet ? NULL : ShowLine, quiet ? NULL : ShowPercent, NULL};
    pw::Bytes payload;
    if (!MakePatch(options, progress, &payload, &error))
        return MakeError(error + "; nothing written");
    if (!WritePayload(output, payload, &error))
        return MakeError(error);
    if (!quiet)
        fprintf(stderr, "wrote %s: %llu bytes\n", output, (unsigned long long)payload.size());
    return MakeOk;
}
