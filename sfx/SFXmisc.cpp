/*
 * SFXmisc.cpp -- the archive walk and extraction of sfxstub.
 *
 * ExtractArchive walks the local headers from ArchiveOffset on.  In list
 * mode it fills the member list; in extract mode it writes every member
 * whose list item is selected and deselects the item once the member is
 * safely on disk (CRC-32 matched, every byte written, file closed), or
 * skipped by the user's overwrite choice.  Whatever is still selected at
 * the end has failed, and the summary says so.
 *
 * One member goes through these steps, each a procedure below:
 *
 *     ReadMemberHeader   name; sizes settled (64-bit extra field, or the
 *                        central directory for a streamed member)
 *     CheckMember        sizes usable, name safe, destination path fits
 *     PassPasswordStage  encrypted members only
 *     DecideExisting     what is at the destination path already
 *     WriteMember        decoded into a work file beside the target
 *     FinishMember       checked work file renamed to its name, or
 *                        swapped with the existing file; else deleted
 *     StepToNextMember   past the data (and a descriptor)
 *
 * A member reaches its name only complete and checked: it is written to
 * a work file "~sfx<n>.tmp" in the target's folder, created new so that
 * a name planted by the archive is passed over, never reused.  A new
 * member that fails leaves nothing behind; an existing file is replaced
 * only by a checked copy, or not at all.
 *
 * Members written to a stream (flag bit 3) carry zeros for their sizes
 * and CRC in the local header; the real values follow the data in a
 * descriptor, which a forward walk cannot find without knowing the data
 * length.  For those members the sizes and CRC are taken from the
 * central directory entry of the same name and position.  Without such
 * an entry the member cannot be extracted and the walk stops there.
 *
 * When the walk reaches the central directory, the members it met are
 * compared with those the end record counts: a member cut out of the
 * archive while the directory still lists it is damage, not success.
 */
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxUi.h"
#include "platform.h"

#include "SFXinflt.h"

uint32_t LastSeekPosition;
int32_t ListIndex;                   /* set at the start of each walk */
EndRecordInfo EndRecord;

/* The signatures are kept one above their value and corrected at run
 * time: the stub's own bytes must not hold "PK",3,4 or "PK",5,6, or
 * the first such sequence in the file would not be the archive's.  They
 * are read through a volatile access, so that the compiler cannot fold
 * the correction; the constants themselves are plain const, so that
 * they sit with the read-only data (see sfx/CMakeLists.txt). */
static const uint32_t LocalSignaturePlusOne = 0x04034B51;
static const uint32_t EndSignaturePlusOne = 0x06054B51;
#define SIGNATURE_OF(plusOne) (*(const volatile uint32_t *)&(plusOne) - 1)
#define DESCRIPTOR_SIGNATURE 0x08074B50u
#define CENTRAL_SIGNATURE 0x02014B50u
#define ZIP64_END_SIGNATURE 0x06064B50u
#define ZIP64_LOCATOR_SIGNATURE 0x07064B50u
#define ARCHIVE_EXTRA_SIGNATURE 0x08064B50u

#define LOCAL_HEADER 30
#define CENTRAL_HEADER 46
#define END_RECORD 22
#define ZIP64_END 56
#define ZIP64_LOCATOR 20
#define LONGEST_END (END_RECORD + 65535 + 1)
#define COPY_PIECE 32768
#define ENCRYPTION_HEADER 12
#define FULL32 0xFFFFFFFFu           /* a size kept in the 64-bit extra field */
#define PATH_ROOM (TEXT_BUF + NAME_BUF + 16)

static uint8_t CopyBuffer[COPY_PIECE + 2];
static uint8_t TailBuffer[LONGEST_END];  /* the end of the file, for the end record */
static uint8_t RawName[NAME_BUF];        /* the name as stored */
static uint8_t CentralName[NAME_BUF];
static char NameBuffer[NAME_BUF + 1];    /* the name as a text */
static char TargetPath[PATH_ROOM];
static char FolderPath[PATH_ROOM];
static char WorkPath[PATH_ROOM];         /* the member being written */
static char ListablePath[PATH_ROOM];     /* PathExists: a folder without its "\" */
static char OldPath[PATH_ROOM];          /* an existing file while it is swapped */
static char MessageText[3 * PATH_ROOM];

static const char ErrorCaption[] = "錯誤...";
static const char ReadErrorText[] = "讀取壓縮檔時發生錯誤。";
static const char BadNameText[] = "無效的檔案名稱。";
static const char OpenErrorCaption[] = "無法開啟檔案...";

/* What the walk knows about the member at hand, beside LocalHeader. */
static struct {
    uint32_t Number;         /* 1 for the first member met */
    uint32_t HeaderPos;
    uint64_t DataPos, NextPos;
    uint16_t NameLength;
    bool NameTooLong;
    bool Streamed;           /* sizes and CRC after the data */
    bool Wide;               /* the local header announced 64-bit sizes */
    bool Sized;              /* where the next member starts is known */
    bool Directory;          /* a directory entry: the name ends in "/" */
    bool Replacing;          /* an existing file is to be replaced */
    bool Presumed;           /* taken as missing, not looked up: its folder is new */
    bool Checked;            /* the work file is complete, CRC matched */
} Member;

