/*
 * FuzzSandbox.cpp -- the fuzz targets' sandbox and its rule (see
 * FuzzSandbox.h).  Files are read and written here with the C++
 * library, never through the platform layer, so the wrappers below see
 * only what the engines do.
 */
#include "FuzzSandbox.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <zlib.h>

#include "platform.h"
#include "platform_native.h"

namespace fs = std::filesystem;

typedef std::map<std::string, std::string> FileMap;   /* relative name -> bytes */

struct Declared {
    uint64_t Size;
    uint32_t Crc;
    uint32_t RangeStart, RangeLength;
};

static std::string Base, Box, Temp;
static std::string InputBytes;
static FileMap Seeded;
static std::vector<Declared> Declarations;

/* What a climbing name would hit first: a file beside the box and one
 * in a sibling folder. */
static const char *const DecoyNames[] = {"outside/decoy.txt", "outside/sub/decoy.dat"};
static const char DecoyText[] = "a file outside the sandbox: never to change\n";

[[noreturn]] static void Broken(const char *what, const std::string &name)
{
    fprintf(stderr, "\n*** sandbox rule broken: %s: %s\n", what, name.c_str());
    abort();
}

static void WriteBytes(const std::string &path, const void *data, size_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), (std::streamsize)size);
    out.close();
    if (!out)
        Broken("cannot write sandbox file", path);
}

static std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Every regular file under root, by its name relative to root; folders
 * in 'skip' (relative names) are not entered.  Other kinds of entries
 * (links, devices) are reported under a marker name so they count as a
 * change. */
static FileMap Snapshot(const std::string &root, const std::vector<std::string> &skip)
{
    FileMap files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).string();
        bool skipped = false;
        for (const std::string &s : skip)
            skipped |= rel == s;
        if (skipped) {
            it.disable_recursion_pending();
            continue;
        }
        fs::file_status st = it->symlink_status(ec);
        if (fs::is_regular_file(st))
            files[rel] = ReadBytes(it->path().string());
        else if (!fs::is_directory(st))
            files[rel] = "<not a file or folder>";
    }
    return files;
}

static void CreateSandbox(void)
{
    const char *parent = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    Base = fs::canonical(parent).string() + "/updatekit-fuzz-" + std::to_string(getpid());
    Box = Base + "/box";
    Temp = Base + "/tmp";
    fs::remove_all(Base);
    fs::create_directories(Box);
    fs::create_directories(Temp);
    for (const char *name : DecoyNames)
        WriteBytes(Base + "/" + name, DecoyText, sizeof DecoyText - 1);
    setenv("TMPDIR", Temp.c_str(), 1);
    atexit([] { fs::remove_all(Base); });
}

void SandboxReset(void)
{
    if (Base.empty())
        CreateSandbox();
    for (const std::string &folder : {Box, Temp}) {
        for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
            std::error_code ec;
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path());
        }
    }
    Seeded.clear();
    Declarations.clear();
    InputBytes.clear();
}

std::string SandboxBox(void) { return Box; }
std::string SandboxInput(void) { return Base + "/input"; }

void SandboxWriteInput(const void *data, size_t size)
{
    InputBytes.assign(static_cast<const char *>(data), size);
    WriteBytes(SandboxInput(), data, size);
}

void SandboxSeed(const std::string &name, const void *data, size_t size)
{
    Seeded[name].assign(static_cast<const char *>(data), size);
    WriteBytes(Box + "/" + name, data, size);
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

static void CheckSeededFiles(const FileMap &now, bool keepOriginals)
{
    for (const auto &seed : Seeded) {
        auto it = now.find(seed.first);
        if (it != now.end() && it->second == seed.second)
            continue;
        if (it != now.end() && !IsDeclaredReplacement(it->second)) {
            char found[80];
            snprintf(found, sizeof found, " (now %zu bytes, CRC-32 %08lx)", it->second.size(),
                     (unsigned long)crc32(0, reinterpret_cast<const Bytef *>(it->second.data()),
                                          (uInt)it->second.size()));
            Broken("an existing file changed into something the input did not declare",
                   seed.first + found);
        }
        if (it == now.end() && !keepOriginals)
            Broken("an existing file is gone", seed.first);
        if (keepOriginals) {
            bool kept = false;
            for (const auto &f : now)
                kept |= f.second == seed.second;
            if (!kept)
                Broken("the old version of a replaced file is nowhere in the tree", seed.first);
        }
    }
}

void SandboxCheck(bool keepOriginals)
{
    FileMap outside = Snapshot(Base, {"box", "tmp"});
    FileMap expected;
    for (const char *name : DecoyNames)
        expected[name] = DecoyText;
    expected["input"] = InputBytes;
    for (const auto &f : outside)
        if (!expected.count(f.first) || expected[f.first] != f.second)
            Broken("a file outside the box appeared or changed", f.first);
    for (const auto &f : expected)
        if (!outside.count(f.first))
            Broken("a file outside the box is gone", f.first);

    if (!fs::is_empty(Temp))
        Broken("work files left in the temporary folder", fs::directory_iterator(Temp)->path().string());

    CheckSeededFiles(Snapshot(Box, {}), keepOriginals);
}

/* ---- the platform wrappers ------------------------------------------
 * Linked with -Wl,--wrap=<mangled name>: the engines' calls land in
 * __wrap_X, which calls the real __real_X and judges the name after a
 * success (a failed attempt changed nothing). */

/* True when the name, resolved as the backend will resolve it, lies
 * strictly inside box/ or tmp/.  Resolution is by the text alone: the
 * sandbox holds no links for it to miss. */
static bool Inside(const char *enginePath)
{
    char native[4096];
    if (!PosixPath(enginePath, native, sizeof native))
        return true;                      /* the backend refuses it too */
    fs::path p = native;
    if (p.is_relative())
        p = fs::current_path() / p;
    std::string full = p.lexically_normal().string();
    for (const std::string &root : {Box, Temp})
        if (full.size() > root.size() + 1 && full.compare(0, root.size(), root) == 0 &&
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
