/*
 * Dialog.cpp -- sfxstub's start-up: the header appended after the stub,
 * the default folder it names, the archive-end check and the start
 * message.
 *
 * File layout:  [stub, STUB_SIZE bytes][header][ZIP archive to the end]
 * A signed file has its certificate table after the archive (and zero
 * padding before the table); the archive then ends where they begin
 * (LocateEndRecord).
 *
 * Header, little-endian:
 *     "MPV"  Options(1)  Reserved(2)  HeaderSize(2)
 *     Caption, DefaultFolder, Command, Message: each a length byte n
 *     and n bytes of text (ANSI code page, no terminator).
 * The archive starts HeaderSize bytes after "MPV".
 */
#include "Dialog.h"
#include "SFXmisc.h"
#include "SFXstrings.h"
#include "SfxUi.h"
#include "platform.h"

uint8_t HeaderOptions;
const char DefaultCaption[] = "Calbrix 自解壓縮程式";

static char RegistryData[8192 + 1];

void InitSfxTexts(void)
{
    for (int i = 0; i < TEXT_BUF; i++)
        CaptionText[i] = 0;
    CopyText(CaptionText, DefaultCaption, TEXT_BUF);
}

/* n bytes of a header text into a text buffer, terminated after them
 * (a NUL among them stays: the start message's control byte may be 0). */
static void CopyCounted(char *dst, const char *src, uint8_t n)
{
    for (int i = 0; i < n; i++)
        dst[i] = src[i];
    dst[n] = 0;
}

/* One counted text: length byte, then that many bytes into out.  The
 * length byte goes to *length.  False when the file ends first. */
static bool ReadCountedText(char *out, uint8_t *length)
{
    if (!PlatReadExact(ArchiveHandle, length, 1))
        return false;
    if (*length && !PlatReadExact(ArchiveHandle, out, *length))
        return false;
    return true;
}

bool DecodeSfxHeader(void)
{
    uint8_t fixed[8];
    char text[TEXT_BUF];
    uint8_t n;

    ArchiveOffset = STUB_SIZE;
    bool ok = SeekArchive(ArchiveOffset, PlatFromStart) != 0xFFFFFFFFu &&
              PlatReadExact(ArchiveHandle, fixed, sizeof fixed) &&
              fixed[0] == 'M' && fixed[1] == 'P' && fixed[2] == 'V';
    if (ok) {
        uint8_t options = HeaderOptions = fixed[3];
        ShowRunCheckbox = (options & 0x01) != 0;
        SelectableFiles = (options & 0x02) != 0;
        HideOverwriteChoice = (options & 0x04) != 0;
        uint8_t mode = (uint8_t)((options >> 3) & 3);
        InitialOverwriteMode = mode == 1 ? Overwrite : mode == 2 ? Skip : Ask;
        SkipArchiveCheck = (options & 0x20) != 0;
        AutoExtract = (options & 0x40) != 0;
        NoCompletionMessage = (options & 0x80) != 0;
        ArchiveOffset += (int32_t)(fixed[6] | (fixed[7] << 8));
    }
    /* A header that ends before its four texts is as damaged as one
     * without its signature. */
    if (ok && (ok = ReadCountedText(text, &n)) && n) {
        CopyCounted(CaptionText, text, n);
    }
    if (ok && (ok = ReadCountedText(text, &n))) {
        HasDefaultFolder = n > 0;
        CopyCounted(DefaultFolderText, text, n);
        if (HasDefaultFolder)
            ResolveDefaultFolder();
    }
    if (ok && (ok = ReadCountedText(text, &n))) {
        HasCommand = n > 0;
        CopyCounted(CommandText, text, n);
    }
    if (ok && (ok = ReadCountedText(text, &n))) {
        HasMessage = n > 0;
        CopyCounted(StartMessageText, text, n);
    }
    if (!ok) {
        UiMessageBox("不正確的檔案大小，請試著再下載一次這個檔案。", "錯誤 ..",
                     SFX_MB_OK | SFX_MB_ICONERROR);
        return false;
    }
    return true;
}