/* What one walk has seen so far. */
static struct {
    SfxWindow Dialog;
    int ListId;
    bool ListOnly;
    bool HaveFolder;         /* DestinationFolder was not empty */
    bool AnySelected;        /* a selected member was reached */
    bool PasswordFailed;
    bool Damaged;            /* the archive is not what its records say */
    bool Unnamed;            /* a member without a name was met */
} Walk;

/* How a step ends. */
enum StepResult {
    StepOn,                  /* go on with the member's next step */
    StepNextMember,          /* done with this member */
    StepEndWalk,             /* the loop ends; the summary reports */
    StepDamaged,             /* the loop ends; the archive is damaged */
    StepAbort                /* return false at once, no summary */
};

static uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t Le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void ErrorBox(const char *text, const char *caption)
{
    UiMessageBox(text, caption, SFX_MB_OK | SFX_MB_ICONERROR);
}

/* An error box of two lines: what happened, and where; and a third
 * with the system's cause when why has one. */
static void ErrorBoxWithCause(const char *what, const char *where, const char *caption,
                              PlatFailure why)
{
    CopyText(MessageText, what, sizeof MessageText);
    if (where) {
        if (MessageText[0])
            AppendText(MessageText, "\r\n", sizeof MessageText);
        AppendText(MessageText, where, sizeof MessageText);
    }
    const char *cause = FailureWords(why.Kind);
    if (cause) {
        AppendText(MessageText, "\r\n", sizeof MessageText);
        AppendText(MessageText, cause, sizeof MessageText);
    }
    ErrorBox(MessageText, caption);
}

static void ErrorBox2(const char *what, const char *where, const char *caption)
{
    PlatFailure none = {PlatErrNone, 0};
    ErrorBoxWithCause(what, where, caption, none);
}

static void Deselect(void)
{
    UiListSetSel(Walk.Dialog, Walk.ListId, ListIndex, false);
}

/* ---- positioning and names ------------------------------------------ */

uint32_t SeekArchive(int32_t distance, int method)
{
    uint64_t pos = 0;
    if (!ArchiveHandle || !PlatSeek(ArchiveHandle, distance, method, &pos) || pos >= 0xFFFFFFFFu)
        LastSeekPosition = 0xFFFFFFFFu;
    else
        LastSeekPosition = (uint32_t)pos;
    return LastSeekPosition;
}

/* Seek to an absolute position that may lie beyond 2 GiB - 1. */
static bool SeekArchiveTo(uint64_t position)
{
    if (position >= 0xFFFFFFFFu || !PlatSeek(ArchiveHandle, (int64_t)position, PlatFromStart, 0)) {
        LastSeekPosition = 0xFFFFFFFFu;
        return false;
    }
    LastSeekPosition = (uint32_t)position;
    return true;
}

bool IsFolder(const char *path)
{
    return path[0] && PlatPathKind(path) == PlatIsFolder;
}

bool PathExists(char *path)
{
    if (EndsWithBackslash(path)) {
        int32_t n = TextLength(path);
        if (n == 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':')
            return IsFolder(path);                  /* a drive root */
        /* A folder exists when it can be listed. */
        if (n >= PATH_ROOM)
            return false;
        CopyText(ListablePath, path, sizeof ListablePath);
        SlashesToBackslashes(ListablePath);
        if (n > 1)
            ListablePath[n - 1] = 0;
        return IsFolder(ListablePath);
    }
    SlashesToBackslashes(path);
    if (EndsWithBackslash(path))
        return false;               /* was "name/": not a file name */
    return PlatPathKind(path) != PlatMissing;
}

int CreateFolderChain(const char *folder)
{
    char text[PATH_ROOM];
    char parent[TEXT_BUF];
    /* A folder beyond the path limit is not created at all: cutting it
     * would create some other folder.  The caller sees it missing. */
    if (TextLength(folder) > PLAT_MAX_PATH + 1)
        return FolderMissing;
    CopyText(text, folder, sizeof text);
    RemoveBackslash(text);
    /* The recursion stops at the top: nothing left, or a bare drive
     * ("C:", also what "C:\" becomes).  A short relative folder such as
     * "ab" is an ordinary folder and is created. */
    int32_t n = TextLength(text);
    if (n == 0 || (n == 2 && text[1] == ':') || PathExists(text))
        return FolderFound;
    /* A parent that is no shorter (such as "a:b") would recurse forever. */
    if (ExtractDir(text, parent) && TextLength(parent) < TextLength(text))
        CreateFolderChain(parent);
    /* Made here means empty here: a folder someone else made between the
     * check and this call makes the creation fail, and is not ours. */
    return PlatMakeFolder(text) ? FolderMade : FolderMissing;
}

/* The folder the last member went to, once it is known to exist; empty
 * at the start of each walk.  Members of one folder follow each other,
 * and every existence check costs the system a path lookup (under Wine
 * several status calls per path component, and a listing of the folder
 * for a name that is not there), so a folder is checked, and made if
 * missing, once for its run of members instead of twice for each.  A
 * folder removed by someone else in the middle of the walk makes the
 * next work file fail to open, which is reported as such. */
