/*
 * PatchStream.cpp -- the patch stream and the engine's basic primitives.
 *
 * Everything after the payload header is copied once into a temporary
 * file (the buffered copy) and every later read of the stream -- record
 * headers, names, difference streams, embedded files -- is served from
 * that copy.  Here live the copy, the reads from it, the record reader
 * and the extraction of stream bytes into files.
 *
 * Layout of a patched-file record as read by ReadNextRecord:
 *
 *   [type byte, multi-file only]
 *   FileHeader      16 bytes  NewChecksum NewSize NewTime VariantCount
 *                             FileFlags (unused)
 *   [range          8 bytes   when FileFlags bit 0]
 *   [file name      short string, multi-file only]
 *   VariantCount times:
 *     [source name  short string, multi-file only]
 *     descriptor    32 bytes
 *     [range        8 bytes   when FileFlags bit 0]
 *     five streams  StreamLength[0..4] bytes, skipped here
 */
#include <stdio.h>
#include <string.h>

#include "Checksum.h"
#include "PatchError.h"
#include "PatchState.h"
#include "PatchStream.h"
#include "PathText.h"
#include "TempFiles.h"

/* The buffered copy of the patch stream: open from BufferPayload until
 * the run ends or an error is raised, then closed and deleted. */
static PlatFile *BufferedCopy;
static char BufferedCopyPath[TEXT_CAP];
static uint32_t BufferedSize;

/* ---- the buffered copy -------------------------------------------- */

static void ReleaseBufferedCopy(void)
{
    if (BufferedCopy) {
        PlatClose(BufferedCopy);
        BufferedCopy = NULL;
    }
    if (BufferedCopyPath[0]) {
        PlatDeleteFile(BufferedCopyPath);
        BufferedCopyPath[0] = 0;
    }
    BufferedSize = 0;
}

void BufferPayload(PlatFile *patchFile, uint8_t headerFlags, uint32_t length)
{
    ReleaseBufferedCopy();
    KeepWorkFiles(ReleaseBufferedCopy);
    PlatFile *copy = CreateTempFile(BufferedCopyPath, MsgBufferingFailed);
    BufferedCopy = copy;
    if (headerFlags & 1)
        RaiseText("Internal compression not supported in this version!");

    /* The copy stops at the payload's end: what follows in a signed
     * program (its certificate) is no part of the stream. */
    static unsigned char piece[16384];
    uint32_t total = 0;
    while (total < length) {
        uint32_t want = length - total < sizeof piece ? length - total : (uint32_t)sizeof piece;
        uint32_t got = 0;
        if (!PlatRead(patchFile, piece, want, &got))
            RaiseForFailure(MsgReadPatchFailed, PlatLastFailure());
        if (got == 0)
            RaiseMessage(MsgReadPatchFailed);    /* the file ends before the payload does */
        if (!PlatWrite(copy, piece, got))
            RaiseForFailure(MsgBufferingFailed, PlatLastFailure());
        total += got;
    }
    /* Close and reopen: a write still held in a buffer fails here, and
     * all later reading starts from a clean read-only handle. */
    BufferedCopy = NULL;
    if (!PlatClose(copy))
        RaiseForFailure(MsgBufferingFailed, PlatLastFailure());
    BufferedCopy = PlatOpenRead(BufferedCopyPath, PlatShareRead | PlatShareWrite);
    if (!BufferedCopy)
        RaiseForFailure(MsgBufferingFailed, PlatLastFailure());
    /* The trailer is copied along but is no part of the stream: a record
     * that runs into it is damaged, not a record that ends in it. */
    BufferedSize = total >= 8 ? total - 8 : 0;
}

bool StreamHas(uint32_t count)
{
    return BufferedCopy &&
           (uint64_t)PlatTell(BufferedCopy) + count <= BufferedSize;
}

uint32_t StreamSize(void) { return BufferedSize; }

uint32_t StreamPosition(void)
{
    return BufferedCopy ? (uint32_t)PlatTell(BufferedCopy) : 0;
}

void SeekStream(uint32_t offset)
{
    /* Positions past the end are refused here, so that a length from a
     * damaged record can never wrap the position back to earlier data. */
    if (!BufferedCopy || offset > BufferedSize ||
        !PlatSeek(BufferedCopy, offset, PlatFromStart, NULL))
        RaiseMessage(MsgDamagedPatch);
}

void SkipStream(uint32_t count)
{
    if (!StreamHas(count))
        RaiseMessage(MsgDamagedPatch);
    SeekStream(StreamPosition() + count);
}

void ReadExact(void *buffer, uint32_t count)
{
    if (count == 0)
        return;
    if (!StreamHas(count) || !PlatReadExact(BufferedCopy, buffer, count))
        RaiseMessage(MsgDamagedPatch);
}

void ReadShortString(char out[SHORT_CAP])
{
    unsigned char n;
    ReadExact(&n, 1);
    ReadExact(out, n);
    out[n] = 0;
}

static void ReadRange(ExclusionRange *range)
{
    unsigned char b[8];
    ReadExact(b, 8);
    range->Start = GetLE32(b);
    range->Length = GetLE32(b + 4);
}

