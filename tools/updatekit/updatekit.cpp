/*
 * updatekit.cpp -- from installed versions and a new version to the one
 * download a vendor ships:
 *
 *   updatekit build --old DIR [--old DIR ...] --new DIR -o update.exe [options]
 *   updatekit deflate FILE [-o OUT]
 *
 *   old/new folders --maker + self-check--> payload
 *   lodram.exe (built in) + payload --attach--> patcher    [--sign: signed]
 *   patcher --deflate, one member, name in code page 950--> ZIP archive
 *   sfxstub.exe (built in) + header + archive --> update.exe [--sign: signed]
 *
 * The header's command starts the patcher from the folder it was just
 * extracted to and names that folder as its target; with --registry the
 * default folder is the installation's registry value, so the patcher
 * lands beside the files it patches.
 *
 * update.exe is written under a temporary name beside it and renamed
 * into place only when complete (signed, when asked); every temporary
 * file is removed on failure, so a failed build leaves nothing behind
 * and an older update.exe of that name untouched.  Exit codes: 0 built,
 * 2 failed (nothing written), 64 bad usage.
 *
 * "deflate" gives the size the archive's deflate (MemberDeflate.h) makes
 * of any file, and with -o writes that raw stream: the patch-size
 * benchmark judges the maker's payloads by what would be shipped.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "Attach.h"
#include "FinishedFile.h"
#include "MakeArguments.h"
#include "MemberDeflate.h"
#include "OneMemberZip.h"
#include "SfxWriter.h"
#include "ShippedImages.h"
#include "Sign.h"
#include "StoredNames.h"
#include "platform.h"

enum { ExitBuilt = 0, ExitFailed = 2, ExitUsage = 64 };

/* Option bits of the self-extractor's header. */
enum {
    HideOverwriteChoice = 0x04,
    OverwriteExisting = 0x08,
    /* An update replaces the patcher a former update left in the folder,
     * without asking: nothing else is extracted. */
    DefaultOptions = HideOverwriteChoice | OverwriteExisting
};

static const char DefaultPatcherName[] = "lodram.exe";
/* The stub's marker for the destination folder, with its backslash. */
static const char FolderMarker[] = "><";

static const char Usage[] =
    "usage: updatekit build --old OLD [--old OLD2 ...] --new NEW -o UPDATE.EXE [options]\n"
    "\n"
    "Makes the patch from OLD to NEW, attaches it to lodram.exe and packs that\n"
    "into a self-extracting UPDATE.EXE that, run by the user, writes the\n"
    "patcher into the installation's folder and starts it there.\n"
    "\n"
    "The patch:\n";
static const char UsageSfx[] =
    "\n"
    "The self-extracting file:\n"
    "--caption TEXT           title of its dialog (default: the stub's own)\n"
    "--folder FOLDER          folder it offers: a path, \"><\" (the temporary\n"
    "                         folder) or HKLM\\KEY\\VALUE (a registry value);\n"
    "                         default: the --registry value, else \"><\"\n"
    "--message TEXT           a message shown before its dialog\n"
    "--options N              its option byte (default 0x0C: an existing patcher\n"
    "                         is overwritten without asking; 0x40 extracts and\n"
    "                         starts the patcher without a click)\n"
    "--name NAME              the patcher's file name (default lodram.exe)\n"
    "--sign CERT KEY          sign the patcher and UPDATE.EXE (Authenticode, with\n"
    "                         osslsigncode; UPDATEKIT_OSSLSIGNCODE names another)\n"
    "--timestamp URL          time-stamp the signatures (RFC 3161 server)\n"
    "--key-password-file FILE the signing key's password\n"
    "\n"
    "exit: 0 built, 2 failed (nothing written), 64 bad usage\n"
    "\n"
    "usage: updatekit deflate FILE [-o OUT]\n"
    "\n"
    "Prints the size of FILE deflated as update.exe's archive deflates the\n"
    "patcher, and what made it; -o OUT writes that raw deflate stream.\n";

/* ---- the request -------------------------------------------------- */

static MakeArguments Maker;
static SfxHeaderTexts Header;
static bool FolderGiven;
static unsigned HeaderOptions = DefaultOptions;
static std::string PatcherName;               /* code page 950 */
static const char *Output;
static SigningKey Signing;

