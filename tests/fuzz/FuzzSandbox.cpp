/*
 * FuzzSandbox.cpp -- the fuzz targets' sandbox and its rule (see
 * FuzzSandbox.h).  Files are read and written here with POSIX calls,
 * never through the platform layer, so the wrappers below see only what
 * the engines do.
 *
 * This code runs around every input, so it is shaped for the common
 * run, the one that changed nothing in box/:
 *
 *   CreateSandbox   once per process: base/, box/, tmp/, the decoys
 *   SandboxReset    empties box/ only when the previous run left it
 *                   different from how it was seeded ("pristine" below)
 *   SandboxSeed     writes a seed only when box/ does not hold exactly
 *                   those bytes under that name already
 *   SandboxCheck    the rule, in full after every run: every name in
 *                   base/, box/ and tmp/ walked, every file outside
 *                   box/ and every seeded file read and compared byte
 *                   for byte; then it notes whether box/ is pristine
 *
 * Pristine means the same names as after seeding, each seeded file with
 * the inode, size, mode, modification and change time it had when it
 * was written, each folder with its mode.  The kernel moves a file's
 * change time on every write, truncation, rename, mode or time change,
 * so a run that touched a seed in any way makes the next run start from
 * a freshly seeded box/.  Only the reuse decision rests on that; the
 * rule itself always compares bytes.
 */
#include "FuzzSandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

#include <zlib.h>

#include "platform.h"
#include "platform_native.h"

/* What a walk found under a name (relative to the walked root). */
struct Entry {
    bool Folder;
    struct stat Stat;
};
typedef std::map<std::string, Entry> Tree;

/* A seed as it was written: its entry when written, and its bytes. */
struct Kept {
    Entry At;
    std::string Bytes;
};

struct Declared {
    uint64_t Size;
    uint32_t Crc;
    uint32_t RangeStart, RangeLength;
};

static std::string Base, Box, Temp;
static std::string InputBytes;
static std::map<std::string, Kept> Seeds;     /* what box/ was seeded with */
static std::set<std::string> SeededNow;       /* names seeded for this run */
static bool Pristine;                         /* box/ holds exactly Seeds */
static std::vector<Declared> Declarations;

/* What a climbing name would hit first: a file beside the box and one
 * in a sibling folder. */
static const char *const DecoyNames[] = {"outside/decoy.txt", "outside/sub/decoy.dat"};
static const char *const BaseFolders[] = {"box", "tmp", "outside", "outside/sub"};
static const char DecoyText[] = "a file outside the sandbox: never to change\n";
static const char InputName[] = "input";

/* An input may declare outputs of gigabytes, and the engines write up
 * to what is declared: allowed, but seconds per run, and a campaign's
 * mutations soon favour such inputs.  Beyond this size every write
 * fails as on a full disk (EFBIG, with SIGXFSZ ignored), a failure the
 * engines must survive like any other; no seed comes near it. */
static const rlim_t FileSizeCap = 64u << 20;

[[noreturn]] static void Broken(const char *what, const std::string &name)
{
    fprintf(stderr, "\n*** sandbox rule broken: %s: %s\n", what, name.c_str());
    abort();
}

/* ---- files, by POSIX calls ------------------------------------------ */

static void WriteBytes(const std::string &path, const void *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, static_cast<const char *>(data) + done, size - done);
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    if (fd < 0 || close(fd) != 0 || !ok)
        Broken("cannot write sandbox file", path);
}

/* The file's bytes, for the rarer checks (a seeded file that changed). */
static std::string ReadBytes(const std::string &path)
{
    static char piece[65536];
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; fd >= 0 && (n = read(fd, piece, sizeof piece)) > 0;)
        bytes.append(piece, (size_t)n);
    if (fd >= 0)
        close(fd);
    return bytes;
}

/* True when the file holds exactly these bytes.  Read in pieces into
 * one static buffer: this runs for every checked file after every run,
 * and most files compare equal. */
static bool SameBytes(const std::string &path, const std::string &bytes)
{
    static char piece[65536];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool same = true;
    ssize_t n;
    while (same && (n = read(fd, piece, sizeof piece)) > 0) {
        same = (size_t)n <= bytes.size() - done &&
               memcmp(piece, bytes.data() + done, (size_t)n) == 0;
        done += (size_t)n;
    }
    close(fd);
    return same && n == 0 && done == bytes.size();
}

