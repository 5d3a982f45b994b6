/*
 * SFXgbls.cpp -- the module state of sfxstub, its CRC-32 and the
 * traditional ZIP cipher.
 *
 * The state variables are defined here once; the units share them
 * through SFXgbls.h.  The CRC is the ZIP one (reflected polynomial
 * 0xEDB88320); the callers apply the start value 0xFFFFFFFF and the
 * final complement themselves.
 *
 * UpdateCrc runs over every byte the stub writes.  Where the processor
 * has carry-less multiplication it folds 64 bytes per step (PlatCrcFold,
 * shared with the patcher); elsewhere, and for the last bytes, it
 * processes sixteen bytes per step with fifteen extra tables derived
 * from CrcTable (kept in .bss and filled by BuildCrcTable, so they cost
 * no file size).  The result is the same as CrcByte applied byte by
 * byte.
 */
#include "SFXgbls.h"

/* ---- start-up state ---------------------------------------------- */
PlatFile *ArchiveHandle;
int32_t   ArchiveOffset;
char CaptionText[TEXT_BUF];
char DefaultFolderText[TEXT_BUF];
char CommandText[TEXT_BUF];
char StartMessageText[TEXT_BUF];
bool HasDefaultFolder, HasCommand, HasMessage;
bool ShowRunCheckbox, SelectableFiles, HideOverwriteChoice;
bool SkipArchiveCheck, AutoExtract, NoCompletionMessage;
uint8_t InitialOverwriteMode;

/* ---- extraction state -------------------------------------------- */
ZipLocalHeader LocalHeader;
int32_t   CompressedLeft;
PlatFile *OutputHandle;
uint32_t  RunningCrc;
bool      OutputFailed;
uint32_t  OutputLeft;             /* set per member before its output */
char DestinationFolder[TEXT_BUF];
uint8_t OverwriteMode;
char ExistingFileName[TEXT_BUF];
bool OverwriteAnswer;
char PasswordText[PASSWORD_BUF];
int  PasswordLength;
char CurrentPassword[PASSWORD_BUF];

#define WRITE_PIECE 32768u           /* output bytes per write */

bool WriteOutput(const uint8_t *data, uint32_t n)
{
    if (OutputFailed)
        return false;
    bool past = n > OutputLeft;
    if (past)
        n = OutputLeft;
    for (uint32_t at = 0; at < n; at += WRITE_PIECE) {
        uint32_t piece = n - at < WRITE_PIECE ? n - at : WRITE_PIECE;
        if (!PlatWrite(OutputHandle, data + at, piece)) {
            OutputFailed = true;
            return false;
        }
    }
    /* One run over all of it: long runs suit the folding. */
    UpdateCrc(data, (int32_t)n, &RunningCrc);
    OutputLeft -= n;
    return !past;
}

/* ---- CRC-32 --------------------------------------------------------- */
uint32_t CrcTable[256];
uint32_t Key0, Key1, Key2;

#define CRC_FOLD_MIN 256

/* CrcSlice[k][n]: the CRC register after n followed by k+1 zero bytes,
 * which lets UpdateCrc fold sixteen input bytes with sixteen independent
 * lookups instead of a chain of sixteen. */
static uint32_t CrcSlice[15][256];

void BuildCrcTable(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = CrcTable[n];
        for (int k = 0; k < 15; k++) {
            c = CrcTable[c & 0xFF] ^ (c >> 8);
            CrcSlice[k][n] = c;
        }
    }
}

