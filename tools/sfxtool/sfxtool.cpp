/*
 * sfxtool.cpp -- the self-extractor's engine on the command line.
 *
 * It runs the same header reader and extraction loop as the stub, with
 * the dialogs replaced by the terminal (ConsoleUi.cpp), and it builds
 * self-extracting files from a stub and a ZIP archive.  Exit codes:
 * 0 done, 1 some member left unextracted, 2 unusable input, 64 usage.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ConsoleUi.h"
#include "Dialog.h"
#include "SFXgbls.h"
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxWriter.h"
#include "ShippedImages.h"
#include "platform.h"

// Printed to stdout for help and to stderr on every usage error; the make paragraph must stay in
// step with the option loop in CommandMake.
static const char Usage[] =
    "usage:\n"
    "  sfxtool header FILE\n"
    "      the header of a self-extracting file, its options, the resolved\n"
    "      default folder and whether the archive ends the file\n"
    "  sfxtool list FILE [--zip]\n"
    "      member names in archive order (--zip: FILE is a bare ZIP archive)\n"
    "  sfxtool extract FILE DEST [--zip] [--overwrite|--skip|--ask] [--password PW]\n"
    "      extract every member into DEST as the stub's dialog would; message\n"
    "      boxes go to stderr; --ask asks on the terminal; without --password\n"
    "      encrypted members cannot be extracted\n"
    "  sfxtool make --zip ZIP -o OUT [--stub STUB] [--caption T] [--folder F]\n"
    "              [--command C] [--message M] [--message-kind K] [--options N]\n"
    "      write the stub (sfxstub.exe built into this tool, or STUB padded to\n"
    "      40960 bytes), the header and ZIP into OUT;\n"
    "      K (0-6) is the start message's leading control byte: 1 OK/Cancel,\n"
    "      2 Yes/No, others a plain box; N is the option byte (0x.. allowed)\n"
    "exit codes: 0 done, 1 some member not extracted, 2 unusable file, 64 bad usage\n";

enum { ExitDone = 0, ExitLeft = 1, ExitUnusable = 2, ExitUsage = 64 };

// A null reason prints only the usage text, as main does when no command is given; every caller
// returns the result, so bad usage always ends with 64.
static int BadUsage(const char *why)
{
    if (why)
        fprintf(stderr, "sfxtool: %s\n", why);
    fputs(Usage, stderr);
    return ExitUsage;
}

static bool OpenArchive(const char *path)
{
    // The stub's texts are set up only once the file is open, so an unreadable path ends with this
    // tool's own one-line message.
    ArchiveHandle = PlatOpenRead(path, PlatShareRead);
    if (!ArchiveHandle) {
        fprintf(stderr, "[Error reading archive.] %s\n", path);
        return false;
    }
    InitSfxTexts();
    return true;
}

static std::string Show(const char *text) { return ForTerminal(text); }

// Any mode other than Overwrite or Skip prints as "ask".
static const char *ModeName(int mode)
{
    return mode == Overwrite ? "overwrite" : mode == Skip ? "skip" : "ask";
}

static int CommandHeader(int argc, char **argv)
{
    if (argc != 3)
        return BadUsage("header takes one file");
    if (!OpenArchive(argv[2]) || !DecodeSfxHeader())
        return ExitUnusable;
    // The fit is taken before printing, so the report is complete even when the command then
    // fails.
    bool fits = ArchiveEndFits();
    printf("archive offset: %d\n", (int)ArchiveOffset);
    printf("options: 0x%02X:", HeaderOptions);
    if (ShowRunCheckbox) printf(" ShowRunCheckbox");
    if (SelectableFiles) printf(" SelectableFiles");
    if (HideOverwriteChoice) printf(" HideOverwriteChoice");
    if (SkipArchiveCheck) printf(" SkipArchiveCheck");
    if (AutoExtract) printf(" AutoExtract");
    if (NoCompletionMessage) printf(" NoCompletionMessage");
    printf("\n");
    printf("initial overwrite mode: %s\n", ModeName(InitialOverwriteMode));
    printf("caption: %s\n", Show(CaptionText).c_str());
    printf("default folder: %s%s\n", HasDefaultFolder ? "" : "(none) ", Show(DefaultFolderText).c_str());
    printf("command: %s%s\n", HasCommand ? "" : "(none) ", Show(CommandText).c_str());
    if (HasMessage) {
        // A leading byte 0 to 6 is the message kind and is left out of the text; any other first
        // byte prints kind -1 and the whole text, so "\x02Continue?" shows "kind 2: Continue?".
        uint8_t kind = (uint8_t)StartMessageText[0];
        printf("message: kind %d: %s\n", kind < 7 ? kind : -1,
               Show(kind < 7 ? StartMessageText + 1 : StartMessageText).c_str());
    } else {
        printf("message: (none)\n");
    }
    printf("archive end: %s%s\n", fits ? "fits" : "does not fit",
           SkipArchiveCheck ? " (check skipped by the options)" : "");
    // A misfit the options say to skip still ends with ExitDone.
    if (!fits && !SkipArchiveCheck) {
        CheckArchiveEnd();      /* the stub's message */
        return ExitUnusable;
    }
    return ExitDone;
}