/* Reads a name of a record and refuses one that would leave its root. */
static void ReadRecordName(char out[TEXT_CAP])
{
    char name[SHORT_CAP];
    ReadShortString(name);
    if (!IsSafeRelativeName(name))
        RaiseMessage(MsgDamagedPatch);
    memcpy(out, name, strlen(name) + 1);
}

int ReadNextRecord(void)
{
    unsigned char type = PatchedFile;
    if (MultiFileMode) {
        ReadExact(&type, 1);
        if (type > EmbeddedFile)
            RaiseMessage(MsgDamagedPatch);
    }
    Record.Type = type;
    if (type == EndOfRecords)
        return EndOfRecords;

    if (type == EmbeddedFile) {
        ReadRecordName(CurrentName);
        if (!JoinPath(Record.EmbeddedPath, TargetRoot, CurrentName))
            RaiseMessage(MsgDamagedPatch);
        return EmbeddedFile;
    }

    snprintf(Record.TargetPath, TEXT_CAP, "%s", TargetRoot);
    unsigned char header[16];
    ReadExact(header, 16);
    Record.NewChecksum = GetLE32(header);
    Record.NewSize = GetLE32(header + 4);
    Record.NewTime = GetLE32(header + 8);
    Record.VariantCount = GetLE16(header + 12);
    Record.FileFlags = header[14];
    Record.Optional = (header[14] & 2) != 0;
    if (Record.VariantCount > MAX_VARIANTS)
        RaiseMessage(MsgDamagedPatch);
    Record.FileRange.Start = Record.FileRange.Length = 0;
    if (Record.FileFlags & 1)
        ReadRange(&Record.FileRange);

    if (MultiFileMode) {
        ReadRecordName(CurrentName);
        if (!JoinPath(Record.TargetPath, TargetRoot, CurrentName))
            RaiseMessage(MsgDamagedPatch);
    } else {
        snprintf(CurrentName, TEXT_CAP, "%s", SourceRoot);
    }

    for (int i = 0; i < Record.VariantCount; i++) {
        VariantSlot *v = &Record.Variants[i];
        v->SourceName[0] = 0;
        if (MultiFileMode) {
            char name[SHORT_CAP];
            ReadShortString(name);
            if (name[0] == 0)
                snprintf(v->SourceName, TEXT_CAP, "%s", CurrentName);
            else if (!IsSafeRelativeName(name))
                RaiseMessage(MsgDamagedPatch);
            else
                memcpy(v->SourceName, name, strlen(name) + 1);
        }
        unsigned char d[32];
        ReadExact(d, 32);
        v->Desc.OldChecksum = GetLE32(d);
        v->Desc.OldSize = GetLE32(d + 4);
        for (int s = 0; s < 5; s++)
            v->Desc.StreamLength[s] = GetLE32(d + 8 + 4 * s);
        v->Desc.GroupLength = GetLE16(d + 28);
        v->Desc.VariantFlags = d[30];
        v->Desc.ChunkLength = d[31];
        if (v->Desc.ChunkLength == 0)
            RaiseMessage(MsgDamagedPatch);
        v->Range.Start = v->Range.Length = 0;
        if (Record.FileFlags & 1)
            ReadRange(&v->Range);
        v->StreamStart = StreamPosition();
        /* Skip the streams by position only; their sum must stay inside
         * the buffered copy. */
        uint64_t end = v->StreamStart;
        for (int s = 0; s < 5; s++)
            end += v->Desc.StreamLength[s];
        if (end > BufferedSize)
            RaiseMessage(MsgDamagedPatch);
        SeekStream((uint32_t)end);
    }
    return PatchedFile;
}

/* ---- extraction --------------------------------------------------- */

/* Copy the next count bytes of the patch stream into the new file 'out'
 * (named 'name'), close it and reopen it for reading in *file.  The file
 * is deleted when anything fails. */
static bool CopyStreamInto(PlatFile *out, const char *name, uint32_t count, PlatFile **file)
{
    static unsigned char piece[16384];
    bool ok = true;
    while (count > 0) {
        uint32_t n = count < sizeof piece ? count : (uint32_t)sizeof piece;
        if (!StreamHas(n) || !PlatReadExact(BufferedCopy, piece, n)) {
            /* The stream ended early: the patch is damaged.  Leave no
             * half-written file behind. */
            PlatClose(out);
            PlatDeleteFile(name);
            RaiseMessage(MsgDamagedPatch);
        }
        if (!PlatWrite(out, piece, n)) {
            ok = false;
            break;
        }
        count -= n;
    }
    if (!PlatClose(out))
        ok = false;
    if (ok) {
        *file = PlatOpenRead(name, PlatShareRead | PlatShareWrite);
        ok = *file != NULL;
    }
    if (!ok)
        PlatDeleteFile(name);
    return ok;
}

bool ExtractToFile(uint32_t count, PlatFile **file, const char *name)
{
    *file = NULL;
    ForgetChecksums();
    PlatFile *out = PlatCreate(name);
    if (!out)
        return false;
    return CopyStreamInto(out, name, count, file);
}

bool ExtractToTempFile(uint32_t count, PlatFile **file, char name[TEXT_CAP], int failMessage)
{
    *file = NULL;
    PlatFile *out = CreateTempFile(name, failMessage);
    if (CopyStreamInto(out, name, count, file))
        return true;
    name[0] = 0;  /* already deleted */
    return false;
}