static char KnownFolder[PATH_ROOM];
/* KnownFolder was made by this walk: it holds nothing but what the walk
 * put there, so a member's name in it is not looked up before the
 * member is written (see DecideExisting). */
static bool KnownFolderMade;

/* Make 'folder' with its parents if missing; true when it exists. */
static bool EnsureFolder(const char *folder)
{
    if (!folder[0] || SameText(folder, KnownFolder))
        return true;
    char text[PATH_ROOM];
    CopyText(text, folder, sizeof text);
    int found = CreateFolderChain(text);
    if (found == FolderMissing && !PathExists(text))
        return false;
    CopyText(KnownFolder, folder, sizeof KnownFolder);
    KnownFolderMade = found == FolderMade;
    return true;
}

void SetFileTimeFromDos(PlatFile *file, uint32_t dosDateTime)
{
    PlatSetDosTime(file, dosDateTime);
}

static uint32_t MemberDosTime(void)
{
    return (uint32_t)LocalHeader.ModTime | ((uint32_t)LocalHeader.ModDate << 16);
}

/* ---- the end record and the central directory ---------------------- */

/* Read the last n bytes of the file into TailBuffer and come back to
 * where the archive stood.  False when any of it fails: a position not
 * restored would send the walk to the wrong place. */
static bool ReadTail(uint64_t size, uint32_t n)
{
    uint64_t back = PlatTell(ArchiveHandle);
    bool ok = PlatSeek(ArchiveHandle, (int64_t)(size - n), PlatFromStart, 0) &&
              PlatReadExact(ArchiveHandle, TailBuffer, n);
    return PlatSeek(ArchiveHandle, (int64_t)back, PlatFromStart, 0) && ok;
}

/* Where the central directory of the end record at e lies, and how many
 * members it lists.  Writers that may need 64-bit sizes (Info-ZIP
 * reading a pipe) put a 64-bit end record and its locator between the
 * directory and this record. */
static void ReadCentralPlace(const uint8_t *e, uint32_t i, uint64_t endPos)
{
    uint64_t cdEnd = endPos;
    uint32_t cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
    uint32_t entries = Le16(e + 10);
    if (i >= ZIP64_END + ZIP64_LOCATOR && Le32(e - ZIP64_LOCATOR) == ZIP64_LOCATOR_SIGNATURE) {
        const uint8_t *z = e - ZIP64_END - ZIP64_LOCATOR;
        if (Le32(z) == ZIP64_END_SIGNATURE && Le32(z + 4) == ZIP64_END - 12 && Le32(z + 8) == 0) {
            cdEnd = endPos - ZIP64_END - ZIP64_LOCATOR;
            if (entries == 0xFFFF && Le32(z + 36) == 0)
                entries = Le32(z + 32);
            if (cdSize == FULL32 && Le32(z + 44) == 0)
                cdSize = Le32(z + 40);
            if (cdOffset == FULL32 && Le32(z + 52) == 0)
                cdOffset = Le32(z + 48);
        }
    }
    if (cdSize > cdEnd - (uint64_t)ArchiveOffset)
        return;
    EndRecord.HasCentral = true;
    EndRecord.Entries = entries;
    EndRecord.CentralEnd = (uint32_t)cdEnd;
    EndRecord.CentralStart = EndRecord.CentralEnd - cdSize;
    EndRecord.CentralDelta = (int64_t)EndRecord.CentralStart - (int64_t)cdOffset;
}

bool LocateEndRecord(void)
{
    EndRecord.ClosesFile = EndRecord.HasCentral = false;
    /* A signed stub ends in its certificate table: the archive then
     * closes the data before it, and the end record's comment length
     * tells the data from the zero padding in front of the table. */
    uint64_t size = 0;
    uint32_t padding = 0;
    if (!ArchiveHandle)
        return true;
    if (!PlatSignedDataEnd(ArchiveHandle, &size, &padding))
        return false;
    if (size <= (uint64_t)ArchiveOffset)
        return true;
    uint64_t n = size - (uint64_t)ArchiveOffset;
    if (n > LONGEST_END)
        n = LONGEST_END;
    if (n < END_RECORD)
        return true;
    if (!ReadTail(size, (uint32_t)n))
        return false;
    /* The record that closes the file (up to the padding) is the
     * archive's own; without one (trailing bytes, with the check skipped)
     * the last record whose comment fits in the file serves the walk. */
    uint32_t endSignature = SIGNATURE_OF(EndSignaturePlusOne);
    int64_t chosen = -1;
    for (uint32_t i = 0; i + END_RECORD <= n; i++) {
        const uint8_t *e = TailBuffer + i;
        uint64_t end = (uint64_t)i + END_RECORD + Le16(e + 20);
        if (Le32(e) != endSignature || end > n)
            continue;
        if (end <= n && n - end <= padding && n > END_RECORD && !EndRecord.ClosesFile) {
            EndRecord.ClosesFile = true;
            chosen = i;
        }
        if (!EndRecord.ClosesFile)
            chosen = i;
    }
    if (chosen >= 0 && size < 0xFFFFFFFFu)
        ReadCentralPlace(TailBuffer + chosen, (uint32_t)chosen, size - n + (uint64_t)chosen);
    return true;
}

