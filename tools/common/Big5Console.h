/*
 * Big5Console.h -- the programs' texts (Big5, ANSI code page 950) on a
 * terminal and back: the one rule of patchtool and sfxtool.
 *
 * The terminal is written in its own encoding.  On Windows that is the
 * console's code page, 950 on the systems the kit ships to, so bytes
 * pass as they are both ways.  Natively it is the locale's: under a
 * UTF-8 locale texts are converted to UTF-8 and terminal texts back to
 * Big5; under any other locale (a Big5 terminal, or output kept in a
 * file for later conversion) bytes pass as they are.
 */
#ifndef BIG5CONSOLE_H
#define BIG5CONSOLE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

/* Whether texts are converted: natively, the locale named by LC_ALL,
 * LC_CTYPE or LANG (the first one set, as setlocale reads them) is a
 * UTF-8 one.  Never on Windows. */
bool TerminalTakesUtf8(void);

/* A program text for the terminal.  On a UTF-8 terminal a byte that
 * starts no Big5 character (a lone lead byte, Latin-1 text) is shown
 * as "?": it has no character to show, and passed on raw it would make
 * the line invalid UTF-8.  "?" cannot stand in a Windows file name, so
 * it never passes for part of one. */
std::string ForTerminal(const char *text, size_t length);
std::string ForTerminal(const std::string &text);
void WriteForTerminal(FILE *out, const char *text, size_t length);

/* A text typed on the terminal (a command-line argument) for the
 * program: false, with out empty, when Big5 has no form for it. */
bool FromTerminal(const std::string &text, std::string &out);

/* UTF-8 to Big5 whatever the terminal (names on a Linux file system are
 * UTF-8): false, with out empty, when Big5 has no form for the text or
 * the system no converter.  Natively only. */
#ifndef _WIN32
bool Big5FromUtf8(const std::string &utf8, std::string &out);
#endif

#endif
