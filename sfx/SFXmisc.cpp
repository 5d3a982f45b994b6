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
 * Members written to a stream (flag bit 3) carry zeros for their sizes
 * and CRC in the local header; the real values follow the data in a
 * descriptor, which a forward walk cannot find without knowing the data
 * length.  For those members the sizes and CRC are taken from the
 * central directory entry of the same name and position.  Without such
 * an entry the member cannot be extracted and the walk stops there.
 */
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxUi.h"
#include "platform.h"

#include "SFXinflt.h"

uint32_t LastSeekPosition;
int32_t ListIndex = -1;

/* The signatures are kept one above their value and corrected at run
 * time: the stub's own bytes must not hold "PK",3,4 or "PK",5,6, or
 * the first such sequence in the file would not be the archive's. */
static volatile uint32_t LocalSignaturePlusOne = 0x04034B51;
static volatile uint32_t EndSignaturePlusOne = 0x06054B51;
#define DESCRIPTOR_SIGNATURE 0x08074B50u
#define CENTRAL_SIGNATURE 0x02014B50u
#define ZIP64_END_SIGNATURE 0x06064B50u
#define ZIP64_LOCATOR_SIGNATURE 0x07064B50u
#define ARCHIVE_EXTRA_SIGNATURE 0x08064B50u

#define COPY_PIECE 32768
#define ENCRYPTION_HEADER 12

static uint8_t CopyBuffer[COPY_PIECE + 2];
static uint8_t RawName[NAME_BUF];        /* the name as stored */
static char NameBuffer[NAME_BUF + 1];    /* the name as a text */
static char TargetPath[TEXT_BUF + NAME_BUF + 2];
static char WorkPath[TEXT_BUF + NAME_BUF + 6];
static char FreshPath[TEXT_BUF + NAME_BUF + 16];    /* new content of a file being replaced */
static char OldPath[TEXT_BUF + NAME_BUF + 16];      /* the old file while it is swapped */
static char MessageText[2 * TEXT_BUF + NAME_BUF];

static const char ErrorCaption[] = "錯誤...";

static uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t Le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void ErrorBox(const char *text, const char *caption)
{
    UiMessageBox(text, caption, SFX_MB_OK | SFX_MB_ICONERROR);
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
        CopyText(WorkPath, path, sizeof WorkPath);
        SlashesToBackslashes(WorkPath);
        if (n > 1)
            WorkPath[n - 1] = 0;
        return IsFolder(WorkPath);
    }
    SlashesToBackslashes(path);
    if (EndsWithBackslash(path))
        return false;               /* was "name/": not a file name */
    return PlatPathKind(path) != PlatMissing;
}

void CreateFolderChain(const char *folder)
{
    char text[TEXT_BUF + NAME_BUF + 2];
    char parent[TEXT_BUF];
    CopyText(text, folder, sizeof text);
    RemoveBackslash(text);
    /* The recursion stops at the top: nothing left, or a bare drive
     * ("C:", also what "C:\" becomes).  A short relative folder such as
     * "ab" is an ordinary folder and is created. */
    int32_t n = TextLength(text);
    if (n == 0 || (n == 2 && text[1] == ':') || PathExists(text))
        return;
    ExtractDir(text, parent);
    /* A parent that is no shorter (such as "a:b") would recurse forever. */
    if (TextLength(parent) < TextLength(text))
        CreateFolderChain(parent);
    PlatMakeFolder(text);
}

/* The folder the last member went to, once it is known to exist; empty
 * at the start of each walk.  Members of one folder follow each other,
 * and every existence check costs the system a path lookup (under Wine
 * several status calls per path component), so a folder is checked, and
 * made if missing, once for its run of members instead of twice for
 * each.  A folder removed by someone else in the middle of the walk
 * makes the next file fail to open, which is reported as such. */
static char KnownFolder[TEXT_BUF + NAME_BUF + 2];

