/*
 * MemberList.cpp -- the member list box in memory (see MemberList.h).
 */
#include "MemberList.h"

#include "SfxUi.h"
#include "platform.h"

// Keeps the list box's items in one global vector that the UiList* procedures share, ignoring
// their window and control arguments. Reset clears it, Add appends an unselected item, and search
// and selection work by index into it. An index out of range reads as unselected, and setting it
// does nothing.
std::vector<ListedMember> MemberList;

static unsigned char Upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
}

bool SameMemberName(const char *a, const char *b)
{
    while (*a && *b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (PlatIsLeadByte(x)) {
            /* A double-byte character: both bytes as they are. */
            if (x != y || a[1] != b[1])
                return false;
            // Both strings end on the same lead byte with a zero after it; stepping two bytes
            // would read past the terminator.
            if (!a[1])
                return true;    /* both end on the same lone lead byte */
            a += 2, b += 2;
            continue;
        }
        if (Upper(x) != Upper(y))
            return false;
        a++, b++;
    }
    return *a == *b;
}

static bool Valid(int index) { return index >= 0 && index < (int)MemberList.size(); }

void UiListReset(SfxWindow, int) { MemberList.clear(); }

void UiListAdd(SfxWindow, int, const char *name) { MemberList.push_back({name, false}); }

int UiListFindExact(SfxWindow, int, int after, const char *name)
{
    int n = (int)MemberList.size();
    if (after < -1 || after >= n)
        after = -1;
    for (int k = 1; k <= n; k++) {
        // The search starts at the item after 'after' and wraps around: with 3 items and after 1
        // it checks 2, 0, 1, and with after -1 it checks 0, 1, 2. With no items the loop does not
        // run, so there is no modulo by zero.
        int i = (after + k) % n;
        if (SameMemberName(MemberList[(size_t)i].name.c_str(), name))
            return i;
    }
    return -1;
}

bool UiListGetSel(SfxWindow, int, int index) { return Valid(index) && MemberList[(size_t)index].selected; }

void UiListSetSel(SfxWindow, int, int index, bool selected)
{
    if (Valid(index))
        MemberList[(size_t)index].selected = selected;
}

int UiListSelCount(SfxWindow, int)
{
    int n = 0;
    for (const ListedMember &m : MemberList)
        n += m.selected;
    return n;
}

int UiListCount(SfxWindow, int) { return (int)MemberList.size(); }