/* Fill the CRC and sizes of LocalHeader from the central directory entry
 * that names the member whose header lies at headerPos.  Entries are
 * searched from the one after the last match, so an archive whose
 * directory follows the file order is read once in all.  False when no
 * entry fits or the archive position cannot be restored. */
static uint32_t CentralCursor;

static bool TakeSizesFromCentral(uint32_t headerPos, uint16_t nameLength)
{
    if (!EndRecord.HasCentral)
        return false;
    uint64_t back = PlatTell(ArchiveHandle);
    bool found = false;
    uint32_t compare = nameLength < NAME_BUF ? nameLength : NAME_BUF;
    for (int pass = 0; pass < 2 && !found; pass++) {
        uint32_t p = pass == 0 ? CentralCursor : EndRecord.CentralStart;
        uint32_t stop = pass == 0 ? EndRecord.CentralEnd : CentralCursor;
        uint8_t entry[CENTRAL_HEADER];
        while (!found && (uint64_t)p + CENTRAL_HEADER <= stop) {
            if (!PlatSeek(ArchiveHandle, p, PlatFromStart, 0) ||
                !PlatReadExact(ArchiveHandle, entry, CENTRAL_HEADER) || Le32(entry) != CENTRAL_SIGNATURE)
                break;
            uint16_t n = Le16(entry + 28);
            uint64_t next = (uint64_t)p + CENTRAL_HEADER + n + Le16(entry + 30) + Le16(entry + 32);
            if ((int64_t)Le32(entry + 42) + EndRecord.CentralDelta == (int64_t)headerPos && n == nameLength &&
                PlatReadExact(ArchiveHandle, CentralName, compare)) {
                bool same = true;
                for (uint32_t k = 0; k < compare && same; k++)
                    same = CentralName[k] == RawName[k];
                uint32_t csize = Le32(entry + 20), usize = Le32(entry + 24);
                if (same && csize != FULL32 && usize != FULL32) {
                    LocalHeader.Crc32 = Le32(entry + 16);
                    LocalHeader.CompressedSize = csize;
                    LocalHeader.UncompressedSize = usize;
                    CentralCursor = next <= EndRecord.CentralEnd ? (uint32_t)next : EndRecord.CentralStart;
                    found = true;
                }
            }
            if (next > stop)
                break;
            p = (uint32_t)next;
        }
    }
    return PlatSeek(ArchiveHandle, (int64_t)back, PlatFromStart, 0) && found;
}

/* A local header with 0xFFFFFFFF for a size keeps the real sizes in its
 * 64-bit extra field (ID 1): the uncompressed size, then the compressed
 * size, each 8 bytes and each present when its header field is full.
 * Info-ZIP writes this for data read from a pipe.  Sizes that fit in 31
 * bits replace the header's.  The archive stands at the extra field. */
static void TakeSizesFromExtra(void)
{
    uint8_t extra[256];
    uint16_t n = LocalHeader.ExtraLength < sizeof extra ? LocalHeader.ExtraLength : (uint16_t)sizeof extra;
    if (!PlatReadExact(ArchiveHandle, extra, n))
        return;
    for (uint32_t i = 0; i + 4 <= n;) {
        uint16_t id = Le16(extra + i), size = Le16(extra + i + 2);
        const uint8_t *p = extra + i + 4, *end = p + size;
        if (end > extra + n)
            return;
        if (id == 1) {
            uint32_t usize = LocalHeader.UncompressedSize, csize = LocalHeader.CompressedSize;
            if (usize == FULL32 && p + 8 <= end) {
                if (Le32(p + 4) == 0 && Le32(p) < 0x80000000u)
                    LocalHeader.UncompressedSize = Le32(p);
                p += 8;
            }
            if (csize == FULL32 && p + 8 <= end && Le32(p + 4) == 0 && Le32(p) < 0x80000000u)
                LocalHeader.CompressedSize = Le32(p);
            return;
        }
        i += 4u + size;
    }
}

/* ---- local headers and member data -------------------------------- */

bool ReadLocalHeader(void)
{
    for (;;) {
        LocalHeader.Signature = 0;
        if (!PlatReadExact(ArchiveHandle, &LocalHeader, sizeof LocalHeader)) {
            CompressedLeft = 0;
            return false;
        }
        if (LocalHeader.Signature == SIGNATURE_OF(LocalSignaturePlusOne)) {
            CompressedLeft = (int32_t)LocalHeader.CompressedSize;
            return true;
        }
        CompressedLeft = 0;
        if (LocalHeader.Signature != DESCRIPTOR_SIGNATURE)
            return false;
        /* A data descriptor (signature, CRC, two sizes): step over it. */
        if (SeekArchive((int32_t)(LastSeekPosition + 16), PlatFromStart) == 0xFFFFFFFFu)
            return false;
    }
}

