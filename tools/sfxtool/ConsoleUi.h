/*
 * ConsoleUi.h -- sfxtool's stand-in for the stub's dialogs: the member
 * list lives in memory, message boxes go to stderr, questions to the
 * terminal.
 */
#ifndef CONSOLEUI_H
#define CONSOLEUI_H

#include <string>
#include <vector>

#include "Big5Console.h"   /* ForTerminal, FromTerminal */
#include "MemberList.h"

/* The member list box: the shared one (tools/common). */
typedef ListedMember ConsoleMember;
extern std::vector<ListedMember> &ConsoleList;
/* Ask on the terminal (overwrite question, two-button boxes); otherwise
 * two-button boxes take their first button and questions answer no. */
extern bool ConsoleInteractive;
/* What the password dialog answers (empty: no password). */
extern std::string ConsolePassword;

#endif
