// format_example -- writes the worked example of docs/payload-format.md:
//
//   OUT/example.patch     a bare multi-file payload (header to trailer)
//   OUT/installed/        what the user has: app.ini version 1.0
//   OUT/expected/         the folder after a run: app.ini 1.1, the
//                         embedded help file, the old app.ini in backup/
//
// format_example.sh applies the payload with patchtool, compares the
// folder with OUT/expected and compares the payload byte for byte with
// the annotated hex in the document, so the example stays true.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "PayloadWriter.h"

using namespace pw;

static const uint32_t ExampleTime = 0x5A8B6000;  // 2025-04-11 12:00:00
// 功 is A5 5C in Big5: its trail byte is the "\" that is no separator.
static const char HelpName[] = "help\\功能.txt";
static const char HelpPath[] = "help/功能.txt";

static Bytes Text(const char *s) { return Bytes(s, s + strlen(s)); }

static const char Head[] = "[app]\r\nname=Demo\r\n";
static const char Comments[] =
    "; Settings of the Demo program.\r\n"
    "; name     shown in the title bar\r\n"
    "; version  the installed version, changed by updates\r\n"
    "; mode     slow or fast; fast needs version 1.1\r\n"
    "; Lines that start with a semicolon are comments; an update\r\n"
    "; keeps them as they are.\r\n";

static bool WriteIn(const std::string &root, const char *name, const Bytes &data)
{
    std::string path = root + "/" + name;
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')   // folders that exist already are fine
            mkdir(path.substr(0, i).c_str(), 0755);
    return WriteFileBytes(path, data);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: format_example OUT\n");
        return 64;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);

    Bytes oldIni = Text((std::string(Head) + "version=1.0\r\nmode=slow\r\n" + Comments).c_str());
    Bytes newIni = Text((std::string(Head) + "version=1.1\r\nmode=fast\r\n" + Comments).c_str());
    Bytes help = Text("Fast mode: set mode=fast in app.ini.\r\n");

    // "version=1." is copied and the changed digit is a tail, stored as
    // its difference from the old digit; the copy after it steps over
    // the old digit; "mode=fast" replaces "mode=slow" as an insert whose
    // first chunk is a delta against the old line and whose second is
    // stored raw; the comments are one long copy.
    const uint32_t versionEnd = (uint32_t)strlen(Head) + 10;  // after "version=1."
    std::vector<Command> commands = {
        Copy(0, versionEnd, 1),
        Copy(1, 2, 0),
        InsertChunks(11, {false, true}),
        Copy(11, (uint32_t)strlen(Comments), 0),
    };
    VariantSettings settings;
    settings.ChunkLength = 4;
    Encoding encoding;
    auto variant = MakeVariant(oldIni, newIni, commands, settings, Range(), &encoding);
    if (!encoding.MatchesTarget) {
        fprintf(stderr, "format_example: the commands do not give version 1.1: %s\n",
                encoding.Problem.c_str());
        return 1;
    }
    auto patched = PatchedFileRecord("app.ini", newIni, {variant});
    patched.NewTime = ExampleTime;

    PayloadPlan payload;
    // A 0 byte is a line break on screen; "#%" ends the shown text.
    payload.Info = std::string("Demo 1.1", 8) + '\0' + "Close Demo first.#%v1.1";
    payload.BackupFolder = "backup";
    payload.RegistryKey = "SOFTWARE\\Demo";
    payload.RegistryValue = "Path";
    payload.Records = {patched, EmbeddedFileRecord(HelpName, help, ExampleTime)};

    bool ok = WriteFileBytes(out + "/example.patch", BuildPayload(payload)) &&
              WriteIn(out + "/installed", "app.ini", oldIni) &&
              WriteIn(out + "/expected", "app.ini", newIni) &&
              WriteIn(out + "/expected", HelpPath, help) &&
              WriteIn(out + "/expected", "backup/app.ini", oldIni);
    if (!ok) {
        fprintf(stderr, "format_example: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