/* ---- what was built, for the report -------------------------------- */

static MakeSummary Summary;
static size_t PayloadBytes, PatcherBytes, ArchiveBytes, HeaderBytes, TotalBytes;

/* ---- temporary files beside the output ------------------------------ */

enum { UnsignedPatcher, SignedPatcher, UnsignedUpdate, SignedUpdate, TemporaryCount };
static const char *const TemporarySuffix[TemporaryCount] = {
    ".patcher-tmp", ".patcher-signed-tmp", ".updatekit-tmp", ".signed-tmp"};

/* Only what this run made is removed: a file of such a name that was
 * there before is someone else's. */
static bool Made[TemporaryCount];

static std::string Temporary(int which) { return std::string(Output) + TemporarySuffix[which]; }

static void RemoveTemporaries(void)
{
    for (int i = 0; i < TemporaryCount; i++)
        if (Made[i])
            PlatDeleteFile(Temporary(i).c_str());
}

static int BadUsage(const std::string &why)
{
    if (!why.empty())
        fprintf(stderr, "updatekit: %s\n", why.c_str());
    fputs(Usage, stderr);
    fputs(MakeOptionsHelp, stderr);
    fputs(UsageSfx, stderr);
    return ExitUsage;
}

static int Fail(const std::string &why)
{
    fprintf(stderr, "updatekit: %s; nothing written\n", why.c_str());
    RemoveTemporaries();
    return ExitFailed;
}

/* ---- command line --------------------------------------------------- */

static bool TextArgument(const char *value, std::string *out, std::string *error)
{
    if (ArgumentToCp950(value, out))
        return true;
    *error = std::string("\"") + value + "\" holds characters code page 950 (Big5) cannot hold";
    return false;
}

/* One of build's own options at argv[*i].  0 taken, else an exit code. */
static int TakeBuildArgument(int argc, char **argv, int *i)
{
    std::string a = argv[*i], error;
    if (a == "--sign") {
        if (*i + 2 >= argc)
            return BadUsage("--sign needs a certificate file and a key file");
        Signing.Certificates = argv[*i + 1];
        Signing.Key = argv[*i + 2];
        *i += 2;
        return 0;
    }
    if (*i + 1 >= argc)
        return BadUsage("unknown option or missing value: " + a);
    const char *value = argv[++*i];
    if (a == "-o") {
        Output = value;
    } else if (a == "--timestamp") {
        Signing.TimestampUrl = value;
    } else if (a == "--key-password-file") {
        Signing.PasswordFile = value;
    } else if (a == "--caption") {
        if (!TextArgument(value, &Header.Caption, &error))
            return Fail(error);
    } else if (a == "--folder") {
        if (!TextArgument(value, &Header.Folder, &error))
            return Fail(error);
        FolderGiven = true;
    } else if (a == "--message") {
        if (!TextArgument(value, &Header.Message, &error))
            return Fail(error);
    } else if (a == "--options") {
        char *end = NULL;
        unsigned long n = strtoul(value, &end, 0);
        if (!*value || *end || n > 255)
            return BadUsage("--options takes 0 to 255");
        HeaderOptions = (unsigned)n;
    } else if (a == "--name") {
        /* One valid Windows file name: no separator, none of <>|:"?*. */
        if (!ComponentToCp950(PathFromArgument(value), &PatcherName))
            return BadUsage(std::string("--name \"") + value +
                            "\" is no Windows file name in code page 950");
    } else {
        return BadUsage("unknown option: " + a);
    }
    return 0;
}

static int ReadArguments(int argc, char **argv)
{
    std::string error;
    for (int i = 0; i < argc; i++) {
        switch (TakeMakeArgument(argc, argv, &i, &Maker, &error)) {
        case MakeArgumentTaken:
            continue;
        case MakeArgumentBadUsage:
            return BadUsage(error);
        case MakeArgumentUnusable:
            return Fail(error);
        case MakeArgumentOther:
            break;
        }
        int status = TakeBuildArgument(argc, argv, &i);
        if (status != 0)
            return status;
    }
    bool usage = false;
    if (!Output || !*Output)
        return BadUsage("-o is required");
    if (!FinishMakeArguments(&Maker, &error, &usage))
        return usage ? BadUsage(error) : Fail(error);
    if (!Signing.Certificates && (Signing.TimestampUrl || Signing.PasswordFile))
        return BadUsage("--timestamp and --key-password-file go with --sign");
    if (PatcherName.empty())
        PatcherName = DefaultPatcherName;
    return 0;
}

