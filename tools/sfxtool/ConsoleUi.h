/*
 * ConsoleUi.h -- sfxtool's stand-in for the stub's dialogs: the member
 * list lives in memory, message boxes go to stderr, questions to the
 * terminal.
 */
#ifndef CONSOLEUI_H
#define CONSOLEUI_H

#include <string>
#include <vector>

#include "MemberList.h"

/* The member list box: the shared one (tools/common). */
typedef ListedMember ConsoleMember;
extern std::vector<ListedMember> &ConsoleList;
/* Ask on the terminal (overwrite question, two-button boxes); otherwise
 * two-button boxes take their first button and questions answer no. */
extern bool ConsoleInteractive;
/* What the password dialog answers (empty: no password). */
extern std::string ConsolePassword;

/* A program text (ANSI code page 950) for the terminal: UTF-8 on Linux,
 * unchanged on Windows.  Bytes that are not Big5 pass unchanged. */
std::string ForTerminal(const std::string &text);
/* A terminal text for the program: UTF-8 to code page 950 on Linux.
 * False when it has no Big5 form. */
bool FromTerminal(const std::string &text, std::string &out);

#endif
