/*
 * patchtool.cpp -- lodram's patch engine from the command line.
 *
 *   patchtool info  FILE                    header, information, records
 *   patchtool check FILE TARGET             the check pass, logged
 *   patchtool apply FILE TARGET [--yes] [--search]
 *                                           one complete run
 *   patchtool attach --exe LODRAM.EXE --payload PAYLOAD -o OUT.EXE
 *                                           a self-contained patcher
 *   patchtool make --old OLD... --new NEW -o PAYLOAD [options]
 *                                           make a patch (MakeCommand.cpp)
 *
 * FILE is anything that ends with a payload: lodram with its payload
 * appended, or a bare payload.  The log goes to stdout, one line per
 * log entry, exactly as the window's list would hold it; error boxes and
 * questions go to stderr.  Exit codes: 0 applied / fits, 1 does not fit
 * or declined, 2 engine error, 64 bad usage.
 */
#include <stdio.h>
#include <string.h>
#include <string>

#include "Attach.h"
#include "ConsoleUi.h"
#include "MakeCommand.h"
#include "Messages.h"
#include "RunDriver.h"

// Exit codes as listed in the usage text; apply maps its run outcome onto the first three, and
// every argument error returns the last.
enum { ExitOk = 0, ExitRefused = 1, ExitError = 2, ExitUsage = 64 };

static const char Usage[] =
    "usage: patchtool info  FILE\n"
    "       patchtool check FILE TARGET\n"
    "       patchtool apply FILE TARGET [--yes] [--search]\n"
    "       patchtool attach --exe LODRAM.EXE --payload PAYLOAD -o OUT.EXE\n"
    "       patchtool make --old OLD [--old OLD2 ...] --new NEW -o PAYLOAD [options]\n"
    "                      (patchtool make --help for its options)\n"
    "\n"
    "FILE    a file that ends with a patch payload (lodram with its payload,\n"
    "        or a bare payload)\n"
    "TARGET  the file to patch (single-file layout; apply searches a folder)\n"
    "        or the folder that holds the files to patch (multi-file layout)\n"
    "--yes     answer Yes to the questions (default: No)\n"
    "--search  search TARGET as the start-up run does when the patch does\n"
    "          not fit it at once\n"
    "\n"
    "exit: 0 applied (apply) or fits (check), 1 does not fit or declined,\n"
    "      2 error, 64 bad usage\n";

// Prints the whole usage text to stderr and returns 64, so any parsing branch can return it
// directly.
static int BadUsage(void)
{
    fputs(Usage, stderr);
    return ExitUsage;
}

// Copies value with its terminator into a TEXT_CAP buffer and leaves out untouched when it would
// not fit: a string of TEXT_CAP-1 characters fits, one of TEXT_CAP characters is refused with
// false.
static bool SetText(char *out, const char *value)
{
    size_t n = strlen(value);
    if (n >= TEXT_CAP)
        return false;
    memcpy(out, value, n + 1);
    return true;
}