/* Open FILE and read up to the member list, as the stub does before its
 * dialog.  ExitDone, or the exit code that ends the command. */
static int Prepare(const char *file, bool bareZip, bool startMessage)
{
    if (!OpenArchive(file))
        return ExitUnusable;
    if (bareZip) {
        // A bare ZIP has no header, so the archive starts at byte 0, no options or start message
        // apply, and the end check is never skipped.
        ArchiveOffset = 0;
        if (!CheckArchiveEnd())
            return ExitUnusable;
    } else {
        if (!DecodeSfxHeader())
            return ExitUnusable;
        if (!SkipArchiveCheck && !CheckArchiveEnd())
            return ExitUnusable;
        // Only extract asks for the start message; declining it counts as a member left, not as an
        // unusable file.
        if (startMessage && HasMessage && !ShowStartMessage()) {
            fprintf(stderr, "sfxtool: start message declined\n");
            return ExitLeft;
        }
    }
    // The pass with its last argument true fills the member list without writing anything; an
    // empty list afterwards means there is nothing to list or extract.
    ExtractArchive(0, 0, true);
    if (ConsoleList.empty())
        return ExitUnusable;
    return ExitDone;
}

static int CommandList(int argc, char **argv)
{
    const char *file = 0;
    bool bareZip = false;
    // One file and at most the --zip flag; a second file name or any other dash argument is bad
    // usage.
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--zip"))
            bareZip = true;
        else if (argv[i][0] == '-' || file)
            return BadUsage("list FILE [--zip]");
        else
            file = argv[i];
    }
    if (!file)
        return BadUsage("list needs a file");
    int rc = Prepare(file, bareZip, false);
    if (rc != ExitDone)
        return rc;
    for (const ConsoleMember &m : ConsoleList)
        printf("%s\n", m.name.c_str());
    return ExitDone;
}

static int CommandExtract(int argc, char **argv)
{
    const char *file = 0, *dest = 0;
    bool bareZip = false;
    int mode = -1;
    for (int i = 2; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--zip"))
            bareZip = true;
        else if (!strcmp(a, "--overwrite"))
            mode = Overwrite;
        else if (!strcmp(a, "--skip"))
            mode = Skip;
        else if (!strcmp(a, "--ask"))
            mode = Ask, ConsoleInteractive = true;
        else if (!strcmp(a, "--password") && i + 1 < argc)
            ConsolePassword = argv[++i];
        else if (a[0] == '-' && a[1])
            return BadUsage("unknown option for extract");
        else if (!file)
            file = a;
        else if (!dest)
            dest = a;
        else
            return BadUsage("extract FILE DEST");
    }
    if (!file || !dest)
        return BadUsage("extract needs a file and a destination folder");
    // The destination is copied into DestinationFolder, so it must fit the platform's path limit
    // before anything is opened.
    if (strlen(dest) > PLAT_MAX_PATH)
        return BadUsage("destination folder longer than 260 bytes");
    int rc = Prepare(file, bareZip, true);
    if (rc != ExitDone)
        return rc;
    // Every member is selected, as if the dialog's user had checked them all; members still
    // selected after the run are the ones reported as left.
    for (ConsoleMember &m : ConsoleList)
        m.selected = true;
    CopyText(DestinationFolder, dest, TEXT_BUF);
    // An explicit flag wins; otherwise a bare ZIP asks and a self-extractor takes its header's
    // initial mode. Ask without --ask leaves ConsoleInteractive false, so each existing file is
    // answered no.
    OverwriteMode = (uint8_t)(mode >= 0 ? mode : bareZip ? (int)Ask : (int)InitialOverwriteMode);
    bool ok = ExtractArchive(0, 0, false);
    for (const ConsoleMember &m : ConsoleList)
        if (m.selected)
            fprintf(stderr, "not extracted: %s\n", m.name.c_str());
    return ok ? ExitDone : ExitLeft;
}

