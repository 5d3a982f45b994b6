// makesample -- writes the built-in sample of the kit into a folder:
//
//   OUT/installed/   what a user has: version 1 of a small application
//   OUT/expected/    what the patch must turn it into: version 2
//   OUT/sample.patch a multi-file patch payload from version 0 or 1 to 2
//   OUT/single.patch a single-file patch of bin/app.dat from 1 to 2
//
// Version 2 changes a text file, rewrites a binary with inserted, deleted
// and scattered changed bytes (reachable from version 0 through a chain of
// two variants, or from version 1 directly), and adds an embedded file in
// a new folder whose Big5 name holds a 0x5C trail byte.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "PayloadWriter.h"

using namespace pw;

static const uint32_t Time2 = 0x5A8B6000; // 2025-04-11 12:00:00
static const char NewFeatureName[] = "docs/新功能.txt"; // 功 = A5 5C in Big5

static Bytes Text(const char *s) { return Bytes(s, s + strlen(s)); }

static Bytes Binary(uint32_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto &c : b)
        c = (uint8_t)(rng() % 64); // compressible-ish, like code
    return b;
}

// Version n+1 of the binary from version n: 1000 bytes inserted at a, 3000
// deleted at b, and a run of changed bytes at c (a < c < b).
static Bytes NextVersion(const Bytes &old, uint32_t a, uint32_t c, uint32_t b, uint32_t seed,
                         std::vector<Command> *commands)
{
    std::mt19937 rng(seed);
    Bytes out(old.begin(), old.begin() + a);
    for (int i = 0; i < 1000; i++)
        out.push_back((uint8_t)rng());
    out.insert(out.end(), old.begin() + a, old.begin() + c);
    for (int i = 0; i < 400; i++)
        out.push_back((uint8_t)(old[c + i] + 1 + (i % 3)));
    out.insert(out.end(), old.begin() + c + 400, old.begin() + b);
    out.insert(out.end(), old.begin() + b + 3000, old.end());

    commands->clear();
    commands->push_back(Copy(0, a));
    commands->push_back(Insert(1000, true));                 // new bytes, stored raw
    commands->push_back(Copy(0, c - a));
    commands->push_back(Insert(400, false));                 // small changes, as deltas
    commands->push_back(Copy(400, b - c - 400));             // past the changed run
    commands->push_back(Copy(3000, (uint32_t)old.size() - b - 3000)); // past the deleted block
    return out;
}

static bool Save(const std::string &root, const std::string &name, const Bytes &data)
{
    std::string path = root + "/" + name;
    for (size_t i = root.size() + 1; i < path.size(); i++)
        if (path[i] == '/') {
            path[i] = 0;
            mkdir(path.c_str(), 0755);
            path[i] = '/';
        }
    if (!WriteFileBytes(path, data)) {
        fprintf(stderr, "makesample: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: makesample OUTFOLDER\n");
        return 64;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);

    Bytes readme1 = Text("Sample application, version 1.\r\nRun app.exe to start.\r\n");
    Bytes readme2 = Text("Sample application, version 2.\r\nRun app.exe to start.\r\nNew: see docs.\r\n");
    Bytes app0 = Binary(180000, 7);
    std::vector<Command> step1, step2;
    Bytes app1 = NextVersion(app0, 20000, 60000, 150000, 11, &step1);
    Bytes app2 = NextVersion(app1, 40000, 90000, 160000, 13, &step2);
    Bytes feature = Text("版本二的新功能說明。\r\n");

    PayloadPlan plan;
    plan.LayoutMode = MultiFile;
    plan.Info = "Sample patch: version 1 (or 0) to version 2.#%";
    plan.BackupFolder = "backup";
    plan.Records.push_back(PatchedFileRecord(
        "readme.txt", readme2, {MakeVariant(readme1, readme2, PlanSimple(readme1, readme2))}));
    plan.Records.back().NewTime = Time2;
    plan.Records.push_back(PatchedFileRecord(
        "bin/app.dat", app2, {MakeVariant(app0, app1, step1), MakeVariant(app1, app2, step2)}));
    plan.Records.back().NewTime = Time2;
    plan.Records.push_back(EmbeddedFileRecord(NewFeatureName, feature, Time2));

    PayloadPlan single;
    single.LayoutMode = SingleFile;
    single.Info = "Sample single-file patch of app.dat.";
    single.Records.push_back(PatchedFileRecord("", app2, {MakeVariant(app1, app2, step2)}));
    single.Records.back().NewTime = Time2;

    bool ok = Save(out, "installed/readme.txt", readme1) && Save(out, "installed/bin/app.dat", app1) &&
              Save(out, "expected/readme.txt", readme2) && Save(out, "expected/bin/app.dat", app2) &&
              Save(out, std::string("expected/") + NewFeatureName, feature) &&
              Save(out, "single/app.dat", app1) &&
              Save(out, "sample.patch", BuildPayload(plan)) &&
              Save(out, "single.patch", BuildPayload(single));
    return ok ? 0 : 1;
}
