/*
 * SelfCheck.cpp -- the maker's proof of its own output (SelfCheck.h).
 *
 * Layout of the work folder (system temporary folder):
 *
 *   patchmake<n>\payload.bin      the payload, as lodram would read it
 *   patchmake<n>\TRQ<i>.tmp       the engine's work files (its TempFolder
 *                                 points here during the check)
 *   patchmake<n>\v1\...           old version 1 under its stored names
 *   patchmake<n>\v2\...           ...
 *
 * Each version folder is patched exactly as lodram patches an
 * installation: load, check pass, apply pass, with the engine's own
 * code and a user interface that shows nothing.  Then every expected
 * file must be there, byte for byte the new version, with the new
 * version's time.  The folder is removed afterwards, whatever happened.
 */
#include "SelfCheck.h"

#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <system_error>

#include "PatchEngine.h"
#include "StoredNames.h"
#include "platform.h"

#ifdef _WIN32
#include <process.h>
#define GetPid _getpid
#else
#include <unistd.h>
#define GetPid getpid
#endif

/* Name of the file the single-file layout is applied to. */
static const char SingleTarget[] = "target.bin";

static bool SetPath(char out[TEXT_CAP], const std::string &path)
{
    if (path.size() >= TEXT_CAP)
        return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

/* A fresh folder in the system temporary folder. */
static bool MakeWorkFolder(std::string *folder)
{
    char temp[TEXT_CAP];
    if (!PlatTempFolder(temp, sizeof temp))
        return false;
    for (int i = 0; i < 1000; i++) {
        std::string name = std::string(temp) + "patchmake" + std::to_string(GetPid()) + "_" +
                           std::to_string(i);
        if (PlatPathKind(name.c_str()) == PlatMissing && PlatMakeFolder(name.c_str())) {
            *folder = name;
            return true;
        }
    }
    return false;
}

static bool WriteWhole(const std::string &path, const pw::Bytes &data)
{
    ForceFolders(path.c_str());
    PlatFile *f = PlatCreate(path.c_str());
    if (!f)
        return false;
    bool ok = data.empty() || PlatWrite(f, data.data(), (uint32_t)data.size());
    return PlatClose(f) && ok;
}

static bool ReadWhole(const std::string &path, pw::Bytes *data)
{
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead);
    uint64_t size = 0;
    if (!f)
        return false;
    bool ok = PlatSize(f, &size) && size < 0xFFFFFFFFu;
    if (ok) {
        data->resize((size_t)size);
        ok = size == 0 || PlatReadExact(f, data->data(), (uint32_t)size);
    }
    PlatClose(f);
    return ok;
}

/* Lay out one old version under 'root'. */
static bool LayOut(const OldVersion &version, const std::string &root, bool multiFile,
                   std::string *error)
{
    for (const TreeFile &file : version.Files) {
        pw::Bytes data;
        if (!ReadTreeFile(file, &data, error))
            return false;
        char path[TEXT_CAP];
        if (!JoinPath(path, root.c_str(), multiFile ? file.Name.c_str() : SingleTarget) ||
            !WriteWhole(path, data)) {
            *error = "self-check: cannot copy \"" + DisplayName(file.Name) +
                     "\" into the temporary folder " + root;
            return false;
        }
    }
    return true;
}

/* The engine's run over one laid-out version; false with the engine's
 * own message when it refuses or fails. */
static bool Apply(const std::string &payloadPath, const std::string &target, std::string *error)
{
    SetEngineReport(NULL);
    bool ok = false;
    try {
        SetPath(PatchFilePath, payloadPath);
        LoadPatch();
        SetPath(SourceRoot, target);
        SetPath(TargetRoot, target);
        ForgetChecksums();
        if (!ProcessRecords(true, false))
            *error = "the patch does not fit it";
        else if (!ProcessRecords(false, false))
            *error = "the patch could not be applied to it";
        else
            ok = true;
    } catch (const PatchError &e) {
        *error = DisplayName(e.Text);
    }
    ClosePatchFile();
    ReleaseEngineFiles();
    ForgetChecksums();
    return ok;
}

/* Equal but for the excluded range, as lodram compares versions. */
static bool SameOutsideRange(const pw::Bytes &a, const pw::Bytes &b, pw::Range range)
{
    if (a.size() != b.size())
        return false;
    uint64_t from = range.Start, to = (uint64_t)range.Start + range.Length;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && (range.Length == 0 || i < from || i >= to))
            return false;
    return true;
}

