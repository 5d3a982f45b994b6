/*
 * MemberList.h -- the member list box of the self-extractor, in memory:
 * the UiList* procedures of SfxUi.h for the programs and tests that run
 * the engine without a window (sfxtool, the engine tests).
 *
 * It keeps the rules of the Win32 list box the stub uses, so that what
 * passes here passes in the stub: exact-match search ignoring the case
 * of single-byte letters only (a Big5 character has no case, and its
 * trail byte may look like a letter), from the item after the last one
 * found, wrapping around.
 */
#ifndef MEMBERLIST_H
#define MEMBERLIST_H

#include <string>
#include <vector>

struct ListedMember {
    std::string name;
    bool selected;
};

/* The items of the list box, in the order the walk added them. */
extern std::vector<ListedMember> MemberList;

/* Whether two names are the same item for the list box's search. */
bool SameMemberName(const char *a, const char *b);

#endif