void CopyStoredMember(void)
{
    bool encrypted = (LocalHeader.Flags & 1) != 0;
    while (CompressedLeft > 0) {
        uint32_t want = (uint32_t)MinInt(CompressedLeft, COPY_PIECE), got = 0;
        if (!PlatRead(ArchiveHandle, CopyBuffer, want, &got) || got == 0)
            break;
        CompressedLeft -= (int32_t)got;
        if (encrypted)
            for (uint32_t i = 0; i < got; i++) {
                uint8_t p = (uint8_t)(CopyBuffer[i] ^ DecryptByte());
                UpdateKeys(p);
                CopyBuffer[i] = p;
            }
        if (!WriteOutput(CopyBuffer, got))
            break;
    }
}

bool IsMemberSelected(SfxWindow dialog, int listId, const char *name)
{
    ListIndex = UiListFindExact(dialog, listId, ListIndex, name);
    return ListIndex >= 0 && UiListGetSel(dialog, listId, ListIndex);
}

/* Password stage: true when the member is not encrypted or a password
 * fits its encryption header (asking at most three times). */
static bool PassPasswordStage(void)
{
    if (!(LocalHeader.Flags & 1))
        return true;
    uint8_t header[2 * ENCRYPTION_HEADER];
    if (!PlatReadExact(ArchiveHandle, header + ENCRYPTION_HEADER, ENCRYPTION_HEADER))
        return false;
    for (int i = 0; i < ENCRYPTION_HEADER; i++)
        header[i] = header[ENCRYPTION_HEADER + i];
    if (CheckPassword(header, ENCRYPTION_HEADER, LocalHeader.Flags, CurrentPassword, MemberDosTime(),
                      LocalHeader.Crc32))
        return true;
    for (int tries = 0; tries < 3; tries++) {
        UiAskPassword();
        int32_t n = PasswordLength;
        if (n < 0)
            n = 0;
        if (n > PASSWORD_BUF - 1)
            n = PASSWORD_BUF - 1;
        for (int32_t k = 0; k < n; k++)
            CurrentPassword[k] = PasswordText[k];
        CurrentPassword[n] = 0;
        if (CheckPassword(header, ENCRYPTION_HEADER, LocalHeader.Flags, CurrentPassword, MemberDosTime(),
                          LocalHeader.Crc32))
            return true;
    }
    return false;
}

/* After a streamed member's data comes its descriptor: an optional
 * signature, the CRC, then both sizes in 4 bytes each, or in 8 bytes
 * each when the local header announced 64-bit sizes (Info-ZIP does so
 * for data read from a pipe).  The form is told by the values, which
 * are known from the central directory; the walk then resumes right
 * after the descriptor. */
static void SkipDescriptor(bool wide)
{
    uint8_t d[24];
    uint32_t at = LastSeekPosition, got = 0;
    if (!PlatRead(ArchiveHandle, d, sizeof d, &got))
        got = 0;
    uint32_t skip = 0;
    uint32_t off = (got >= 4 && Le32(d) == DESCRIPTOR_SIGNATURE) ? 4 : 0;
    if (got >= off + 12 && Le32(d + off) == LocalHeader.Crc32) {
        bool narrow = Le32(d + off + 4) == LocalHeader.CompressedSize &&
                      Le32(d + off + 8) == LocalHeader.UncompressedSize;
        bool broad = got >= off + 20 && Le32(d + off + 4) == LocalHeader.CompressedSize &&
                     Le32(d + off + 8) == 0 && Le32(d + off + 12) == LocalHeader.UncompressedSize &&
                     Le32(d + off + 16) == 0;
        /* An empty member fits both forms: the local header decides. */
        if (broad && (wide || !narrow))
            skip = off + 20;
        else if (narrow)
            skip = off + 12;
    }
    SeekArchiveTo((uint64_t)at + skip);
}

/* ---- work files ------------------------------------------------------ */

/* Whether a work-file name is the target's own name, as Windows sees
 * it (ASCII letters in either case; a byte above 0x7F never matches
 * the ASCII name). */
static bool IsTargetName(const char *tail)
{
    char name[256];
    ExtractName(TargetPath, name);
    int32_t i = 0;
    for (; tail[i]; i++) {
        char c = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] + 32) : name[i];
        if (c != tail[i])
            return false;
    }
    return name[i] == 0;
}

/* "~sfx<n>.<ending>" in the folder of TargetPath, into out; false when
 * it would pass the path limit or is the target itself (a member may
 * be named like a work file). */
static bool SiblingName(int n, const char *ending, char *out)
{
    char tail[16] = "~sfx0.";
    tail[4] = (char)('0' + n);
    AppendText(tail, ending, sizeof tail);
    if (IsTargetName(tail))
        return false;
    out[0] = 0;
    if (FolderPath[0]) {
        CopyText(out, FolderPath, PATH_ROOM);
        if (!EndsWithBackslash(out))
            AppendText(out, "\\", PATH_ROOM);
    }
    return AppendText(out, tail, PATH_ROOM) && TextLength(out) <= PLAT_MAX_PATH;
}

#define SIBLING_NAMES 10

/* Create the work file for the member, new: a name that exists already
 * (planted by the archive, or left by someone else) is passed over. */
static bool CreateWorkFile(void)
{
    PlatClearFailure();
    for (int n = 0; n < SIBLING_NAMES; n++)
        if (SiblingName(n, "tmp", WorkPath) && (OutputHandle = PlatCreateNew(WorkPath)) != 0)
            return true;
    return false;
}