/* Make 'folder' with its parents if missing; true when it exists. */
static bool EnsureFolder(const char *folder)
{
    if (!folder[0] || SameText(folder, KnownFolder))
        return true;
    char text[TEXT_BUF + NAME_BUF + 2];
    CopyText(text, folder, sizeof text);
    CreateFolderChain(text);
    if (!PathExists(text))
        return false;
    CopyText(KnownFolder, folder, sizeof KnownFolder);
    return true;
}

/* Windows opens a device, not a file, for these names (with any
 * extension, in any folder): "nul" would swallow the data and report
 * success, "com1" would write to a port. */
static bool IsDeviceName(const char *part, int32_t length)
{
    static const char devices[][5] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
    int32_t base = 0;
    while (base < length && part[base] != '.')
        base++;
    while (base > 0 && part[base - 1] == ' ')
        base--;
    for (int d = 0; d < 6; d++) {
        int32_t k = 0;
        while (k < 3 && (part[k] & ~0x20) == devices[d][k])
            k++;
        if (k < 3)
            continue;
        if (base == 3 && d < 4)
            return true;
        if (base == 4 && d >= 4 && part[3] >= '1' && part[3] <= '9')
            return true;
    }
    return false;
}

bool IsSafeMemberName(const char *name)
{
    if (name[0] == '\\' || name[0] == '/')
        return false;                               /* absolute */
    if (FindFirstChar(name, ':') >= 0)
        return false;                               /* drive or stream */
    /* Look at each component between separators for "..". */
    int32_t start = 0, i = 0;
    for (;;) {
        char c = name[i];
        if (c == 0 || c == '\\' || c == '/') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return false;
            if (i - start >= 3 && IsDeviceName(name + start, i - start))
                return false;
            if (c == 0)
                return true;
            start = i + 1;
            i++;
            continue;
        }
        i += (PlatIsLeadByte((unsigned char)c) && name[i + 1]) ? 2 : 1;
    }
}

/* A directory entry: the name's last character is "/" or "\". */
static bool IsDirectoryEntry(const char *name)
{
    int32_t last = -1;
    for (int32_t i = 0; name[i]; i += (PlatIsLeadByte((unsigned char)name[i]) && name[i + 1]) ? 2 : 1)
        last = i;
    return last >= 0 && (name[last] == '/' || name[last] == '\\');
}

void SetFileTimeFromDos(PlatFile *file, uint32_t dosDateTime)
{
    PlatSetDosTime(file, dosDateTime);
}

/* ---- central directory, for streamed members ---------------------- */

/* Located once per walk, when the first streamed member needs it. */
static int CentralState;                 /* 0 not looked for, 1 found, -1 none */
static uint32_t CentralStart, CentralEnd, CentralCursor;
static int64_t CentralDelta;             /* file position - recorded offset */
static uint8_t TailBuffer[22 + 65535];
static uint8_t CentralName[NAME_BUF];

static bool LocateCentralDirectory(void)
{
    uint64_t size = 0, back = PlatTell(ArchiveHandle);
    if (!PlatSize(ArchiveHandle, &size) || size <= (uint64_t)ArchiveOffset || size >= 0xFFFFFFFFu)
        return false;
    uint64_t n = size - (uint64_t)ArchiveOffset;
    if (n > sizeof TailBuffer)
        n = sizeof TailBuffer;
    bool ok = n >= 22 && PlatSeek(ArchiveHandle, (int64_t)(size - n), PlatFromStart, 0) &&
              PlatReadExact(ArchiveHandle, TailBuffer, (uint32_t)n);
    PlatSeek(ArchiveHandle, (int64_t)back, PlatFromStart, 0);
    if (!ok)
        return false;
    /* The last end record whose comment fits in the file. */
    uint32_t endSignature = EndSignaturePlusOne - 1;
    for (int64_t i = (int64_t)n - 22; i >= 0; i--) {
        const uint8_t *e = TailBuffer + i;
        if (Le32(e) != endSignature || (uint64_t)i + 22 + Le16(e + 20) > n)
            continue;
        uint64_t endPos = size - n + (uint64_t)i;
        uint64_t cdEnd = endPos;
        uint32_t cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
        /* Writers that may need 64-bit sizes (Info-ZIP reading a pipe)
         * put a 64-bit end record (56 bytes) and its locator (20 bytes)
         * between the directory and this record. */
        if (i >= 76 && Le32(e - 20) == ZIP64_LOCATOR_SIGNATURE && Le32(e - 76) == ZIP64_END_SIGNATURE &&
            Le32(e - 76 + 4) == 44 && Le32(e - 76 + 8) == 0) {
            const uint8_t *z = e - 76;
            cdEnd = endPos - 76;
            if (cdSize == 0xFFFFFFFFu && Le32(z + 44) == 0)
                cdSize = Le32(z + 40);
            if (cdOffset == 0xFFFFFFFFu && Le32(z + 52) == 0)
                cdOffset = Le32(z + 48);
        }
        if (cdSize > cdEnd - (uint64_t)ArchiveOffset)
            return false;
        CentralEnd = (uint32_t)cdEnd;
        CentralStart = CentralEnd - cdSize;
        CentralCursor = CentralStart;
        CentralDelta = (int64_t)CentralStart - (int64_t)cdOffset;
        return true;
    }
    return false;
}