/* ---- the steps ------------------------------------------------------ */

/* Without a folder of its own, the update offers where the installation
 * is (its registry value) or, without one, the temporary folder. */
static void SettleHeader(void)
{
    const MakeOptions &o = Maker.Options;
    if (!FolderGiven)
        Header.Folder = o.HasRegistry ? "HKLM\\" + o.RegistryKey + "\\" + o.RegistryValue
                                      : std::string(FolderMarker);
    /* The patcher from the folder just written, that folder its target.
     * The marker stands for the folder with a trailing backslash; the
     * quotes keep a folder with blanks one argument, and the patcher
     * reads quotes as on/off only, so the backslash before the closing
     * quote is just a backslash. */
    Header.Command = std::string(FolderMarker) + PatcherName + "|\"" + FolderMarker + "\"";
}

/* A step that cannot start at all should fail before minutes of
 * diffing: the output's folder must take our temporary file. */
static bool CheckOutputPlace(std::string *error)
{
    if (PlatPathKind(Output) == PlatIsFolder) {
        *error = std::string("\"") + Output + "\" is a folder";
        return false;
    }
    std::string temporary = Temporary(UnsignedUpdate);
    PlatFile *f = PlatCreateNew(temporary.c_str());
    if (!f) {
        *error = "cannot create \"" + temporary + "\" beside the output" +
                 (PlatPathKind(temporary.c_str()) == PlatIsFile
                      ? " (left by an interrupted build? remove it)" : "");
        return false;
    }
    Made[UnsignedUpdate] = true;
    PlatClose(f);
    return true;
}

static bool WriteBytes(const std::string &path, const std::vector<std::vector<uint8_t>> &parts)
{
    PlatFile *f = PlatCreate(path.c_str());
    if (!f)
        return false;
    bool ok = true;
    for (const std::vector<uint8_t> &part : parts)
        ok = ok && (part.empty() || PlatWrite(f, part.data(), (uint32_t)part.size()));
    return PlatClose(f) && ok;
}

static bool MakePatcher(std::vector<uint8_t> *patcher, std::string *error)
{
    pw::Bytes payload;
    if (!MakePatch(Maker.Options, ConsoleMakeProgress(Maker.Quiet), &payload, error, &Summary))
        return false;
    PayloadBytes = payload.size();
    std::vector<uint8_t> lodram(LodramImage, LodramImage + LodramImageSize);
    if (!AttachPayload(lodram, payload, patcher, error))
        return false;
    if (Signing.Certificates) {
        std::string in = Temporary(UnsignedPatcher), out = Temporary(SignedPatcher);
        Made[UnsignedPatcher] = Made[SignedPatcher] = true;
        if (!WriteBytes(in, {*patcher})) {
            *error = "cannot write \"" + in + "\"";
            return false;
        }
        if (!SignProgram(Signing, in.c_str(), out.c_str(), error))
            return false;
        if (!pw::ReadFileBytes(out, patcher)) {
            *error = "cannot read the signed patcher \"" + out + "\"";
            return false;
        }
        PlatDeleteFile(in.c_str());
        PlatDeleteFile(out.c_str());
    }
    PatcherBytes = patcher->size();
    return true;
}

static uint32_t DosTimeNow(void)
{
    time_t now = time(NULL);
    struct tm *t = localtime(&now);
    if (!t || t->tm_year < 80)
        return (1u << 21) | (1u << 16);            /* 1980-01-01 00:00 */
    return (uint32_t)(t->tm_year - 80) << 25 | (uint32_t)(t->tm_mon + 1) << 21 |
           (uint32_t)t->tm_mday << 16 | (uint32_t)t->tm_hour << 11 |
           (uint32_t)t->tm_min << 5 | (uint32_t)(t->tm_sec / 2);
}