/* Delete a work file; a file that cannot be deleted is named to the
 * user, never left behind unannounced. */
static void DropFile(const char *path)
{
    if (PlatDeleteFile(path) || (PlatMakeWritable(path) && PlatDeleteFile(path)))
        return;
    ErrorBox2("無法刪除暫存檔：", path, ErrorCaption);
}

/* Put the checked work file in the place of the existing TargetPath.
 * The old file is moved aside first and only deleted once the new one
 * has its name, so that a failure at any step leaves the old one whole;
 * if it cannot even be put back, the user is told where it is. */
static bool SwapIntoPlace(void)
{
    bool aside = false;
    for (int n = 0; n < SIBLING_NAMES && !aside; n++)
        aside = SiblingName(n, "old", OldPath) && PlatRename(TargetPath, OldPath);
    if (!aside)
        return false;
    if (!PlatRename(WorkPath, TargetPath)) {
        if (!PlatRename(OldPath, TargetPath))
            ErrorBox2("無法放回原來的檔案，它留在：", OldPath, ErrorCaption);
        return false;
    }
    DropFile(OldPath);
    return true;
}

/* ---- one member, step by step --------------------------------------- */

/* A member that cannot be written where its name points. */
static void RefuseName(const char *name)
{
    ErrorBox2(BadNameText, name, ErrorCaption);
}

/* A member without a name can be neither listed nor selected: the box
 * names its place in the archive instead, and the walk goes on. */
static void RefuseUnnamed(void)
{
    char where[48] = "第 ";
    AppendNumber(where, Member.Number, sizeof where);
    AppendText(where, " 個檔案", sizeof where);
    ErrorBox2(BadNameText, where, ErrorCaption);
    Walk.Unnamed = true;
}

/* Read the name and settle the sizes: from the 64-bit extra field when
 * the header's are full, from the central directory for a streamed
 * member.  Leaves the archive at the member's data. */
static int ReadMemberHeader(void)
{
    Member.Number++;
    Member.HeaderPos = LastSeekPosition;
    Member.NameLength = LocalHeader.NameLength;
    Member.NameTooLong = Member.NameLength > NAME_BUF;
    uint16_t kept = Member.NameTooLong ? (uint16_t)NAME_BUF : Member.NameLength;
    if (!PlatReadExact(ArchiveHandle, RawName, kept))
        return StepDamaged;
    TextFromBuffer(RawName, kept, NameBuffer);

    uint64_t namePos = (uint64_t)Member.HeaderPos + LOCAL_HEADER + Member.NameLength;
    Member.DataPos = namePos + LocalHeader.ExtraLength;
    Member.Wide = LocalHeader.CompressedSize == FULL32 || LocalHeader.UncompressedSize == FULL32;
    if (Member.Wide && SeekArchiveTo(namePos))
        TakeSizesFromExtra();
    if (!SeekArchiveTo(Member.DataPos))
        return StepDamaged;

    Member.Sized = true;
    Member.Streamed = (LocalHeader.Flags & 8) != 0;
    if (Member.Streamed && !TakeSizesFromCentral(Member.HeaderPos, Member.NameLength) &&
        (LocalHeader.CompressedSize == 0 || LocalHeader.CompressedSize == FULL32))
        Member.Sized = false;
    if (!Member.Streamed && LocalHeader.CompressedSize == FULL32)
        Member.Sized = false;       /* 64-bit sizes that did not resolve */
    if (!SeekArchiveTo(Member.DataPos))
        return StepDamaged;
    CompressedLeft = (int32_t)LocalHeader.CompressedSize;
    Member.NextPos = Member.DataPos + LocalHeader.CompressedSize;

    if (NameBuffer[0] == 0) {
        RefuseUnnamed();
        return Member.Sized ? StepNextMember : StepEndWalk;
    }
    return StepOn;
}

/* Sizes usable, name safe, destination path within the limit. */
static int CheckMember(void)
{
    if (!Member.Sized) {
        /* Without its sizes the member can be neither extracted nor
         * stepped over; it stays selected and the summary tells. */
        ErrorBox(ReadErrorText, ErrorCaption);
        return StepEndWalk;
    }
    if (LocalHeader.CompressedSize > 0x7FFFFFFFu) {
        ErrorBox(NameBuffer, ErrorCaption);     /* beyond what the stub handles */
        return StepNextMember;
    }
    if (Member.NameTooLong || !PlatIsSafeRelativeName(NameBuffer)) {
        RefuseName(NameBuffer);
        return StepNextMember;
    }
    /* Destination path: folder, "\", name; refused, never cut, when it
     * passes the limit. */
    TargetPath[0] = 0;
    if (Walk.HaveFolder) {
        CopyText(TargetPath, DestinationFolder, sizeof TargetPath);
        AppendText(TargetPath, "\\", sizeof TargetPath);
    }
    if (!AppendText(TargetPath, NameBuffer, sizeof TargetPath) || TextLength(TargetPath) > PLAT_MAX_PATH) {
        RefuseName(NameBuffer);
        return StepNextMember;
    }
    /* One separator from here on: the folder taken from this path is
     * compared with the folder the last member went to. */
    SlashesToBackslashes(TargetPath);
    Member.Directory = EndsWithSeparator(NameBuffer);
    return StepOn;
}