uint32_t CrcByte(uint8_t b, uint32_t crc)
{
    return CrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

void UpdateCrc(const uint8_t *buffer, int32_t length, uint32_t *crc)
{
    if (length <= 0)
        return;
    uint32_t c = *crc;
    /* Below a few hundred bytes the folding's set-up does not pay. */
    if (length >= CRC_FOLD_MIN && PlatCrcFoldUsable()) {
        int32_t blocks = length & ~15;
        c = PlatCrcFold(c, buffer, (size_t)blocks);
        buffer += blocks;
        length -= blocks;
    }
    while (length >= 16) {
        /* Byte order independent: the bytes are combined explicitly,
         * least significant first as the CRC takes them.  Byte k of the
         * block has 15 - k bytes after it: table CrcSlice[14 - k]. */
        uint32_t a = c ^ ((uint32_t)buffer[0] | (uint32_t)buffer[1] << 8 |
                          (uint32_t)buffer[2] << 16 | (uint32_t)buffer[3] << 24);
        uint32_t b = (uint32_t)buffer[4] | (uint32_t)buffer[5] << 8 |
                     (uint32_t)buffer[6] << 16 | (uint32_t)buffer[7] << 24;
        uint32_t d = (uint32_t)buffer[8] | (uint32_t)buffer[9] << 8 |
                     (uint32_t)buffer[10] << 16 | (uint32_t)buffer[11] << 24;
        uint32_t e = (uint32_t)buffer[12] | (uint32_t)buffer[13] << 8 |
                     (uint32_t)buffer[14] << 16 | (uint32_t)buffer[15] << 24;
        c = CrcSlice[14][a & 0xFF] ^ CrcSlice[13][(a >> 8) & 0xFF] ^
            CrcSlice[12][(a >> 16) & 0xFF] ^ CrcSlice[11][a >> 24] ^
            CrcSlice[10][b & 0xFF] ^ CrcSlice[9][(b >> 8) & 0xFF] ^
            CrcSlice[8][(b >> 16) & 0xFF] ^ CrcSlice[7][b >> 24] ^
            CrcSlice[6][d & 0xFF] ^ CrcSlice[5][(d >> 8) & 0xFF] ^
            CrcSlice[4][(d >> 16) & 0xFF] ^ CrcSlice[3][d >> 24] ^
            CrcSlice[2][e & 0xFF] ^ CrcSlice[1][(e >> 8) & 0xFF] ^
            CrcSlice[0][(e >> 16) & 0xFF] ^ CrcTable[e >> 24];
        buffer += 16;
        length -= 16;
    }
    while (length-- > 0)
        c = CrcByte(*buffer++, c);
    *crc = c;
}

/* ---- traditional ZIP cipher ---------------------------------------- */

void UpdateKeys(uint8_t c)
{
    Key0 = CrcByte(c, Key0);
    Key1 = (Key1 + (Key0 & 0xFF)) * 0x08088405u + 1;
    Key2 = CrcByte((uint8_t)(Key1 >> 24), Key2);
}

void InitKeys(const char *password)
{
    Key0 = 0x12345678u;
    Key1 = 0x23456789u;
    Key2 = 0x34567890u;
    /* Passwords carry an 8-bit length: at most 255 bytes take part. */
    for (int i = 0; i < 255 && password[i]; i++)
        UpdateKeys((uint8_t)password[i]);
}

uint8_t DecryptByte(void)
{
    uint16_t t = (uint16_t)((Key2 & 0xFFFF) | 2);
    return (uint8_t)(((uint32_t)t * (uint32_t)(t ^ 1)) >> 8);
}

bool CheckPassword(uint8_t *buffer, uint8_t headerLength, uint16_t flags,
                   const char *password, uint32_t dosDateTime, uint32_t crc)
{
    if (!password || !password[0] || headerLength == 0)
        return false;
    InitKeys(password);
    /* Decrypt into the first half so that the encrypted copy in the
     * second half survives for another attempt with another password. */
    for (int i = 0; i < headerLength; i++) {
        uint8_t p = (uint8_t)(buffer[headerLength + i] ^ DecryptByte());
        UpdateKeys(p);
        buffer[i] = p;
    }
    uint8_t check = buffer[headerLength - 1];
    if (flags & 8)   /* sizes and CRC follow the data: the time checks */
        return check == (uint8_t)((dosDateTime & 0xFFFF) >> 8);
    return check == (uint8_t)(crc >> 24);
}