static bool WriteUpdate(const std::vector<uint8_t> &patcher, std::string *error)
{
    std::vector<uint8_t> zip;
    if (!BuildOneMemberZip(PatcherName, patcher, DosTimeNow(), &zip, error))
        return false;
    ArchiveBytes = zip.size();
    std::string header;
    if (!BuildSfxHeader(HeaderOptions, Header, &header, error))
        return false;
    HeaderBytes = header.size();
    std::vector<char> stub(StubImage, StubImage + StubImageSize);
    if (!PrepareStub(&stub, error))
        return false;

    std::string written = Temporary(UnsignedUpdate);
    if (!WriteBytes(written, {std::vector<uint8_t>(stub.begin(), stub.end()),
                              std::vector<uint8_t>(header.begin(), header.end()), zip})) {
        *error = "cannot write \"" + written + "\"";
        return false;
    }
    if (Signing.Certificates) {
        std::string signedUpdate = Temporary(SignedUpdate);
        Made[SignedUpdate] = true;
        if (!SignProgram(Signing, written.c_str(), signedUpdate.c_str(), error))
            return false;
        PlatDeleteFile(written.c_str());
        written = signedUpdate;
    }
    pw::Bytes finished;
    TotalBytes = pw::ReadFileBytes(written, &finished) ? finished.size() : 0;
    const char *why = "cannot write";
    if (!PutInPlace(written.c_str(), Output, &why)) {
        *error = std::string(why) + " \"" + Output + "\"";
        return false;
    }
    return true;
}

static void Report(void)
{
    const char *sign = Signing.Certificates ? ", signed" : "";
    printf("built %s: %zu bytes%s\n", Output, TotalBytes, sign);
    printf("  files:    %zu patched, %zu embedded, %zu unchanged; %zu old version%s\n",
           Summary.Patched, Summary.Embedded, Summary.Unchanged, Summary.OldVersions,
           Summary.OldVersions == 1 ? "" : "s");
    printf("  variants: %zu\n", Summary.Variants);
    printf("  payload:  %zu bytes\n", PayloadBytes);
    printf("  patcher:  %zu bytes (lodram.exe %lu + payload%s)\n", PatcherBytes,
           LodramImageSize, Signing.Certificates ? " + signature" : "");
    printf("  archive:  %zu bytes (%s, %s)\n", ArchiveBytes, PatcherName.c_str(),
           MemberCompressor);
    printf("  stub:     %d bytes + header %zu bytes\n", (int)StubImageSize, HeaderBytes);
}

static int Build(int argc, char **argv)
{
    int status = ReadArguments(argc, argv);
    if (status != 0)
        return status;
    SettleHeader();
    std::string error;
    std::vector<uint8_t> patcher;
    if (!CheckOutputPlace(&error) || !MakePatcher(&patcher, &error) ||
        !WriteUpdate(patcher, &error))
        return Fail(error);
    RemoveTemporaries();
    Report();
    return ExitBuilt;
}

/* updatekit deflate FILE [-o OUT] */
static int DeflateFile(int argc, char **argv)
{
    if (!(argc == 1 || (argc == 3 && strcmp(argv[1], "-o") == 0)))
        return BadUsage("deflate takes FILE and optionally -o OUT");
    std::vector<uint8_t> data, packed;
    const char *compressor = "";
    if (!pw::ReadFileBytes(argv[0], &data)) {
        fprintf(stderr, "updatekit: cannot read \"%s\"\n", argv[0]);
        return ExitFailed;
    }
    if (!DeflateMember(data, &packed, &compressor)) {
        fputs("updatekit: out of memory while compressing\n", stderr);
        return ExitFailed;
    }
    if (argc == 3 && !WriteBytes(argv[2], {packed})) {
        fprintf(stderr, "updatekit: cannot write \"%s\"\n", argv[2]);
        PlatDeleteFile(argv[2]);
        return ExitFailed;
    }
    printf("%zu bytes, %s\n", packed.size(), compressor);
    return ExitBuilt;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "build") == 0)
        return Build(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "deflate") == 0)
        return DeflateFile(argc - 2, argv + 2);
    if (argc >= 2 && (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(Usage, stdout);
        fputs(MakeOptionsHelp, stdout);
        fputs(UsageSfx, stdout);
        return ExitBuilt;
    }
    return BadUsage("");
}
