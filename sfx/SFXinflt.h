/*
 * SFXinflt.h -- the deflate decoder of sfxstub.
 *
 * InflateMember decodes one deflated ZIP member straight from the
 * archive file to the member's output file.  Before the call the
 * extraction loop has
 *   - opened OutputHandle and set RunningCrc to 0xFFFFFFFF,
 *   - positioned ArchiveHandle at the member's next compressed byte and
 *     set CompressedLeft to the compressed bytes that remain (the
 *     12-byte encryption header already taken),
 *   - for an encrypted member (LocalHeader.Flags bit 0), run
 *     CheckPassword so that the cipher keys stand at the data's start.
 * InflateMember never reads more than CompressedLeft bytes, decrypts
 * them when the member is encrypted, writes the output in pieces of
 * 32768 bytes and advances RunningCrc over exactly the bytes written.
 * CompressedLeft counts down the bytes fetched from the archive.
 *
 * It reports nothing: a damaged stream yields damaged or missing output
 * and the caller's CRC comparison catches it.  A failed write sets
 * OutputFailed (cleared at the start of the call), which the caller must
 * treat as a failed member whatever the CRC says.  The output file is
 * not flushed or closed here: write errors still held in the platform
 * buffer surface from PlatClose.
 */
#ifndef SFXINFLT_H
#define SFXINFLT_H

void InflateMember(void);

#endif
