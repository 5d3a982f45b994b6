/*
 * PatchMaker.cpp -- old and new versions to a checked payload
 * (PatchMaker.h).
 *
 * Steps: settle the layout from what --new is; list the versions; check
 * the options against the lists; then one file at a time (only one
 * file's versions are in memory at once) decide left out / embedded /
 * patched and diff the chain; build the payload with the payload
 * writer; apply it to every old version (SelfCheck.cpp).
 */
#include "PatchMaker.h"

#include <string.h>
#include <algorithm>
#include <system_error>
#include <utility>

#include "Differ.h"
#include "PatchEngine.h"
#include "SelfCheck.h"
#include "SourceTree.h"
#include "StoredNames.h"

namespace fs = std::filesystem;

bool MakerBreaksEncoding = false;

/* Limits of the payload format (and of lodram's tables). */
enum : uint64_t {
    MaxInfoLength = 1003,
    MaxShortString = 255,
    MaxVariants = 20,
    MaxFileSize = 0x7FFFFFFF      /* files of 2 GiB or more are outside */
};
/* Files from this size on report their progress in percent. */
enum : uint64_t { PercentFrom = 4 << 20 };

namespace {

/* Everything one run needs, so the steps below stay short. */
struct Job {
    Job(const MakeOptions &options, const MakeProgress &progress)
        : Options(options), Progress(progress) {}
    const MakeOptions &Options;
    const MakeProgress &Progress;
    bool MultiFile = false;
    Tree NewFiles;
    std::vector<Tree> OldFiles;               /* one per --old */
    std::vector<bool> OldDiffers;             /* some new file differs from it */
    pw::PayloadPlan Payload;
    std::vector<ExpectedFile> Expected;
    std::vector<OldVersion> Olds;
    std::string Error;