// The DOS date sits in the high 16 bits (year from 1980 in bits 9-15, month 5-8, day 0-4) and the
// time in the low 16 (hour 11-15, minute 5-10, seconds halved in 0-4). For example, a seconds
// field of 29 prints as 58.
static void PrintDosTime(uint32_t t)
{
    unsigned date = t >> 16, time = t & 0xFFFF;
    printf("%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
           date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

static void PrintQuoted(const char *label, const char *text)
{
    fputs(label, stdout);
    fputc('"', stdout);
    WriteText(stdout, text);
    fputs("\"\n", stdout);
}

// An empty range prints nothing. Otherwise the bounds are inclusive and the end is computed in 64
// bits so that it cannot wrap; Start 16 with Length 4 prints 16..19.
static void PrintRange(const ExclusionRange &r)
{
    if (r.Length)
        printf(", excluded bytes %u..%llu", (unsigned)r.Start,
               (unsigned long long)r.Start + r.Length - 1);
}

// LoadPatch must run first, since every global printed here is filled by it. Records are then
// walked with the same reader the runs use, so a damaged payload throws PatchError here just as a
// check would.
static int Info(void)
{
    LoadPatch();
    const PayloadHeaderFields &h = LoadedHeader;
    printf("Payload:        ");
    WriteText(stdout, PatchFilePath);
    printf("\nPayload length: %u bytes\n", (unsigned)h.PayloadLength);
    printf("Format version: %u\n", (unsigned)h.FormatVersion);
    printf("Layout:         %s (%u)\n", MultiFileMode ? "multi-file" : "single-file",
           (unsigned)h.LayoutMode);
    printf("Header flags:   0x%02X%s\n", (unsigned)h.HeaderFlags,
           (h.HeaderFlags & 2) ? " (registry location)" : "");
    printf("Information:    %u bytes\n", (unsigned)h.InfoLength);
    /* Shown as the information box shows it: byte 1 is a line break. */
    std::string info;
    for (const char *p = InfoText; *p; p++) {
        if (*p == 1)
            info += "\n";
        else
            info += *p;
    }
    if (!info.empty()) {
        size_t start = 0;
        // Because start may equal the size, a text ending in a break prints a final empty line:
        // "a\nb" gives two lines, and "a\n" gives "a" and an empty one.
        while (start <= info.size()) {
            size_t end = info.find('\n', start);
            if (end == std::string::npos)
                end = info.size();
            fputs("  | ", stdout);
            WriteText(stdout, info.substr(start, end - start).c_str());
            fputc('\n', stdout);
            start = end + 1;
        }
    }
    PrintQuoted("Backup folder:  ", BackupFolderName);
    // The location is printed when a key is present or when the header flag is set, so a flagged
    // payload with an empty key still shows the line.
    if (RegistryKey[0] || (h.HeaderFlags & 2)) {
        fputs("Registry:       HKEY_LOCAL_MACHINE\\", stdout);
        WriteText(stdout, RegistryKey);
        PrintQuoted(" value ", RegistryValueName);
    } else {
        puts("Registry:       none");
    }
    printf("Records start:  stream offset %u\n", (unsigned)RecordsStart);

    // info takes no TARGET argument, so both roots get a placeholder before the records are read.
    SetText(SourceRoot, "(target)");
    SetText(TargetRoot, "(target)");
    SeekStream(RecordsStart);
    for (int number = 1;; number++) {
        // ReadNextRecord fills CurrentName and Record for the patched record it returns; an
        // embedded record still needs its header read here.
        int type = ReadNextRecord();
        if (type == EndOfRecords)
            break;
        if (type == EmbeddedFile) {
            uint32_t size, time;
            ReadEmbeddedHeader(&size, &time);
            printf("Record %d: embedded file ", number);
            PrintQuoted("", CurrentName);
            printf("  size %u, time ", (unsigned)size);
            PrintDosTime(time);
            printf("\n");
            // Steps over the embedded content so that the next read starts at the following
            // record.
            SkipStream(size);
            continue;
        }
        if (MultiFileMode) {
            printf("Record %d: patched file ", number);
            PrintQuoted("", CurrentName);
        } else {
            printf("Record %d: patched file (the target)\n", number);
        }
        printf("  new size %u, checksum 0x%08X, time ", (unsigned)Record.NewSize,
               (unsigned)Record.NewChecksum);
        PrintDosTime(Record.NewTime);
        printf(", %s", Record.Optional ? "optional" : "required");
        PrintRange(Record.FileRange);
        printf("\n");
        for (int i = 0; i < Record.VariantCount; i++) {
            const VariantSlot &v = Record.Variants[i];
            printf("  variant %d:", i + 1);
            if (MultiFileMode) {
                fputs(" source \"", stdout);
                WriteText(stdout, v.SourceName);
                fputs("\",", stdout);
            }
            printf(" old size %u, checksum 0x%08X", (unsigned)v.Desc.OldSize,
                   (unsigned)v.Desc.OldChecksum);
            PrintRange(v.Range);
            printf("\n    streams %u/%u/%u/%u/%u at offset %u, group %u, chunk %u, flags 0x%02X\n",
                   (unsigned)v.Desc.StreamLength[0], (unsigned)v.Desc.StreamLength[1],
                   (unsigned)v.Desc.StreamLength[2], (unsigned)v.Desc.StreamLength[3],
                   (unsigned)v.Desc.StreamLength[4], (unsigned)v.StreamStart,
                   (unsigned)v.Desc.GroupLength, (unsigned)v.Desc.ChunkLength,
                   (unsigned)v.Desc.VariantFlags);
        }
        // The single-file layout holds one patched record, so the walk ends after it and does not
        // look for an end record.
        if (!MultiFileMode)
            break;
    }
    FinishRun();
    return ExitOk;
}

static int Check(void)
{
    return CheckRun() ? ExitOk : ExitRefused;
}

int main(int argc, char **argv)
{
    // attach and make parse their own options, so they are dispatched before the generic check,
    // which needs a command and FILE.
    if (argc >= 2 && strcmp(argv[1], "attach") == 0)
        return AttachCommand(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "make") == 0)
        return RunMake(argc - 2, argv + 2);
    if (argc < 3)
        return BadUsage();
    const char *command = argv[1];
    bool yes = false, search = false;
    const char *positional[2] = {NULL, NULL};
    int count = 0;
    // Options may appear anywhere after the command. Any other argument starting with "--" is bad
    // usage, while one starting with a single dash counts as a positional. A third positional is
    // also rejected.
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--yes") == 0)
            yes = true;
        else if (strcmp(argv[i], "--search") == 0)
            search = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return BadUsage();
        else if (count < 2)
            positional[count++] = argv[i];
        else
            return BadUsage();
    }
    bool isInfo = strcmp(command, "info") == 0;
    bool isCheck = strcmp(command, "check") == 0;
    bool isApply = strcmp(command, "apply") == 0;
    if (!(isInfo || isCheck || isApply))
        return BadUsage();
    // info takes FILE alone, and check and apply take FILE and TARGET. --yes and --search are
    // accepted only with apply.
    if ((isInfo && count != 1) || (!isInfo && count != 2))
        return BadUsage();
    if ((yes || search) && !isApply)
        return BadUsage();
    // Empty paths and paths too long for the fixed buffers count as usage errors (64), not engine
    // errors.
    if (!positional[0][0] || !SetText(PatchFilePath, positional[0]))
        return BadUsage();
    if (count == 2 && (!positional[1][0] || !SetText(SourceRoot, positional[1])))
        return BadUsage();

    // Installed before anything that can log, ask or show an error. yes is the answer the console
    // gives to questions.
    InstallConsoleUi(yes);
    InitTempFolder();

    int status = ExitOk;
    if (isApply) {
        SearchForTarget = search;
        int outcome = StartRun();
        // Any outcome other than applied or refused becomes exit 2.
        status = outcome == RunApplied ? ExitOk
               : outcome == RunRefused ? ExitRefused : ExitError;
    } else {
        try {
            status = isInfo ? Info() : Check();
        } catch (const PatchError &error) {
            // Flushing stdout first keeps the log lines ahead of the error text when both streams
            // go to one terminal.
            fflush(stdout);
            // check reports the error through ShowError, as a run would; info writes only the
            // message text.
            if (isCheck) {
                ShowError(error.Text);
            } else {
                WriteText(stderr, error.Text);
                fputc('\n', stderr);
            }
            status = ExitError;
        }
        // Runs for info and check whether or not an error was thrown.
        FinishRun();
    }
    // The console log is flushed before the final flushes so that every log line reaches stdout
    // before exit.
    FlushConsoleLog();
    fflush(stdout);
    fflush(stderr);
    return status;
}