bool ReadSfxHeader(void)
{
    if (!DecodeSfxHeader())
        return false;
    if (!SkipArchiveCheck && !CheckArchiveEnd())
        return false;
    if (HasMessage && !ShowStartMessage())
        return false;
    return true;
}

static void UseTempFolder(void)
{
    if (!PlatTempFolder(DefaultFolderText, TEXT_BUF))
        DefaultFolderText[0] = 0;
}

/* A registry reference: root "\" key path "\" value name ["|" suffix].
 * Any part that cannot be read leads to the temporary folder. */
static void ResolveRegistryReference(void)
{
    char work[TEXT_BUF];
    char suffix[TEXT_BUF];
    bool hasSuffix = false;
    uint32_t size = 0;

    CopyText(work, DefaultFolderText, TEXT_BUF);
    int32_t bar = FindLastChar(work, '|');
    if (bar >= 0) {
        CopyText(suffix, work + bar + 1, TEXT_BUF);
        work[bar] = 0;
        hasSuffix = true;
    }
    int32_t lastSlash = FindLastChar(work, '\\');
    int32_t firstSlash = FindFirstChar(work, '\\');
    /* With fewer than two backslashes there is no key path to open. */
    if (lastSlash >= 0 && firstSlash >= 0 && firstSlash < lastSlash) {
        const char *value = work + lastSlash + 1;
        work[lastSlash] = 0;
        const char *key = work + firstSlash + 1;
        work[firstSlash] = 0;
        int root = 0;
        if (SameText(work, "HKEY_CURRENT_USER") || SameText(work, "HKCU"))
            root = PlatHKCU;
        else if (SameText(work, "HKEY_LOCAL_MACHINE") || SameText(work, "HKLM"))
            root = PlatHKLM;
        else if (SameText(work, "HKEY_USERS") || SameText(work, "HKU"))
            root = PlatHKU;
        uint32_t need = 0;
        if (root && PlatRegRead(root, key, value, 0, 0, 0, &need) && need <= sizeof RegistryData - 1 &&
            PlatRegRead(root, key, value, 0, RegistryData, sizeof RegistryData - 1, &size)) {
            /* Data is text as stored, up to its size, whatever its type;
             * a value listing several folders gives the first. */
            if (size > sizeof RegistryData - 1)
                size = sizeof RegistryData - 1;
            RegistryData[size] = 0;
            int32_t semi = FindFirstChar(RegistryData, ';');
            if (semi >= 0)
                RegistryData[semi] = 0;
            CopyText(DefaultFolderText, RegistryData, TEXT_BUF);
            if (hasSuffix && TextLength(suffix) + TextLength(DefaultFolderText) + 2 < PLAT_MAX_PATH) {
                AddBackslash(DefaultFolderText);
                AppendText(DefaultFolderText, suffix, TEXT_BUF);
            }
        } else {
            size = 0;
        }
    }
    if (size < 5)
        UseTempFolder();
}

void ResolveDefaultFolder(void)
{
    if (DefaultFolderText[0] == 'H' && DefaultFolderText[1] == 'K')
        ResolveRegistryReference();
    if (SameText(DefaultFolderText, "><"))
        UseTempFolder();
}

bool ArchiveEndFits(void)
{
    return LocateEndRecord() && EndRecord.ClosesFile;
}

bool CheckArchiveEnd(void)
{
    if (ArchiveEndFits())
        return true;
    UiMessageBox("不正確的檔案大小，請試著再重新下載這個檔案。", "錯誤...", SFX_MB_OK | SFX_MB_ICONERROR);
    return false;
}

bool ShowStartMessage(void)
{
    uint8_t kind = (uint8_t)StartMessageText[0];
    unsigned style = kind == 1 ? SFX_MB_OKCANCEL | SFX_MB_ICONINFORMATION
                   : kind == 2 ? SFX_MB_YESNO | SFX_MB_ICONQUESTION
                               : SFX_MB_OK;
    const char *text = kind < 7 ? StartMessageText + 1 : StartMessageText;
    int answer = UiMessageBox(text, CaptionText, style);
    if ((kind == 1 || kind == 2) && (answer == SFX_IDCANCEL || answer == SFX_IDNO))
        return false;
    return true;
}