/* Every name under root, by its name relative to root (prefix is the
 * part already walked); names in skip (relative) are listed but not
 * entered.  Links and devices are listed as files, so reading them
 * gives other bytes than any seed or decoy.  The folder is read with
 * getdents64 into one static buffer, all of it before the walk goes
 * deeper: opendir would allocate a large buffer per folder, per run. */
static void Walk(const std::string &root, const std::string &prefix,
                 const std::set<std::string> &skip, Tree *tree)
{
    static char buffer[32768];
    std::string folder = prefix.empty() ? root : root + "/" + prefix;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Broken("cannot read sandbox folder", folder);
    std::vector<std::string> deeper;
    for (long got; (got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0)
            Broken("cannot read sandbox folder", folder);
        for (long at = 0; at < got;) {
            const struct dirent64 *d = reinterpret_cast<const struct dirent64 *>(buffer + at);
            at += d->d_reclen;
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
                continue;
            std::string rel = prefix.empty() ? d->d_name : prefix + "/" + d->d_name;
            Entry e;
            if (fstatat(fd, d->d_name, &e.Stat, AT_SYMLINK_NOFOLLOW) != 0)
                Broken("cannot read sandbox entry", rel);
            e.Folder = S_ISDIR(e.Stat.st_mode);
            if (e.Folder && !skip.count(rel))
                deeper.push_back(rel);
            (*tree)[rel] = e;
        }
    }
    close(fd);
    for (const std::string &rel : deeper)
        Walk(root, rel, skip, tree);
}

static bool IsFile(const Tree &tree, const std::string &name)
{
    auto it = tree.find(name);
    return it != tree.end() && S_ISREG(it->second.Stat.st_mode);
}

/* Removes everything under folder.  Folders are made writable first (a
 * run may leave one read-only); a name sorts before the names inside
 * it, so the reverse order removes the contents before the folder. */
static void EmptyFolder(const std::string &folder)
{
    Tree tree;
    Walk(folder, "", {}, &tree);
    for (const auto &e : tree)
        if (e.second.Folder)
            chmod((folder + "/" + e.first).c_str(), 0700);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        std::string path = folder + "/" + it->first;
        if ((it->second.Folder ? rmdir(path.c_str()) : unlink(path.c_str())) != 0)
            Broken("cannot empty sandbox folder", path);
    }
}

static void MakeFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        Broken("cannot make sandbox folder", path);
}

static void CreateSandbox(void)
{
    const char *parent = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char real[PATH_MAX];
    if (!realpath(parent, real))
        Broken("cannot resolve", parent);
    Base = std::string(real) + "/updatekit-fuzz-" + std::to_string(getpid());
    Box = Base + "/box";
    Temp = Base + "/tmp";
    if (access(Base.c_str(), F_OK) == 0) {
        EmptyFolder(Base);
        rmdir(Base.c_str());
    }
    MakeFolder(Base);
    for (const char *name : BaseFolders)
        MakeFolder(Base + "/" + name);
    for (const char *name : DecoyNames)
        WriteBytes(Base + "/" + name, DecoyText, sizeof DecoyText - 1);
    setenv("TMPDIR", Temp.c_str(), 1);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = {FileSizeCap, FileSizeCap};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
        Broken("cannot cap file sizes", Base);
    atexit([] {
        EmptyFolder(Base);
        rmdir(Base.c_str());
    });
}

void SandboxReset(void)
{
    if (Base.empty())
        CreateSandbox();
    if (!Pristine) {
        EmptyFolder(Box);
        EmptyFolder(Temp);
        Seeds.clear();
        Pristine = true;
    }
    SeededNow.clear();
    Declarations.clear();
    InputBytes.clear();
}

std::string SandboxBox(void) { return Box; }
std::string SandboxInput(void) { return Base + "/" + InputName; }

void SandboxWriteInput(const void *data, size_t size)
{
    InputBytes.assign(static_cast<const char *>(data), size);
    WriteBytes(SandboxInput(), data, size);
}

static Entry EntryOf(const std::string &path)
{
    Entry e;
    if (lstat(path.c_str(), &e.Stat) != 0)
        Broken("cannot read sandbox entry", path);
    e.Folder = S_ISDIR(e.Stat.st_mode);
    return e;
}