    bool Fail(const std::string &text)
    {
        Error = text;
        return false;
    }
    void Say(const std::string &text) const
    {
        if (Progress.Line)
            Progress.Line(text, Progress.Ctx);
    }
};

std::string Shown(const fs::path &path)
{
#ifdef _WIN32
    return path.string();
#else
    return path.native();
#endif
}

/* The information block is read through a fixed byte permutation (its
 * stored form is the old DOS code page; lodram turns it into the ANSI
 * one) and a byte 0 shows as a line break.  The maker stores the bytes
 * that permutation turns into the code page 950 text we want shown. */
bool EncodeInfo(const std::string &text, std::string *block, std::string *error)
{
    unsigned char inverse[256];
    for (int c = 0; c < 256; c++)
        inverse[InfoCharacter((unsigned char)c)] = (unsigned char)c;
    block->clear();
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();          /* a text file's last line break shows nothing */
    for (size_t i = 0; i < t.size(); i++) {
        unsigned char c = (unsigned char)t[i];
        if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
            continue;
        if (c == '#' && i + 1 < t.size() && t[i + 1] == '%') {
            *error = "the information text may not contain \"#%\" (lodram ends the text there)";
            return false;
        }
        block->push_back((char)(c == '\n' ? 0 : inverse[c]));
    }
    return true;
}

bool CheckTexts(Job &job)
{
    const MakeOptions &o = job.Options;
    if (!EncodeInfo(o.Info, &job.Payload.Info, &job.Error))
        return false;
    if (job.Payload.Info.size() > MaxInfoLength)
        return job.Fail("the information text has " + std::to_string(job.Payload.Info.size()) +
                        " bytes in code page 950; at most " + std::to_string(MaxInfoLength) +
                        " fit");
    if (o.BackupFolder.size() > MaxShortString || !IsSafeRelativeName(o.BackupFolder.c_str()))
        return job.Fail("the backup folder name \"" + DisplayName(o.BackupFolder) +
                        "\" cannot be used: it must be a relative name of at most 255 bytes");
    if (o.RegistryKey.size() > MaxShortString || o.RegistryValue.size() > MaxShortString)
        return job.Fail("the registry key and value name may have at most 255 bytes each");
    return true;
}

/* ---- layout ----------------------------------------------------------- */

bool SettleLayout(Job &job)
{
    const MakeOptions &o = job.Options;
    std::error_code ec;
    if (o.Olds.empty())
        return job.Fail("no old version given (--old)");
    if (!fs::exists(o.New, ec))
        return job.Fail("the new version \"" + Shown(o.New) + "\" does not exist");
    job.MultiFile = fs::is_directory(o.New, ec);
    for (const fs::path &old : o.Olds) {
        if (!fs::exists(old, ec))
            return job.Fail("the old version \"" + Shown(old) + "\" does not exist");
        if (fs::is_directory(old, ec) != job.MultiFile)
            return job.Fail(job.MultiFile
                                ? "the new version is a folder, so \"" + Shown(old) + "\" must be one too"
                                : "the new version is a file, so \"" + Shown(old) + "\" must be one too");
    }
    if (o.Olds.size() > MaxVariants)
        return job.Fail("at most " + std::to_string((int)MaxVariants) + " old versions fit one patch");
    return true;
}

bool ListVersions(Job &job)
{
    const MakeOptions &o = job.Options;
    job.OldFiles.resize(o.Olds.size());
    job.OldDiffers.assign(o.Olds.size(), false);
    if (!job.MultiFile) {
        /* The single-file layout stores no names: the file's own name
         * only serves --optional and --exclude. */
        TreeFile f;
        if (!StatFile(o.New, &f, &job.Error))
            return false;
        std::string name;
        if (!ComponentToCp950(o.New.filename(), &name))
            name = "?";
        f.Name = name;
        job.NewFiles[NameKey(name)] = f;
        for (size_t v = 0; v < o.Olds.size(); v++) {
            TreeFile old;
            if (!StatFile(o.Olds[v], &old, &job.Error))
                return false;
            old.Name = name;
            job.OldFiles[v][NameKey(name)] = old;
        }
        return true;
    }
    if (!ScanTree(o.New, &job.NewFiles, &job.Error))
        return false;
    if (job.NewFiles.empty())
        return job.Fail("the new version \"" + Shown(o.New) + "\" holds no files");
    for (size_t v = 0; v < o.Olds.size(); v++)
        if (!ScanTree(o.Olds[v], &job.OldFiles[v], &job.Error))
            return false;
    std::string backup = NameKey(job.Options.BackupFolder) + "\\";
    for (const auto &entry : job.NewFiles)
        if (entry.first.compare(0, backup.size(), backup) == 0 || entry.first + "\\" == backup)
            return job.Fail("the new version has \"" + DisplayName(entry.second.Name) +
                            "\" in the backup folder, where lodram keeps replaced files");
    return true;
}

/* Every option must name something: a typo would otherwise make a patch
 * that quietly lacks what was asked for. */
bool CheckOptionsAgainstTrees(Job &job)
{
    const MakeOptions &o = job.Options;
    for (const ExcludeOption &e : o.Excludes)
        if (!job.NewFiles.count(NameKey(e.Name)))
            return job.Fail("--exclude: the new version has no file \"" + DisplayName(e.Name) + "\"");
    for (const std::string &glob : o.Optional) {
        bool any = false;
        for (const auto &entry : job.NewFiles)
            any = any || GlobMatches(glob, entry.second.Name);
        if (!any)
            return job.Fail("--optional: \"" + DisplayName(glob) + "\" matches no file of the new version");
    }
    for (const RenameOption &r : o.Renames) {
        if (!job.MultiFile)
            return job.Fail("--rename needs folders (the multi-file layout)");
        if (!job.NewFiles.count(NameKey(r.NewName)))
            return job.Fail("--rename: the new version has no file \"" + DisplayName(r.NewName) + "\"");
        bool any = false;
        for (const Tree &t : job.OldFiles)
            any = any || t.count(NameKey(r.OldName));
        if (!any)
            return job.Fail("--rename: no old version has a file \"" + DisplayName(r.OldName) + "\"");
    }
    return true;
}

/* ---- one file ----------------------------------------------------------- */

struct Source {
    size_t Version;
    TreeFile File;
    pw::Bytes Data;
};

/* The old files that stand for new file 'name', one per old version
 * that has one: under the name a --rename gives, else under its own. */
std::vector<Source> SourcesOf(const Job &job, const std::string &name)
{
    std::string oldKey;
    for (const RenameOption &r : job.Options.Renames)
        if (NameKey(r.NewName) == NameKey(name))
            oldKey = NameKey(r.OldName);
    std::vector<Source> sources;
    for (size_t v = 0; v < job.OldFiles.size(); v++) {
        const Tree &t = job.OldFiles[v];
        auto it = oldKey.empty() ? t.end() : t.find(oldKey);
        if (it == t.end())
            it = t.find(NameKey(name));
        if (it != t.end())
            sources.push_back(Source{v, it->second, pw::Bytes()});
    }
    return sources;
}

pw::Range RangeOf(const Job &job, const std::string &name)
{
    pw::Range r;
    for (const ExcludeOption &e : job.Options.Excludes)
        if (NameKey(e.Name) == NameKey(name)) {
            r.Start = e.Start;
            r.Length = e.Length;
        }
    return r;
}

bool IsOptional(const Job &job, const std::string &name)
{
    for (const std::string &glob : job.Options.Optional)
        if (GlobMatches(glob, name))
            return true;
    return false;
}

/* Same content as far as lodram can tell: size and checksum under the
 * file's excluded range. */
bool SameVersion(const pw::Bytes &a, const pw::Bytes &b, pw::Range range)
{
    return a.size() == b.size() && (a == b || pw::Checksum(a, range) == pw::Checksum(b, range));
}

void ReportPercent(uint64_t done, uint64_t total, void *ctx)
{
    const Job *job = (const Job *)ctx;
    if (job->Progress.Percent && total)
        job->Progress.Percent((int)(done * 100 / total), job->Progress.Ctx);
}

/* The chain of distinct old contents, oldest first: an old version that
 * already equals the new one needs no variant (lodram finds it up to
 * date), and of equal old contents only the last is kept, since the
 * chain runs on from the first variant that matches. */
std::vector<Source *> ChainOf(std::vector<Source> &sources, const pw::Bytes &newer, pw::Range range)
{
    std::vector<Source *> chain;
    for (size_t i = 0; i < sources.size(); i++) {
        if (SameVersion(sources[i].Data, newer, range))
            continue;
        bool later = false;
        for (size_t k = i + 1; k < sources.size(); k++)
            later = later || SameVersion(sources[i].Data, sources[k].Data, range);
        if (!later)
            chain.push_back(&sources[i]);
    }
    return chain;
}

bool DiffChain(Job &job, const std::string &name, const std::vector<Source *> &chain,
               const pw::Bytes &newData, pw::Range range, std::vector<pw::VariantPlan> *variants)
{
    bool large = newData.size() >= PercentFrom;
    for (size_t i = 0; i < chain.size(); i++) {
        const pw::Bytes &older = chain[i]->Data;
        const pw::Bytes &newer = i + 1 < chain.size() ? chain[i + 1]->Data : newData;
        pw::Range blocked = range;
        if (blocked.Start >= older.size())
            blocked = pw::Range();
        DiffResult diff;
        std::string why;
        if (!DiffVersions(older, newer, blocked, large ? ReportPercent : nullptr, &job, &diff, &why,
                          false))
            return job.Fail("\"" + DisplayName(name) + "\": " + why);
        pw::VariantPlan v;
        v.Settings = diff.Settings;
        v.OldSize = (uint32_t)older.size();
        v.OldChecksum = pw::Checksum(older, range);
        v.ExclRange = range;
        for (int s = 0; s < 5; s++)
            v.Streams[s] = std::move(diff.Encoding.Streams[s]);
        if (job.MultiFile && NameKey(chain[i]->File.Name) != NameKey(name))
            v.SourceName = chain[i]->File.Name;
        variants->push_back(std::move(v));
    }
    return true;
}

/* Damage for the self-check's test: one byte of the first variant. */
void BreakFirstVariant(pw::PayloadPlan &payload)
{
    for (pw::RecordPlan &r : payload.Records)
        for (pw::VariantPlan &v : r.Variants)
            for (int s = 4; s >= 0; s--)
                if (!v.Streams[s].empty()) {
                    v.Streams[s].back() ^= 0x55;
                    return;
                }
}

bool MakeRecord(Job &job, const TreeFile &newFile)
{
    const std::string &name = newFile.Name;
    if (newFile.Size > MaxFileSize)
        return job.Fail("\"" + DisplayName(name) + "\" is 2 GiB or larger, more than a patch can hold");
    std::vector<Source> sources = SourcesOf(job, name);
    pw::Bytes newData;
    if (!ReadTreeFile(newFile, &newData, &job.Error))
        return false;
    for (Source &s : sources) {
        if (s.File.Size > MaxFileSize)
            return job.Fail("\"" + Shown(s.File.Path) + "\" is 2 GiB or larger, more than a patch can hold");
        if (!ReadTreeFile(s.File, &s.Data, &job.Error))
            return false;
    }
    pw::Range range = RangeOf(job, name);
    for (Source &s : sources)
        if (!SameVersion(s.Data, newData, range))
            job.OldDiffers[s.Version] = true;
    std::vector<bool> has(job.OldFiles.size(), false);
    for (Source &s : sources)
        has[s.Version] = true;
    for (size_t v = 0; v < has.size(); v++)
        if (!has[v])
            job.OldDiffers[v] = true;

    std::string shown = DisplayName(name);
    if (job.MultiFile && sources.size() < job.OldFiles.size()) {
        job.Payload.Records.push_back(pw::EmbeddedFileRecord(name, newData, newFile.DosTime));
        job.Say(shown + ": embedded, " + std::to_string(newData.size()) + " bytes");
    } else {
        std::vector<Source *> chain = ChainOf(sources, newData, range);
        if (chain.empty()) {
            job.Say(shown + ": unchanged");
            return true;
        }
        std::vector<pw::VariantPlan> variants;
        if (!DiffChain(job, name, chain, newData, range, &variants))
            return false;
        pw::RecordPlan r = pw::PatchedFileRecord(job.MultiFile ? name : "", newData, variants,
                                                 range, IsOptional(job, name));
        r.NewTime = newFile.DosTime;
        job.Payload.Records.push_back(std::move(r));
        job.Say(shown + ": patched, " + std::to_string(variants.size()) +
                (variants.size() == 1 ? " variant" : " variants"));
    }
    job.Expected.push_back(ExpectedFile{newFile, pw::Checksum(newData), range});
    return true;
}

/* ---- the whole ---------------------------------------------------------- */

bool MakeRecords(Job &job)
{
    for (const auto &entry : job.NewFiles)
        if (!MakeRecord(job, entry.second))
            return false;
    for (size_t v = 0; v < job.OldFiles.size(); v++)
        if (!job.OldDiffers[v])
            return job.Fail("the old version \"" + Shown(job.Options.Olds[v]) +
                            "\" is the same as the new version: nothing to patch");
    return true;
}

/* What each old version's copy needs for the check: the files a record
 * names as target or source. */
void PlanOldCopies(Job &job)
{
    /* An old file whose name differs from the new one only in case is
     * the same file to Windows, and the record names it the new way;
     * the copy takes that spelling too, so that a case-sensitive file
     * system (the native build) finds it where lodram would.  A renamed
     * source keeps its own name, which its variant stores. */
    std::vector<std::pair<std::string, std::string>> keys;   /* key, spelling ("" = own) */
    for (const ExpectedFile &e : job.Expected) {
        keys.push_back({NameKey(e.New.Name), e.New.Name});
        for (const RenameOption &r : job.Options.Renames)
            if (NameKey(r.NewName) == NameKey(e.New.Name))
                keys.push_back({NameKey(r.OldName), ""});
    }
    for (size_t v = 0; v < job.OldFiles.size(); v++) {
        OldVersion old;
        old.Label = "old version \"" + Shown(job.Options.Olds[v]) + "\"";
        for (const auto &key : keys) {
            auto it = job.OldFiles[v].find(key.first);
            if (it == job.OldFiles[v].end())
                continue;
            old.Files.push_back(it->second);
            if (!key.second.empty())
                old.Files.back().Name = key.second;
        }
        job.Olds.push_back(old);
    }
}

void FillHeader(Job &job)
{
    const MakeOptions &o = job.Options;
    pw::PayloadPlan &p = job.Payload;
    p.LayoutMode = job.MultiFile ? pw::MultiFile : pw::SingleFile;
    p.BackupFolder = o.BackupFolder;
    if (o.HasRegistry) {
        p.RegistryKey = o.RegistryKey;
        p.RegistryValue = o.RegistryValue;
        p.HeaderFlags |= pw::HasRegistry;
    }
}

void Summarise(const Job &job, MakeSummary *summary)
{
    *summary = MakeSummary();
    for (const pw::RecordPlan &r : job.Payload.Records) {
        if (r.Type == pw::EmbeddedRecord) {
            summary->Embedded++;
        } else {
            summary->Patched++;
            summary->Variants += r.Variants.size();
        }
    }
    summary->Unchanged = job.NewFiles.size() - job.Payload.Records.size();
    summary->OldVersions = job.OldFiles.size();
}

}  /* namespace */

bool MakePatch(const MakeOptions &options, const MakeProgress &progress, pw::Bytes *payload,
               std::string *error, MakeSummary *summary)
{
    Job job(options, progress);
    bool ok = CheckTexts(job) && SettleLayout(job) && ListVersions(job) &&
              CheckOptionsAgainstTrees(job) && MakeRecords(job);
    if (ok && job.Payload.Records.empty())
        ok = job.Fail("no file differs between the old versions and the new one: nothing to patch");
    if (ok) {
        FillHeader(job);
        if (MakerBreaksEncoding)
            BreakFirstVariant(job.Payload);
        *payload = pw::BuildPayload(job.Payload);
        PlanOldCopies(job);
        job.Say("checking the patch on " + std::to_string(job.Olds.size()) +
                (job.Olds.size() == 1 ? " old version" : " old versions"));
        ok = CheckPayload(*payload, job.MultiFile, job.Olds, job.Expected, &job.Error);
    }
    if (!ok) {
        payload->clear();
        *error = job.Error;
    } else if (summary) {
        Summarise(job, summary);
    }
    return ok;
}
