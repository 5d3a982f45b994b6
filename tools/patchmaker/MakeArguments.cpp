/*
 * MakeArguments.cpp -- the maker's options read from a command line
 * (MakeArguments.h).
 *
 * Names and texts are turned into the stored form here (code page 950,
 * "\" separators), so a name Big5 cannot hold is refused before any work
 * is done rather than stored as a "?" that would name another file.
 */
#include "MakeArguments.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "StoredNames.h"

const char MakeOptionsHelp[] =
    "OLD, NEW  folders (multi-file patch) or files (single-file patch); give\n"
    "          the old versions oldest first\n"
    "--info FILE              information text shown by lodram (UTF-8 or Big5)\n"
    "--backup NAME            backup folder for replaced files (default \"backup\")\n"
    "--registry KEY VALUE     HKEY_LOCAL_MACHINE value that holds the install path\n"
    "--optional GLOB          files the software works without (* and ?)\n"
    "--exclude PATH:OFFSET:LENGTH\n"
    "                         bytes of a file that differ between installations\n"
    "--rename OLD=NEW         a file that was called OLD in the old versions\n"
    "--quiet                  no progress on stderr\n";

// Accepts the forms strtoull takes with base 0: decimal, "0x" hex, or octal with a leading 0. A
// leading '-' is refused because strtoull would wrap it to a large value, and trailing text is
// refused by the *end check. For example, "0x20" gives 32 and "12k" fails.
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
    // For "dir:a.dat:0x20:16", b is the last colon and a the one before it. That gives the name
    // "dir:a.dat", Start 32 and Length 16.
    std::string s = arg;
    size_t b = s.rfind(':');
    // b == 0 is caught first so that b - 1 is never taken from zero. A colon at a == 0 would leave
    // an empty path, so it is refused too.
    size_t a = b == std::string::npos || b == 0 ? std::string::npos : s.rfind(':', b - 1);
    if (a == std::string::npos || a == 0)
        return false;
    // An empty offset or length fails inside ParseNumber, and a zero length is refused here.
    return ArgumentToStoredName(s.substr(0, a).c_str(), &e->Name) &&
           ParseNumber(s.substr(a + 1, b - a - 1), &e->Start) &&
           ParseNumber(s.substr(b + 1), &e->Length) && e->Length > 0;
}

static bool ParseRename(const char *arg, RenameOption *r)
{
    // The split is at the first '=', so NEW may hold '=' but OLD cannot. An empty side on either
    // end is refused.
    const char *eq = strchr(arg, '=');
    if (!eq || eq == arg || !eq[1])
        return false;
    return ArgumentToStoredName(std::string(arg, eq).c_str(), &r->OldName) &&
           ArgumentToStoredName(eq + 1, &r->NewName);
}

// Stores the message and passes the kind back, so each refusal above fits in a single return.
static MakeArgumentResult Refuse(MakeArgumentResult kind, const std::string &why,
                                 std::string *error)
{
    *error = why;
    return kind;
}