static bool ReadWholeFile(const char *path, std::vector<char> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The whole file is read into memory; bad() separates a read error from the normal end of
    // file.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

static int CommandMake(int argc, char **argv)
{
    const char *stubPath = 0, *zipPath = 0, *outPath = 0;
    std::string texts[4];        /* caption, folder, command, message */
    long kind = -1;
    unsigned long options = 0;
    for (int i = 2; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : 0;
        if (!v)
            return BadUsage("option without its value");
        char *end = 0;
        if (!strcmp(a, "--stub")) stubPath = v;
        else if (!strcmp(a, "--zip")) zipPath = v;
        else if (!strcmp(a, "-o")) outPath = v;
        else if (!strcmp(a, "--caption")) texts[0] = v;
        else if (!strcmp(a, "--folder")) texts[1] = v;
        else if (!strcmp(a, "--command")) texts[2] = v;
        else if (!strcmp(a, "--message")) texts[3] = v;
        else if (!strcmp(a, "--message-kind")) {
            kind = strtol(v, &end, 0);
            if (*end || kind < 0 || kind > 6)
                return BadUsage("--message-kind takes 0 to 6");
        } else if (!strcmp(a, "--options")) {
            // Base 0 accepts decimal, 0x hex or leading-0 octal; trailing characters or a value
            // above 255, which includes "-1" once strtoul wraps it, are rejected.
            options = strtoul(v, &end, 0);
            if (*end || options > 255)
                return BadUsage("--options takes 0 to 255");
        } else
            return BadUsage("unknown option for make");
        i++;
    }
    if (!zipPath || !outPath)
        return BadUsage("make needs --zip and -o");

    SfxHeaderTexts fields;
    // The pointers must follow the order of texts: caption, folder, command, message.
    std::string *converted[4] = {&fields.Caption, &fields.Folder, &fields.Command, &fields.Message};
    for (int t = 0; t < 4; t++) {
        if (!FromTerminal(texts[t], *converted[t])) {
            fprintf(stderr, "sfxtool: text has no Big5 form: %s\n", texts[t].c_str());
            return ExitUsage;
        }
    }
    // -1 here means no --message-kind was given, and BuildSfxHeader receives it as such.
    fields.MessageKind = (int)kind;
    std::string header, error;
    if (!BuildSfxHeader(options, fields, &header, &error)) {
        fprintf(stderr, "sfxtool: %s\n", error.c_str());
        return ExitUsage;
    }

    std::vector<char> stub, zip;
    // Without --stub the stub this tool was built with is written.
    if (!stubPath)
        stub.assign((const char *)StubImage, (const char *)StubImage + StubImageSize);
    else if (!ReadWholeFile(stubPath, stub)) {
        fprintf(stderr, "sfxtool: cannot read %s\n", stubPath);
        return ExitUnusable;
    }
    if (!ReadWholeFile(zipPath, zip)) {
        fprintf(stderr, "sfxtool: cannot read %s\n", zipPath);
        return ExitUnusable;
    }
    // PrepareStub runs on both the built-in and a named stub and reports its failure through
    // error.
    if (!PrepareStub(&stub, &error)) {
        fprintf(stderr, "sfxtool: %s\n", error.c_str());
        return ExitUnusable;
    }

    // The output is opened only after every input has been read and checked, so any earlier
    // failure leaves an existing file of that name as it was.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        /* Nothing of ours is there to clean up: whatever stands under
         * that name stays as it is. */
        fprintf(stderr, "sfxtool: cannot write %s\n", outPath);
        return ExitUnusable;
    }
    out.write(stub.data(), (std::streamsize)stub.size());
    out.write(header.data(), (std::streamsize)header.size());
    out.write(zip.data(), (std::streamsize)zip.size());
    out.close();
    // Checking the stream after close catches write and flush failures; the partial file is then
    // removed.
    if (!out) {
        fprintf(stderr, "sfxtool: cannot write %s\n", outPath);
        remove(outPath);
        return ExitUnusable;
    }
    return ExitDone;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return BadUsage(0);
    const char *cmd = argv[1];
    if (!strcmp(cmd, "help") || !strcmp(cmd, "--help") || !strcmp(cmd, "-h")) {
        fputs(Usage, stdout);
        return ExitDone;
    }
    // make opens no archive through ArchiveHandle and needs no CRC table, so it returns before
    // both are touched.
    if (!strcmp(cmd, "make"))
        return CommandMake(argc, argv);
    // The CRC table is built before any command reads members, since list and extract both walk
    // the archive.
    BuildCrcTable();
    int rc;
    if (!strcmp(cmd, "header"))
        rc = CommandHeader(argc, argv);
    else if (!strcmp(cmd, "list"))
        rc = CommandList(argc, argv);
    else if (!strcmp(cmd, "extract"))
        rc = CommandExtract(argc, argv);
    else
        return BadUsage("unknown command");
    // The archive handle opened by header, list or extract is closed here after the command
    // returns.
    PlatClose(ArchiveHandle);
    return rc;
}
