/*
 * SourceTree.h -- the versions the maker reads: a folder walked into its
 * files (stored names, sizes, times), or one file; and the reading of a
 * file that notices when the file changes meanwhile.
 */
#ifndef SOURCE_TREE_H
#define SOURCE_TREE_H

#include <stdint.h>
#include <filesystem>
#include <map>
#include <string>

#include "PayloadWriter.h"

struct TreeFile {
    std::string Name;                /* stored form: code page 950, "\" */
    std::filesystem::path Path;      /* where the tool reads it */
    uint64_t Size = 0;
    uint32_t DosTime = 0;            /* last write, MS-DOS local */
    uint64_t Stamp = 0;              /* last write, full resolution */
};

/* A folder's files by NameKey (Windows' view of which names are the
 * same file). */
typedef std::map<std::string, TreeFile> Tree;

/* Walk a folder.  False with *error for a name that cannot be stored, two
 * names Windows would take for one, something that is neither file nor
 * folder, or a folder that cannot be read. */
bool ScanTree(const std::filesystem::path &root, Tree *tree, std::string *error);

/* Size and time of one file; false with *error when it is no regular
 * file. */
bool StatFile(const std::filesystem::path &path, TreeFile *file, std::string *error);

/* Read a file whole.  The size and time noted when it was listed must
 * still hold before and after the read: a file that is being written
 * while the maker reads it is an error, not a patch of half a file. */
bool ReadTreeFile(const TreeFile &file, pw::Bytes *data, std::string *error);

/* For tests: called between the read of a file and the check that it
 * did not change. */
extern void (*AfterFileRead)(const std::filesystem::path &path);

#endif