MakeArgumentResult TakeMakeArgument(int argc, char **argv, int *i, MakeArguments *args,
                                    std::string *error)
{
    MakeOptions &options = args->Options;
    std::string a = argv[*i];
    // This is NULL when argv[*i] is the last argument. Options that need a value check it before
    // use.
    const char *value = *i + 1 < argc ? argv[*i + 1] : NULL;
    if (a == "--quiet") {
        args->Quiet = true;
        return MakeArgumentTaken;
    }
    if (a == "--registry") {
        // Needs two more arguments. After them, *i is left on the value name, the last one
        // consumed.
        if (*i + 2 >= argc)
            return Refuse(MakeArgumentBadUsage, "--registry needs a key and a value name", error);
        if (!ArgumentToCp950(argv[*i + 1], &options.RegistryKey) ||
            !ArgumentToCp950(argv[*i + 2], &options.RegistryValue))
            return Refuse(MakeArgumentUnusable,
                          "the registry key or value name holds characters code page 950 cannot hold",
                          error);
        options.HasRegistry = true;
        *i += 2;
        return MakeArgumentTaken;
    }
    bool known = a == "--old" || a == "--new" || a == "--info" || a == "--backup" ||
                 a == "--optional" || a == "--exclude" || a == "--rename";
    // A name that is not the maker's is left to the command, with *i and *error untouched.
    if (!known)
        return MakeArgumentOther;
    if (!value)
        return Refuse(MakeArgumentBadUsage, "missing value: " + a, error);
    // *i now points at the value, which matches the contract of leaving *i on the option's last
    // value.
    ++*i;
    if (a == "--old") {
        // May be given many times; the order given is kept, oldest first as the help text asks.
        options.Olds.push_back(PathFromArgument(value));
    } else if (a == "--new") {
        if (args->HaveNew)
            return Refuse(MakeArgumentBadUsage, "--new given twice", error);
        options.New = PathFromArgument(value);
        args->HaveNew = true;
    } else if (a == "--info") {
        // Keeps argv's pointer rather than a copy. The file is read only in FinishMakeArguments,
        // and a repeated --info overrides the earlier one.
        args->InfoPath = value;
    } else if (a == "--backup") {
        if (!ArgumentToStoredName(value, &options.BackupFolder))
            return Refuse(MakeArgumentUnusable,
                          "the backup folder name holds characters code page 950 cannot hold", error);
    } else if (a == "--optional") {
        std::string glob;
        if (!ArgumentToStoredName(value, &glob))
            return Refuse(MakeArgumentUnusable,
                          std::string("--optional ") + value + ": not representable in code page 950",
                          error);
        options.Optional.push_back(glob);
    } else if (a == "--exclude") {
        ExcludeOption e;
        if (!ParseExclude(value, &e))
            return Refuse(MakeArgumentBadUsage,
                          "--exclude wants PATH:OFFSET:LENGTH with a length above 0", error);
        options.Excludes.push_back(e);
    } else {
        RenameOption r;
        if (!ParseRename(value, &r))
            return Refuse(MakeArgumentBadUsage, "--rename wants OLD=NEW", error);
        options.Renames.push_back(r);
    }
    return MakeArgumentTaken;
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
    // compare(0, 3, ...) also works on files shorter than three bytes, since position 0 is always
    // in range. Such a file simply does not match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // Bytes that are not valid UTF-8 are stored unchanged as Big5 text.
    if (!IsUtf8(text)) {
        *info = text;
        return true;
    }
    // Valid UTF-8 is converted. A character with no code page 950 form fails the whole read,
    // rather than being stored as a substitute.
    if (!Utf8ToCp950(text, info)) {
        *error = std::string("the information file \"") + path +
                 "\" holds characters that code page 950 (Big5) cannot hold";
        return false;
    }
    return true;
}

bool FinishMakeArguments(MakeArguments *args, std::string *error, bool *usage)
{
    *usage = args->Options.Olds.empty() || !args->HaveNew;
    if (*usage) {
        *error = "--old and --new are required";
        return false;
    }
    // Without --info, nothing is read and Info stays as it was.
    return !args->InfoPath || ReadInfo(args->InfoPath, &args->Options.Info, error);
}

static void ShowLine(const std::string &text, void *)
{
    fprintf(stderr, "%s\n", text.c_str());
}

static void ShowPercent(int percent, void *)
{
    // Shared by every call in the process, so a percentage equal to the last one printed is
    // skipped.
    static int last = -1;
    if (percent == last)
        return;
    last = percent;
    // Below 100 the line ends in '\r', so the next percentage overwrites it in place. 100 ends it
    // with a newline.
    fprintf(stderr, "  %3d%%%s", percent, percent >= 100 ? "\n" : "\r");
    fflush(stderr);
}

MakeProgress ConsoleMakeProgress(bool quiet)
{
    // Quiet leaves both callbacks null.
    MakeProgress progress = {quiet ? NULL : ShowLine, quiet ? NULL : ShowPercent, NULL};
    return progress;
}