/* Something is at TargetPath (in FolderPath): a file is kept (Skip, or
 * the user's No) or to be replaced; anything else is never written to. */
static int DecideAboutExistingFile(void)
{
    if (PlatPathKind(TargetPath) != PlatIsFile) {
        ErrorBox(TargetPath, OpenErrorCaption);
        return StepNextMember;
    }
    if (OverwriteMode == Skip) {
        Deselect();
        return StepNextMember;
    }
    if (OverwriteMode == Ask) {
        ExtractName(TargetPath, ExistingFileName);
        UiAskOverwrite();
        if (!OverwriteAnswer) {
            Deselect();
            return StepNextMember;
        }
    }
    Member.Replacing = true;
    return StepOn;
}

/* What is at the destination already decides: an existing file is
 * kept (Skip, or the user's No) or replaced; a missing one gets its
 * folders.  A file member can never take the place of a folder, and
 * something that is neither file nor folder (a device) is never
 * written to.
 *
 * A file member whose folder this walk made is not looked up: nothing
 * can be there but what the walk put there, and asking the system for
 * a name that is missing costs a listing of the folder under Wine, per
 * member.  Its name is claimed by the rename that never replaces; if
 * that finds a file after all (a second member of the same name, or
 * another program's file), the decision below is taken then. */
static int DecideExisting(void)
{
    Member.Replacing = false;
    ExtractDir(TargetPath, FolderPath);
    Member.Presumed = !Member.Directory && FolderPath[0] && EnsureFolder(FolderPath) && KnownFolderMade;
    if (Member.Presumed)
        return StepOn;
    if (!PathExists(TargetPath)) {
        if (!EnsureFolder(FolderPath)) {
            ErrorBox(FolderPath, "目錄中發生錯誤...");
            return StepEndWalk;
        }
        if (Member.Directory) {
            /* The folder of "dir\" is "dir": made just above. */
            if (IsFolder(FolderPath))
                Deselect();
            else
                ErrorBox(TargetPath, OpenErrorCaption);
            return StepNextMember;
        }
        return StepOn;
    }
    if (Member.Directory) {
        Deselect();
        return StepNextMember;
    }
    return DecideAboutExistingFile();
}

/* Decode the member into a new work file beside its target and check
 * it: every byte written, no more than the declared size, CRC-32. */
