/*
 * SourceTree.cpp -- folders and files of the versions (SourceTree.h).
 *
 * Natively the file system's names are UTF-8 bytes; on Windows they are
 * UTF-16 and read through the wide functions, so that a name outside
 * code page 950 is seen as it is and refused, not turned into "?".
 */
#include "SourceTree.h"

#include <stdio.h>
#include <system_error>

#include "StoredNames.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>
#endif

namespace fs = std::filesystem;

// Null unless a test sets it. ReadTreeFile calls it after closing the file and before it looks at
// the file's size and time again.
void (*AfterFileRead)(const fs::path &path) = nullptr;

/* Stamp of the earliest MS-DOS date: earlier file times are shown as it. */
enum : uint32_t { FirstDosTime = (1u << 5 | 1u) << 16 };

// Text of a path for error messages. On POSIX it is the native bytes as they are.
static std::string Shown(const fs::path &path)
{
#ifdef _WIN32
    return path.string();
#else
    return path.native();
#endif
}

#ifdef _WIN32
static bool FileFacts(const fs::path &path, TreeFile *facts, bool *regular)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a))
        return false;
    *regular = !(a.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    facts->Size = (uint64_t)a.nFileSizeHigh << 32 | a.nFileSizeLow;
    // The raw last-write FILETIME. It is only compared for equality with a later reading in
    // ReadTreeFile, never converted.
    facts->Stamp = (uint64_t)a.ftLastWriteTime.dwHighDateTime << 32 | a.ftLastWriteTime.dwLowDateTime;
    uint32_t *dosTime = &facts->DosTime;
    FILETIME local;
    WORD date = 0, time = 0;
    // A time that the DOS format cannot hold, or a failed conversion to local time, falls back to
    // FirstDosTime rather than failing the file.
    if (!FileTimeToLocalFileTime(&a.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        *dosTime = FirstDosTime;
    else
        *dosTime = (uint32_t)date << 16 | time;
    return true;
}

static FILE *OpenForReading(const fs::path &path) { return _wfopen(path.c_str(), L"rb"); }
#else
static bool FileFacts(const fs::path &path, TreeFile *facts, bool *regular)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    *regular = S_ISREG(st.st_mode);
    facts->Size = (uint64_t)st.st_size;
    // Seconds and nanoseconds folded into one count, only ever compared for equality.
    facts->Stamp = (uint64_t)st.st_mtim.tv_sec * 1000000000u + (uint64_t)st.st_mtim.tv_nsec;
    uint32_t *dosTime = &facts->DosTime;
    struct tm tm;
    // tm_year counts from 1900, so a value below 80 is before the DOS epoch and is clamped to
    // FirstDosTime.
    if (!localtime_r(&st.st_mtime, &tm) || tm.tm_year < 80) {
        *dosTime = FirstDosTime;
        return true;
    }
    // For example, tm_year 100, tm_mon 0 and tm_mday 1 give (20<<9)|(1<<5)|1 = 10273.
    uint32_t date = (uint32_t)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // DOS keeps seconds in 2-second units, so 31 seconds is stored as 15 and odd seconds round
    // down.
    uint32_t tod = (uint32_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *dosTime = date << 16 | tod;
    return true;
}

static FILE *OpenForReading(const fs::path &path) { return fopen(path.c_str(), "rb"); }
#endif

// This fills Size, DosTime, Stamp and Path. Name is left for ScanTree to set.
bool StatFile(const fs::path &path, TreeFile *file, std::string *error)
{
    bool regular = false;
    if (!FileFacts(path, file, &regular)) {
        *error = "cannot read \"" + Shown(path) + "\"";
        return false;
    }
    if (!regular) {
        *error = "\"" + Shown(path) + "\" is not a regular file";
        return false;
    }
    file->Path = path;
    return true;
}

bool ScanTree(const fs::path &root, Tree *tree, std::string *error)
{
    // On failure the tree keeps the files accepted before the error.
    tree->clear();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = "\"" + Shown(root) + "\" is not a folder";
        return false;
    }
    // The error_code forms end the loop instead of throwing. The code after the loop reports a
    // listing error.
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        TreeFile file;
        if (!StatFile(it->path(), &file, error))
            return false;
        fs::path relative = it->path().lexically_relative(root);
        // Each path component is converted on its own and joined with "\", so "a/b.txt" becomes
        // "a\b.txt". One component without a code page 950 spelling refuses the whole file.
        for (const fs::path &part : relative) {
            std::string stored;
            if (!ComponentToCp950(part, &stored)) {
                *error = "the name \"" + Shown(relative) +
                         "\" cannot be stored: Windows (code page 950, Big5) cannot spell it";
                return false;
            }
            file.Name += (file.Name.empty() ? "" : "\\") + stored;
        }
        // The limit counts stored bytes, so a double-byte Big5 character uses two of the 255.
        if (file.Name.size() > 255) {
            *error = "the name \"" + Shown(relative) + "\" is longer than 255 bytes";
            return false;
        }
        // Names that differ only in ASCII letter case share a key. The second one met is refused,
        // and the message names both paths.
        std::string key = NameKey(file.Name);
        if (tree->count(key)) {
            *error = "\"" + Shown(relative) + "\" and \"" + Shown((*tree)[key].Path) +
                     "\" are one file to Windows (names differ only in case)";
            return false;
        }
        (*tree)[key] = file;
    }
    if (ec) {
        *error = "cannot list \"" + Shown(root) + "\": " + ec.message();
        return false;
    }
    return true;
}

// The file is read for exactly the listed size and then probed for one more byte. Its size and
// time are then taken again and compared with the listing, so growth, shrinking or a rewrite all
// count as a change.
bool ReadTreeFile(const TreeFile &file, pw::Bytes *data, std::string *error)
{
    std::string changed = "\"" + Shown(file.Path) + "\" changed while it was read";
    FILE *f = OpenForReading(file.Path);
    if (!f) {
        *error = "cannot open \"" + Shown(file.Path) + "\"";
        return false;
    }
    bool ok = true;
    try {
        // A file too large for memory throws from resize. It is reported instead of escaping.
        data->resize((size_t)file.Size);
    } catch (const std::bad_alloc &) {
        fclose(f);
        *error = "not enough memory to read \"" + Shown(file.Path) + "\"";
        return false;
    }
    if (file.Size && fread(data->data(), 1, (size_t)file.Size, f) != file.Size)
        ok = false;
    // Any byte past the listed size means the file grew after it was listed.
    bool longer = fgetc(f) != EOF;
    bool failed = ferror(f) != 0;
    fclose(f);
    if (AfterFileRead)
        AfterFileRead(file.Path);
    TreeFile now;
    bool regular = false;
    // A stream error is reported as unreadable. A short read without an error falls through and is
    // reported as a change.
    if (failed) {
        *error = "cannot read \"" + Shown(file.Path) + "\"";
        return false;
    }
    if (!ok || longer || !FileFacts(file.Path, &now, &regular) || now.Size != file.Size ||
        now.Stamp != file.Stamp) {
        *error = changed;
        return false;
    }
    return true;
}
