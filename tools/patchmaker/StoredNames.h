/*
 * StoredNames.h -- names and texts as the target system sees them.
 *
 * A payload stores file names and texts in the ANSI code page 950
 * (Big5) with "\" between folders.  The maker gets them from the file
 * system (UTF-8 bytes natively, UTF-16 on Windows) and from its command
 * line (UTF-8 natively, the ANSI code page on Windows); these procedures
 * are the one place that converts, and that refuses what Big5 cannot
 * hold rather than storing a "?" that would name another file.
 */
#ifndef STORED_NAMES_H
#define STORED_NAMES_H

#include <filesystem>
#include <string>

/* UTF-8 text to code page 950; false when it is not UTF-8 or holds a
 * character Big5 has not. */
bool Utf8ToCp950(const std::string &utf8, std::string *out);

/* True when text is valid UTF-8 (ASCII included). */
bool IsUtf8(const std::string &text);

/* One file-system name component (no separator) to code page 950;
 * false when it cannot be represented or is no valid Windows name. */
bool ComponentToCp950(const std::filesystem::path &component, std::string *out);

/* A text given on the command line, in code page 950; false when it
 * cannot be represented. */
bool ArgumentToCp950(const char *argument, std::string *out);

/* A name given on the command line ("sub/name" or "sub\name") in the
 * stored form: code page 950, "\" separators.  False when it cannot be
 * represented. */
bool ArgumentToStoredName(const char *argument, std::string *out);

/* A path given on the command line, for the file system. */
std::filesystem::path PathFromArgument(const char *argument);

/* A stored name for messages: as the terminal expects it (the rule of
 * Big5Console: UTF-8 natively under a UTF-8 locale, as it is otherwise
 * and on Windows). */
std::string DisplayName(const std::string &stored);

/* Windows compares names without regard to ASCII case: the key under
 * which two stored names are the same file.  Trail bytes of double-byte
 * characters are left alone (they include ASCII letters). */
std::string NameKey(const std::string &stored);

/* Glob over stored names: "*" any run, "?" one character (a double-byte
 * character counts as one), ASCII case ignored. */
bool GlobMatches(const std::string &pattern, const std::string &stored);

#endif