/* The file as a version's copy holds it ("" when it has none). */
static bool ReadCopy(const std::string &root, bool multiFile, const ExpectedFile &want,
                     std::string *path, pw::Bytes *data)
{
    char p[TEXT_CAP];
    if (!JoinPath(p, root.c_str(), multiFile ? want.New.Name.c_str() : SingleTarget))
        return false;
    *path = p;
    return ReadWhole(p, data);
}

/* After patching: the new version's bytes, and its time unless lodram
 * found the file up to date before (it leaves such a file alone). */
static bool Compare(const std::string &root, bool multiFile, const ExpectedFile &want,
                    bool wasUpToDate, std::string *error)
{
    pw::Bytes newData, got;
    if (!ReadTreeFile(want.New, &newData, error))
        return false;
    std::string shown = "\"" + DisplayName(want.New.Name) + "\"";
    if (pw::Checksum(newData) != want.Checksum) {
        *error = shown + " of the new version changed while the patch was made";
        return false;
    }
    std::string path;
    if (!ReadCopy(root, multiFile, want, &path, &got)) {
        *error = shown + " is missing after patching";
        return false;
    }
    if (!SameOutsideRange(got, newData, want.Range)) {
        *error = shown + " differs from the new version after patching";
        return false;
    }
    if (!wasUpToDate && PlatGetDosTime(path.c_str()) != want.New.DosTime) {
        *error = shown + " has not the new version's time after patching";
        return false;
    }
    return true;
}

/* Which expected files a laid-out version already holds. */
static std::vector<bool> UpToDate(const std::string &root, bool multiFile,
                                  const std::vector<ExpectedFile> &expected)
{
    std::vector<bool> up(expected.size(), false);
    for (size_t k = 0; k < expected.size(); k++) {
        pw::Bytes have, want;
        std::string path, ignored;
        up[k] = ReadCopy(root, multiFile, expected[k], &path, &have) &&
                have.size() == expected[k].New.Size &&
                ReadTreeFile(expected[k].New, &want, &ignored) &&
                SameOutsideRange(have, want, expected[k].Range);
    }
    return up;
}

/* The work folder's path is ASCII (the temporary folder's, see the
 * POSIX backend) with "\" separators, which the file system natively
 * wants as "/". */
static void RemoveFolder(std::string folder)
{
#ifndef _WIN32
    for (char &c : folder)
        if (c == '\\')
            c = '/';
#endif
    std::error_code ec;
    std::filesystem::remove_all(PathFromArgument(folder.c_str()), ec);
}

bool CheckPayload(const pw::Bytes &payload, bool multiFile, const std::vector<OldVersion> &olds,
                  const std::vector<ExpectedFile> &expected, std::string *error)
{
    std::string work;
    if (!MakeWorkFolder(&work)) {
        *error = "self-check: cannot create a folder in the temporary folder";
        return false;
    }
    std::string payloadPath = work + "\\payload.bin";
    char savedTemp[TEXT_CAP];
    memcpy(savedTemp, TempFolder, TEXT_CAP);
    SetPath(TempFolder, work + "\\");
    bool ok = WriteWhole(payloadPath, payload);
    if (!ok)
        *error = "self-check: cannot write the payload into " + work;
    for (size_t v = 0; ok && v < olds.size(); v++) {
        std::string root = work + "\\v" + std::to_string(v + 1);
        std::string why;
        ok = PlatMakeFolder(root.c_str()) && LayOut(olds[v], root, multiFile, &why);
        std::string target = multiFile ? root : root + "\\" + SingleTarget;
        std::vector<bool> upToDate;
        if (ok)
            upToDate = UpToDate(root, multiFile, expected);
        if (ok && !Apply(payloadPath, target, &why))
            ok = false;
        for (size_t k = 0; ok && k < expected.size(); k++)
            ok = Compare(root, multiFile, expected[k], upToDate[k], &why);
        if (!ok)
            *error = "self-check failed on " + olds[v].Label + ": " +
                     (why.empty() ? "cannot create its copy in " + root : why);
    }
    memcpy(TempFolder, savedTemp, TEXT_CAP);
    RemoveFolder(work);
    return ok;
}