void SandboxSeed(const std::string &name, const void *data, size_t size)
{
    /* An empty file may come as a null pointer (an empty vector's data),
     * which memcmp and the string below must not be given. */
    if (size == 0)
        data = "";
    SeededNow.insert(name);
    auto known = Seeds.find(name);
    if (known != Seeds.end() && !known->second.At.Folder &&
        known->second.Bytes.size() == size && memcmp(known->second.Bytes.data(), data, size) == 0)
        return;                           /* box/ holds these bytes already */
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        std::string folder = name.substr(0, slash);
        if (!Seeds.count(folder)) {
            MakeFolder(Box + "/" + folder);
            Seeds[folder] = {EntryOf(Box + "/" + folder), std::string()};
        }
    }
    WriteBytes(Box + "/" + name, data, size);
    Seeds[name] = {EntryOf(Box + "/" + name), std::string(static_cast<const char *>(data), size)};
}

void SandboxDeclare(uint64_t size, uint32_t crc32, uint32_t rangeStart, uint32_t rangeLength)
{
    Declarations.push_back({size, crc32, rangeStart, rangeLength});
}

/* CRC-32 of the bytes outside the range; a range past the end covers
 * what it reaches. */
static uint32_t CoveredCrc(const std::string &bytes, const Declared &d)
{
    const Bytef *p = reinterpret_cast<const Bytef *>(bytes.data());
    uint64_t size = bytes.size();
    uint64_t start = d.RangeLength ? d.RangeStart : size;
    if (start > size)
        start = size;
    uint64_t end = d.RangeLength ? start + d.RangeLength : size;
    if (end > size)
        end = size;
    uLong crc = crc32(0, Z_NULL, 0);
    crc = crc32_z(crc, p, (z_size_t)start);
    crc = crc32_z(crc, p + end, (z_size_t)(size - end));
    return (uint32_t)crc;
}

static bool IsDeclaredReplacement(const std::string &bytes)
{
    for (const Declared &d : Declarations)
        if (d.Size == bytes.size() && d.Crc == CoveredCrc(bytes, d))
            return true;
    return false;
}

/* True when some file of the tree holds these bytes. */
static bool KeptSomewhere(const Tree &now, const std::string &bytes)
{
    for (const auto &f : now)
        if (IsFile(now, f.first) && (uint64_t)f.second.Stat.st_size == bytes.size() &&
            SameBytes(Box + "/" + f.first, bytes))
            return true;
    return false;
}

static void CheckSeededFiles(const Tree &now, bool keepOriginals, void (*declare)(void))
{
    for (const std::string &name : SeededNow) {
        const std::string &old = Seeds[name].Bytes;
        bool present = IsFile(now, name);
        if (present && SameBytes(Box + "/" + name, old))
            continue;
        std::string bytes = present ? ReadBytes(Box + "/" + name) : std::string();
        if (declare) {
            declare();
            declare = NULL;
        }
        if (present && !IsDeclaredReplacement(bytes)) {
            char found[80];
            snprintf(found, sizeof found, " (now %zu bytes, CRC-32 %08lx)", bytes.size(),
                     (unsigned long)crc32(0, reinterpret_cast<const Bytef *>(bytes.data()),
                                          (uInt)bytes.size()));
            Broken("an existing file changed into something the input did not declare",
                   name + found);
        }
        if (!present && !keepOriginals)
            Broken("an existing file is gone", name);
        if (keepOriginals && !KeptSomewhere(now, old))
            Broken("the old version of a replaced file is nowhere in the tree", name);
    }
}

static bool SameEntry(const Entry &a, const Entry &b)
{
    const struct stat &x = a.Stat, &y = b.Stat;
    if (a.Folder || b.Folder)
        return a.Folder == b.Folder && x.st_mode == y.st_mode;
    return x.st_ino == y.st_ino && x.st_size == y.st_size && x.st_mode == y.st_mode &&
           x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec &&
           x.st_ctim.tv_sec == y.st_ctim.tv_sec && x.st_ctim.tv_nsec == y.st_ctim.tv_nsec;
}

/* True when box/ holds exactly what it was seeded with (see the top). */
static bool BoxIsPristine(const Tree &now)
{
    if (now.size() != Seeds.size())
        return false;
    for (const auto &e : now) {
        auto seed = Seeds.find(e.first);
        if (seed == Seeds.end() || !SameEntry(seed->second.At, e.second))
            return false;
    }
    return true;
}