static int WriteMember(void)
{
    Member.Checked = false;
    if (!CreateWorkFile()) {
        /* Without a place for a checked copy nothing is written: an
         * existing file stays as it is. */
        ErrorBoxWithCause("無法在這個目錄建立暫存檔：", TargetPath, OpenErrorCaption,
                          PlatLastFailure());
        return StepNextMember;
    }
    UiPumpMessage();
    RunningCrc = 0xFFFFFFFFu;
    OutputFailed = false;
    OutputLeft = LocalHeader.UncompressedSize;
    CompressedLeft = (int32_t)LocalHeader.CompressedSize;
    if (LocalHeader.Flags & 1)
        CompressedLeft -= ENCRYPTION_HEADER;
    bool complete = false;
    if (CompressedLeft < 0) {
        CompressedLeft = 0;             /* shorter than its own header */
    } else if (LocalHeader.Method == 0) {
        CopyStoredMember();
        complete = CompressedLeft == 0;     /* every byte arrived */
    } else if (LocalHeader.Method == 8) {
        InflateMember();
        complete = true;
    } else {
        /* The walk ends here.  A new member is left as the empty file
         * its name promised; an existing file stays as it was. */
        ErrorBox("未知的壓縮類型", ErrorCaption);
        SetFileTimeFromDos(OutputHandle, MemberDosTime());
        PlatClose(OutputHandle);
        OutputHandle = 0;
        if (Member.Replacing || !PlatRename(WorkPath, TargetPath))
            DropFile(WorkPath);
        return StepAbort;
    }
    /* Checked means the declared size too: a shorter output whose CRC
     * was made to match is not the member the archive announced. */
    Member.Checked = complete && !OutputFailed && OutputLeft == 0 &&
                     (RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.Crc32;

    /* Data still buffered must reach the disk before the member counts
     * as extracted. */
    if (!PlatFlush(OutputHandle))
        Member.Checked = false;
    SetFileTimeFromDos(OutputHandle, MemberDosTime());
    if (!PlatClose(OutputHandle)) {
        /* A full disk shows here, with the last buffered bytes. */
        ErrorBoxWithCause(TargetPath, 0, "無法關閉這檔案", PlatLastFailure());
        Member.Checked = false;
    }
    OutputHandle = 0;
    return StepOn;
}

/* The checked work file takes its name; a failed one goes. */
static int FinishMember(void)
{
    if (!Member.Checked) {
        DropFile(WorkPath);
        return StepNextMember;
    }
    PlatClearFailure();
    bool placed = Member.Replacing ? SwapIntoPlace() : PlatRename(WorkPath, TargetPath) != 0;
    if (!placed && Member.Presumed && PlatPathKind(TargetPath) != PlatMissing) {
        /* Taken since the walk made the folder: decided now, as if it
         * had been there before. */
        int step = DecideAboutExistingFile();
        if (step != StepOn) {
            DropFile(WorkPath);
            return step;
        }
        PlatClearFailure();
        placed = SwapIntoPlace();
    }
    if (!placed) {
        ErrorBoxWithCause(TargetPath, 0, OpenErrorCaption, PlatLastFailure());
        DropFile(WorkPath);
        return StepNextMember;
    }
    Deselect();
    return StepNextMember;
}

/* Past the member's data, and past its descriptor when streamed. */
static bool StepToNextMember(void)
{
    if (!SeekArchiveTo(Member.NextPos))
        return false;
    if (Member.Streamed)
        SkipDescriptor(Member.Wide);
    return true;
}

/* One member, from its header (already read) to its end. */
static int WalkMember(void)
{
    int step = ReadMemberHeader();
    if (step != StepOn)
        return step;
    if (Walk.ListOnly) {
        UiListAdd(Walk.Dialog, Walk.ListId, NameBuffer);
        return Member.Sized ? StepNextMember : StepEndWalk;  /* where the next starts is unknown */
    }
    if (!IsMemberSelected(Walk.Dialog, Walk.ListId, NameBuffer))
        return Member.Sized ? StepNextMember : StepEndWalk;
    Walk.AnySelected = true;
    step = CheckMember();
    if (step == StepOn && !PassPasswordStage()) {
        Walk.PasswordFailed = true;
        return StepEndWalk;
    }
    if (step == StepOn)
        step = DecideExisting();
    if (step == StepOn)
        step = WriteMember();
    if (step == StepOn)
        step = FinishMember();
    return step;
}

/* The walk ends at the central directory (or, for an archive without
 * members, at an end record).  Anything else is a damaged archive whose
 * later members were never seen; so is a walk that met fewer or more
 * members than the end record counts, or that did not end where the
 * central directory begins. */
static bool WalkEndedWhole(void)
{
    uint32_t sig = LocalHeader.Signature;
    if (sig == ZIP64_END_SIGNATURE || sig == ARCHIVE_EXTRA_SIGNATURE)
        return true;
    if (sig != CENTRAL_SIGNATURE && sig != SIGNATURE_OF(EndSignaturePlusOne))
        return false;
    if (!EndRecord.HasCentral)
        return true;                /* nothing to compare with */
    return Member.Number == EndRecord.Entries && LastSeekPosition == EndRecord.CentralStart;
}

/* The final word of a walk: the completion message, or what failed. */
static bool Summarise(void)
{
    if (Walk.Damaged) {
        ErrorBox(ReadErrorText, ErrorCaption);
        return false;
    }
    if (Walk.ListOnly) {
        if (UiListCount(Walk.Dialog, Walk.ListId) == 0 && !Walk.Unnamed)
            ErrorBox(ReadErrorText, ErrorCaption);
        return false;
    }
    if (!Walk.AnySelected || Walk.PasswordFailed)
        return false;
    if (UiListSelCount(Walk.Dialog, Walk.ListId) == 0 && !Walk.Unnamed) {
        if (!AutoExtract && !NoCompletionMessage)
            UiMessageBox("所有的檔案已經解壓縮完成。", "完成", SFX_MB_OK);
        return true;
    }
    ErrorBox("選取的檔案無法獲得解壓縮。", ErrorCaption);
    return false;
}

bool ExtractArchive(SfxWindow dialog, int listId, bool listOnly)
{
    bool located = LocateEndRecord();
    if (!located || SeekArchive(ArchiveOffset, PlatFromStart) == 0xFFFFFFFFu) {
        ErrorBox(ReadErrorText, ErrorCaption);
        return false;
    }
    Walk.Dialog = dialog;
    Walk.ListId = listId;
    Walk.ListOnly = listOnly;
    Walk.AnySelected = Walk.PasswordFailed = Walk.Damaged = Walk.Unnamed = false;
    Member.Number = 0;
    ListIndex = -1;
    CentralCursor = EndRecord.CentralStart;
    KnownFolder[0] = 0;
    KnownFolderMade = false;
    if (listOnly)
        UiListReset(dialog, listId);

    /* The destination, trimmed once for the whole walk: an empty folder
     * means the current one, and "\" (empty once trimmed) the root.
     * Trimming per member would turn the root into the current folder
     * from the second member on. */
    Walk.HaveFolder = DestinationFolder[0] != 0;
    if (!listOnly) {
        SlashesToBackslashes(DestinationFolder);
        RemoveBackslash(DestinationFolder);
    }

    for (;;) {
        if (!ReadLocalHeader()) {
            Walk.Damaged = !WalkEndedWhole();
            break;
        }
        int step = WalkMember();
        if (step == StepAbort)
            return false;
        if (step == StepDamaged)
            Walk.Damaged = true;
        if (step == StepEndWalk || step == StepDamaged)
            break;
        if (!StepToNextMember()) {
            Walk.Damaged = true;
            break;
        }
    }
    return Summarise();
}
