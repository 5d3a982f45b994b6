/*
 * SFXstrings.cpp -- text and path routines shared by sfxstub's units.
 *
 * All scans walk the text from its start, character by character, so a
 * Big5 trail byte is never mistaken for "\", "/", ":" or "|".
 */
#include "SFXstrings.h"
#include "SFXgbls.h"
#include "platform.h"

int32_t TextLength(const char *text)
{
    int32_t n = 0;
    while (text[n])
        n++;
    return n;
}

void CopyText(char *dst, const char *src, int32_t cap)
{
    int32_t i = 0;
    if (cap <= 0)
        return;
    while (i < cap - 1 && src[i]) {
        dst[i] = src[i];
        i++;
    }
    dst[i] = 0;
}

bool AppendText(char *dst, const char *src, int32_t cap)
{
    int32_t a = TextLength(dst), b = TextLength(src);
    if (a + b + 1 > cap)
        return false;
    for (int32_t i = 0; i <= b; i++)
        dst[a + i] = src[i];
    return true;
}

bool SameText(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

/* Length of the character at p: 2 for a lead byte followed by a byte. */
static inline int32_t CharSize(const char *p)
{
    return (PlatIsLeadByte((unsigned char)p[0]) && p[1]) ? 2 : 1;
}

int32_t FindFirstChar(const char *text, char c)
{
    for (int32_t i = 0; text[i]; i += CharSize(text + i))
        if (text[i] == c)
            return i;
    return -1;
}

int32_t FindLastChar(const char *text, char c)
{
    int32_t found = -1;
    for (int32_t i = 0; text[i]; i += CharSize(text + i))
        if (text[i] == c)
            found = i;
    return found;
}

static inline bool IsSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

int32_t FindLastSeparator(const char *text)
{
    int32_t found = -1;
    for (int32_t i = 0; text[i]; i += CharSize(text + i))
        if (IsSeparator(text[i]))
            found = i;
    return found;
}

/* Start of the last character, or -1 for an empty text. */
static int32_t LastCharStart(const char *text)
{
    int32_t last = -1;
    for (int32_t i = 0; text[i]; i += CharSize(text + i))
        last = i;
    return last;
}

bool EndsWithBackslash(const char *text)
{
    int32_t i = LastCharStart(text);
    return i >= 0 && text[i] == '\\' && text[i + 1] == 0;
}

bool EndsWithSeparator(const char *text)
{
    int32_t i = LastCharStart(text);
    return i >= 0 && (text[i] == '\\' || text[i] == '/') && text[i + 1] == 0;
}

bool ExtractDir(const char *path, char *out)
{
    int32_t n = TextLength(path);
    out[0] = 0;
    if (n == 3 && FindFirstChar(path, ':') >= 0) {
        CopyText(out, path, TEXT_BUF);          /* a drive root: C:\ */
        return true;
    }
    int32_t i = FindLastSeparator(path);
    if (i < 0)
        return true;
    int32_t keep = i;                           /* drop the separator */
    if (path[i] == ':' || (i == 2 && path[1] == ':'))
        keep = i + 1;                           /* C:file -> C:, C:\x -> C:\ */
    /* Cut, the folder would be another one: "C:\long...\x" would lose
     * its tail and name a parent or a sibling. */
    if (keep > TEXT_BUF - 1)
        return false;
    for (int32_t k = 0; k < keep; k++)
        out[k] = path[k];
    out[keep] = 0;
    return true;
}

void ExtractName(const char *path, char *out)
{
    int32_t i = FindLastSeparator(path);
    CopyText(out, path + i + 1, 256);
}

char *SlashesToBackslashes(char *text)
{
    for (int32_t i = 0; text[i]; i += CharSize(text + i))
        if (text[i] == '/')
            text[i] = '\\';
    return text;
}

char *AddBackslash(char *buffer)
{
    int32_t n = TextLength(buffer);
    if (n >= PLAT_MAX_PATH || EndsWithBackslash(buffer))
        return buffer;
    buffer[n] = '\\';
    buffer[n + 1] = 0;
    return buffer;
}

char *RemoveBackslash(char *buffer)
{
    if (EndsWithBackslash(buffer))
        buffer[TextLength(buffer) - 1] = 0;
    return buffer;
}

void TextFromBuffer(const uint8_t *buffer, uint16_t length, char *out)
{
    uint16_t i = 0;
    while (i < length && buffer[i]) {
        out[i] = (char)buffer[i];
        i++;
    }
    out[i] = 0;
}

const char *FailureWords(int kind)
{
    switch (kind) {
    case PlatErrDiskFull:     return "磁碟空間不足。";
    case PlatErrAccessDenied: return "拒絕存取：沒有寫入的權限，或是唯讀的磁碟。";
    case PlatErrInUse:        return "檔案正由其他程式使用中。";
    case PlatErrNotFound:     return "找不到檔案或資料夾。";
    default:                  return 0;
    }
}

int32_t MinInt(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

bool AppendNumber(char *dst, uint32_t n, int32_t cap)
{
    char digits[11];
    int32_t i = sizeof digits - 1;
    digits[i] = 0;
    do {
        digits[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    return AppendText(dst, digits + i, cap);
}