void SandboxCheck(bool keepOriginals, void (*declare)(void))
{
    /* Outside box/ and tmp/: the same names, and the same bytes in the
     * decoys and the input. */
    Tree outside;
    Walk(Base, "", {"box", "tmp"}, &outside);
    std::map<std::string, std::string> expected;
    for (const char *name : DecoyNames)
        expected[name] = DecoyText;
    expected[InputName] = InputBytes;
    std::set<std::string> folders(std::begin(BaseFolders), std::end(BaseFolders));
    for (const auto &e : outside) {
        bool known = e.second.Folder ? folders.count(e.first) != 0 : expected.count(e.first) != 0;
        if (!known || (!e.second.Folder && !SameBytes(Base + "/" + e.first, expected[e.first])))
            Broken("a file outside the box appeared or changed", e.first);
    }
    for (const auto &f : expected)
        if (!IsFile(outside, f.first))
            Broken("a file outside the box is gone", f.first);
    for (const std::string &f : folders)
        if (!outside.count(f) || !outside[f].Folder)
            Broken("a folder outside the box is gone", f);

    Tree temp;
    Walk(Temp, "", {}, &temp);
    if (!temp.empty())
        Broken("work files left in the temporary folder", Temp + "/" + temp.begin()->first);

    Tree now;
    Walk(Box, "", {}, &now);
    for (const auto &seed : Seeds)
        if (!seed.second.At.Folder && !SeededNow.count(seed.first))
            Broken("harness fault: a seed of an earlier run was not seeded again", seed.first);
    CheckSeededFiles(now, keepOriginals, declare);
    Pristine = BoxIsPristine(now);
}

/* ---- the platform wrappers ------------------------------------------
 * Linked with -Wl,--wrap=<mangled name>: the engines' calls land in
 * __wrap_X, which calls the real __real_X and judges the name after a
 * success (a failed attempt changed nothing). */

/* The name with "." and ".." taken out, by the text alone (the sandbox
 * holds no links for it to miss); false when it does not fit. */
static bool Normalize(const char *path, char *out, size_t cap)
{
    size_t n = 0;
    for (const char *p = path; *p;) {
        while (*p == '/')
            p++;
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 0 || (len == 1 && p[0] == '.')) {
        } else if (len == 2 && p[0] == '.' && p[1] == '.') {
            while (n > 0 && out[n - 1] != '/')
                n--;
            n = n > 0 ? n - 1 : 0;        /* "/.." is "/" */
        } else {
            if (n + 1 + len + 1 > cap)
                return false;
            out[n++] = '/';
            memcpy(out + n, p, len);
            n += len;
        }
        p += len;
    }
    out[n] = 0;
    return true;
}

/* True when the name, resolved as the backend will resolve it, lies
 * strictly inside box/ or tmp/. */
static bool Inside(const char *enginePath)
{
    char native[4096], absolute[8192], full[8192];
    if (!PosixPath(enginePath, native, sizeof native))
        return true;                      /* the backend refuses it too */
    if (native[0] == '/') {
        snprintf(absolute, sizeof absolute, "%s", native);
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        snprintf(absolute, sizeof absolute, "%s/%s", cwd, native);
    }
    if (!Normalize(absolute, full, sizeof full))
        return false;
    size_t length = strlen(full);
    for (const std::string &root : {Box, Temp})
        if (length > root.size() + 1 && strncmp(full, root.c_str(), root.size()) == 0 &&
            full[root.size()] == '/')
            return true;
    return false;
}

static void Judge(int succeeded, const char *call, const char *path)
{
    if (succeeded && !Base.empty() && !Inside(path))
        Broken(call, path);
}

#define WRAP_PATH_CALL(Type, mangled, Name)                                   \
    extern "C" Type __real_##mangled(const char *path);                       \
    extern "C" Type __wrap_##mangled(const char *path)                        \
    {                                                                         \
        Type result = __real_##mangled(path);                                 \
        Judge(result != 0, Name " outside the sandbox", path);                \
        return result;                                                        \
    }

WRAP_PATH_CALL(PlatFile *, _Z10PlatCreatePKc, "PlatCreate")
WRAP_PATH_CALL(PlatFile *, _Z13PlatCreateNewPKc, "PlatCreateNew")
WRAP_PATH_CALL(int, _Z14PlatDeleteFilePKc, "PlatDeleteFile")
WRAP_PATH_CALL(int, _Z14PlatMakeFolderPKc, "PlatMakeFolder")
WRAP_PATH_CALL(int, _Z16PlatMakeWritablePKc, "PlatMakeWritable")

extern "C" int __real__Z10PlatRenamePKcS0_(const char *from, const char *to);
extern "C" int __wrap__Z10PlatRenamePKcS0_(const char *from, const char *to)
{
    int result = __real__Z10PlatRenamePKcS0_(from, to);
    Judge(result, "PlatRename from outside the sandbox", from);
    Judge(result, "PlatRename to outside the sandbox", to);
    return result;
}