/* Fill the CRC and sizes of LocalHeader from the central directory entry
 * that names the member whose header lies at headerPos.  Entries are
 * searched from the one after the last match, so an archive whose
 * directory follows the file order is read once in all. */
static bool TakeSizesFromCentral(uint32_t headerPos, uint16_t nameLength)
{
    if (CentralState == 0)
        CentralState = LocateCentralDirectory() ? 1 : -1;
    if (CentralState < 0)
        return false;
    uint64_t back = PlatTell(ArchiveHandle);
    bool found = false;
    uint32_t compare = nameLength < NAME_BUF ? nameLength : NAME_BUF;
    for (int pass = 0; pass < 2 && !found; pass++) {
        uint32_t p = pass == 0 ? CentralCursor : CentralStart;
        uint32_t stop = pass == 0 ? CentralEnd : CentralCursor;
        uint8_t entry[46];
        while (!found && (uint64_t)p + 46 <= stop) {
            if (!PlatSeek(ArchiveHandle, p, PlatFromStart, 0) || !PlatReadExact(ArchiveHandle, entry, 46) ||
                Le32(entry) != CENTRAL_SIGNATURE)
                break;
            uint16_t n = Le16(entry + 28);
            uint64_t next = (uint64_t)p + 46 + n + Le16(entry + 30) + Le16(entry + 32);
            if ((int64_t)Le32(entry + 42) + CentralDelta == (int64_t)headerPos && n == nameLength &&
                PlatReadExact(ArchiveHandle, CentralName, compare)) {
                bool same = true;
                for (uint32_t k = 0; k < compare && same; k++)
                    same = CentralName[k] == RawName[k];
                uint32_t csize = Le32(entry + 20), usize = Le32(entry + 24);
                if (same && csize != 0xFFFFFFFFu && usize != 0xFFFFFFFFu) {
                    LocalHeader.Crc32 = Le32(entry + 16);
                    LocalHeader.CompressedSize = csize;
                    LocalHeader.UncompressedSize = usize;
                    CentralCursor = next <= CentralEnd ? (uint32_t)next : CentralStart;
                    found = true;
                }
            }
            if (next > stop)
                break;
            p = (uint32_t)next;
        }
    }
    PlatSeek(ArchiveHandle, (int64_t)back, PlatFromStart, 0);
    return found;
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
            if (usize == 0xFFFFFFFFu && p + 8 <= end) {
                if (Le32(p + 4) == 0 && Le32(p) < 0x80000000u)
                    LocalHeader.UncompressedSize = Le32(p);
                p += 8;
            }
            if (csize == 0xFFFFFFFFu && p + 8 <= end && Le32(p + 4) == 0 && Le32(p) < 0x80000000u)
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
        if (LocalHeader.Signature == LocalSignaturePlusOne - 1) {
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
        if (!OutputFailed && !PlatWrite(OutputHandle, CopyBuffer, got))
            OutputFailed = true;
        UpdateCrc(CopyBuffer, (int32_t)got, &RunningCrc);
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
    uint32_t dosDateTime = (uint32_t)LocalHeader.ModTime | ((uint32_t)LocalHeader.ModDate << 16);
    if (CheckPassword(header, ENCRYPTION_HEADER, LocalHeader.Flags, CurrentPassword, dosDateTime,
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
        if (CheckPassword(header, ENCRYPTION_HEADER, LocalHeader.Flags, CurrentPassword, dosDateTime,
                          LocalHeader.Crc32))
            return true;
    }
    return false;
}

/* A member that cannot be written where its name points. */
static void RefuseName(const char *name)
{
    CopyText(MessageText, "無效的檔案名稱。\r\n", sizeof MessageText);
    AppendText(MessageText, name, sizeof MessageText);
    ErrorBox(MessageText, ErrorCaption);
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

/* A free name "~sfx<n>.<ending>" in the folder of path; false when the
 * folder has none or the name would be too long. */
static bool FreeSiblingName(const char *path, const char *ending, char *out)
{
    char folder[TEXT_BUF + NAME_BUF + 2];
    char tail[16] = "~sfx0.";
    ExtractDir(path, folder);
    for (int i = 0; i < 10; i++) {
        tail[4] = (char)('0' + i);
        tail[6] = 0;
        AppendText(tail, ending, sizeof tail);
        out[0] = 0;
        if (folder[0]) {
            CopyText(out, folder, TEXT_BUF + NAME_BUF + 16);
            if (!EndsWithBackslash(out))
                AppendText(out, "\\", TEXT_BUF + NAME_BUF + 16);
        }
        if (!AppendText(out, tail, TEXT_BUF + NAME_BUF + 16) || TextLength(out) > PLAT_MAX_PATH)
            return false;
        if (PlatPathKind(out) == PlatMissing)
            return true;
    }
    return false;
}

/* Put the complete, checked file 'fresh' in the place of 'target'.  The
 * old file is moved aside first and only deleted once the new one has
 * its name, so that a failure at any step leaves the old one in place. */
static bool ReplaceFile(const char *target, const char *fresh)
{
    if (!FreeSiblingName(target, "old", OldPath) || !PlatRename(target, OldPath))
        return false;
    if (!PlatRename(fresh, target)) {
        PlatRename(OldPath, target);
        return false;
    }
    if (!PlatDeleteFile(OldPath) && PlatMakeWritable(OldPath))
        PlatDeleteFile(OldPath);
    return true;
}

bool ExtractArchive(SfxWindow dialog, int listId, bool listOnly)
{
    if (SeekArchive(ArchiveOffset, PlatFromStart) == 0xFFFFFFFFu) {
        ErrorBox("讀取壓縮檔時發生錯誤。", ErrorCaption);
        return false;
    }
    ListIndex = -1;
    CentralState = 0;
    KnownFolder[0] = 0;
    if (listOnly)
        UiListReset(dialog, listId);

    bool anySelected = false;    /* a selected member was reached */
    bool passwordFailed = false;
    bool damaged = false;        /* the walk stopped inside the archive */

    /* The destination, trimmed once for the whole walk: an empty folder
     * means the current one, and "\" (empty once trimmed) the root.
     * Trimming per member would turn the root into the current folder
     * from the second member on. */
    bool haveFolder = DestinationFolder[0] != 0;
    if (!listOnly) {
        SlashesToBackslashes(DestinationFolder);
        RemoveBackslash(DestinationFolder);
    }

    for (;;) {
        if (!ReadLocalHeader()) {
            /* The walk ends at the central directory (or, for an archive
             * without members, at an end record).  Anything else is a
             * damaged archive whose later members were never seen: the
             * walk must not pass for complete. */
            uint32_t sig = LocalHeader.Signature;
            if (sig != CENTRAL_SIGNATURE && sig != EndSignaturePlusOne - 1 &&
                sig != ZIP64_END_SIGNATURE && sig != ARCHIVE_EXTRA_SIGNATURE)
                damaged = true;
            break;
        }
        uint32_t headerPos = LastSeekPosition;
        uint16_t nameLength = LocalHeader.NameLength;
        uint16_t kept = nameLength < NAME_BUF ? nameLength : NAME_BUF;
        bool nameTooLong = nameLength > NAME_BUF;

        if (!PlatReadExact(ArchiveHandle, RawName, kept)) {
            damaged = true;
            break;
        }
        TextFromBuffer(RawName, kept, NameBuffer);
        if (NameBuffer[0] == 0) {
            ErrorBox("無效的檔案名稱。", ErrorCaption);
            return false;
        }
        uint64_t dataPos = (uint64_t)headerPos + 30 + nameLength + LocalHeader.ExtraLength;
        bool wide = LocalHeader.CompressedSize == 0xFFFFFFFFu || LocalHeader.UncompressedSize == 0xFFFFFFFFu;
        if (wide && SeekArchiveTo((uint64_t)headerPos + 30 + nameLength))
            TakeSizesFromExtra();
        if (!SeekArchiveTo(dataPos)) {
            damaged = true;
            break;
        }

        /* Streamed member: its real sizes and CRC. */
        bool sized = true, streamed = (LocalHeader.Flags & 8) != 0;
        if (streamed && !TakeSizesFromCentral(headerPos, nameLength) &&
            (LocalHeader.CompressedSize == 0 || LocalHeader.CompressedSize == 0xFFFFFFFFu))
            sized = false;
        if (!streamed && LocalHeader.CompressedSize == 0xFFFFFFFFu)
            sized = false;      /* 64-bit sizes that did not resolve */
        CompressedLeft = (int32_t)LocalHeader.CompressedSize;
        uint64_t nextPos = dataPos + LocalHeader.CompressedSize;

        if (listOnly) {
            UiListAdd(dialog, listId, NameBuffer);
            if (!sized)
                break;      /* where the next member starts is unknown */
            goto next;
        }
        if (!IsMemberSelected(dialog, listId, NameBuffer)) {
            if (!sized)
                break;
            goto next;
        }
        anySelected = true;
        if (!sized) {
            /* Without its sizes the member can be neither extracted nor
             * stepped over; it stays selected and the summary tells. */
            ErrorBox("讀取壓縮檔時發生錯誤。", ErrorCaption);
            break;
        }
        if (LocalHeader.CompressedSize > 0x7FFFFFFFu) {
            ErrorBox(NameBuffer, ErrorCaption);     /* beyond what the stub handles */
            goto next;
        }
        if (nameTooLong || !IsSafeMemberName(NameBuffer)) {
            RefuseName(NameBuffer);
            goto next;
        }

        if (!PassPasswordStage()) {
            passwordFailed = true;
            break;
        }

        /* Destination path: folder, "\", name. */
        TargetPath[0] = 0;
        if (haveFolder) {
            CopyText(TargetPath, DestinationFolder, sizeof TargetPath);
            AppendText(TargetPath, "\\", sizeof TargetPath);
        }
        if (!AppendText(TargetPath, NameBuffer, sizeof TargetPath) || TextLength(TargetPath) > PLAT_MAX_PATH) {
            RefuseName(NameBuffer);
            goto next;
        }

        {
            bool directory = IsDirectoryEntry(NameBuffer);
            bool existed = PathExists(TargetPath);
            if (existed) {
                if (directory) {
                    UiListSetSel(dialog, listId, ListIndex, false);
                    goto next;
                }
                if (OverwriteMode == Skip) {
                    UiListSetSel(dialog, listId, ListIndex, false);
                    goto next;
                }
                if (OverwriteMode == Ask) {
                    ExtractName(TargetPath, ExistingFileName);
                    UiAskOverwrite();
                    if (!OverwriteAnswer) {
                        UiListSetSel(dialog, listId, ListIndex, false);
                        goto next;
                    }
                }
            } else {
                char folder[TEXT_BUF];
                ExtractDir(TargetPath, folder);
                if (!EnsureFolder(folder)) {
                    ErrorBox(folder, "目錄中發生錯誤...");
                    break;
                }
            }

            /* An existing file is replaced only by a complete member
             * whose CRC-32 matched: the member is written beside it and
             * swapped in at the end.  A damaged member, a wrong password
             * that passed the one-byte check or a full disk must not
             * destroy a good file. */
            bool replacing = !directory && existed && PlatPathKind(TargetPath) == PlatIsFile &&
                             FreeSiblingName(TargetPath, "tmp", FreshPath);
            OutputHandle = replacing ? PlatCreateNew(FreshPath) : PlatCreate(TargetPath);
            if (!OutputHandle && replacing) {
                replacing = false;
                OutputHandle = PlatCreate(TargetPath);
            }
            if (!OutputHandle) {
                /* A directory entry ends here: its folder was made above.
                 * A file member whose path is a folder has failed. */
                if (directory && IsFolder(TargetPath))
                    UiListSetSel(dialog, listId, ListIndex, false);
                else
                    ErrorBox(TargetPath, "無法開啟檔案...");
                goto next;
            }

            UiPumpMessage();
            RunningCrc = 0xFFFFFFFFu;
            OutputFailed = false;
            CompressedLeft = (int32_t)LocalHeader.CompressedSize;
            if (LocalHeader.Flags & 1)
                CompressedLeft -= ENCRYPTION_HEADER;
            bool done = false;
            if (CompressedLeft < 0) {
                CompressedLeft = 0;             /* shorter than its own header */
            } else if (LocalHeader.Method == 0) {
                CopyStoredMember();
                done = CompressedLeft == 0;     /* every byte arrived */
            } else if (LocalHeader.Method == 8) {
                InflateMember();
                done = true;
            } else {
                ErrorBox("未知的壓縮類型", ErrorCaption);
                SetFileTimeFromDos(OutputHandle, (uint32_t)LocalHeader.ModTime | ((uint32_t)LocalHeader.ModDate << 16));
                PlatClose(OutputHandle);
                OutputHandle = 0;
                if (replacing)
                    PlatDeleteFile(FreshPath);      /* the existing file stays */
                return false;
            }
            done = done && !OutputFailed && (RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.Crc32;

            /* Data still buffered must reach the disk before the member
             * counts as extracted. */
            if (!PlatFlush(OutputHandle))
                done = false;
            SetFileTimeFromDos(OutputHandle, (uint32_t)LocalHeader.ModTime | ((uint32_t)LocalHeader.ModDate << 16));
            if (!PlatClose(OutputHandle)) {
                ErrorBox(TargetPath, "無法關閉這檔案");
                done = false;
            }
            OutputHandle = 0;
            if (replacing) {
                if (done && !ReplaceFile(TargetPath, FreshPath)) {
                    ErrorBox(TargetPath, "無法開啟檔案...");
                    done = false;
                }
                if (!done)
                    PlatDeleteFile(FreshPath);
            }
            if (done)
                UiListSetSel(dialog, listId, ListIndex, false);
        }

    next:
        if (!SeekArchiveTo(nextPos)) {
            damaged = true;
            break;
        }
        if (streamed)
            SkipDescriptor(wide);
    }

    if (damaged) {
        ErrorBox("讀取壓縮檔時發生錯誤。", ErrorCaption);
        return false;
    }
    if (!listOnly) {
        if (!anySelected || passwordFailed)
            return false;
        if (UiListSelCount(dialog, listId) == 0) {
            if (!AutoExtract && !NoCompletionMessage)
                UiMessageBox("所有的檔案已經解壓縮完成。", "完成", SFX_MB_OK);
            return true;
        }
        ErrorBox("選取的檔案無法獲得解壓縮。", ErrorCaption);
        return false;
    }
    if (UiListCount(dialog, listId) == 0)
        ErrorBox("讀取壓縮檔時發生錯誤。", ErrorCaption);
    return false;
}
