/*
 * sfx_fixture.cpp -- ZIP writer, scripted dialogs and scratch folders
 * for the self-extractor tests (see sfx_fixture.h).
 */
#include "sfx_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "SFXgbls.h"
#include "SfxUi.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

/* ---- CRC-32 and the traditional cipher, written out plainly ------- */

static uint32_t CrcStep(uint32_t crc, uint8_t b)
{
    // One step of the bitwise, reflected CRC-32 used by ZIP: the byte is folded into the low bits,
    // then each of 8 shifts XORs in 0xEDB88320 whenever the dropped bit was 1.
    crc ^= b;
    for (int k = 0; k < 8; k++)
        crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    return crc;
}

uint32_t TestCrc32(const std::string &data)
{
    // The register starts at all ones and the result is inverted, so an empty string gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data)
        crc = CrcStep(crc, c);
    return crc ^ 0xFFFFFFFFu;
}

// The traditional ZIP cipher, starting from its three fixed key constants; a fresh instance must
// be fed the password through Update before it encrypts anything.
struct Cipher {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    void Update(uint8_t p)
    {
        k0 = CrcStep(k0, p);
        k1 = (k1 + (k0 & 0xFF)) * 0x08088405u + 1;
        k2 = CrcStep(k2, (uint8_t)(k1 >> 24));
    }
    // The key-stream byte comes only from the low 16 bits of k2, with bit 1 forced on.
    uint8_t Stream() const
    {
        uint16_t t = (uint16_t)((k2 & 0xFFFF) | 2);
        return (uint8_t)(((uint32_t)t * (t ^ 1)) >> 8);
    }
    // The stream byte is taken before Update, and Update is fed the plaintext byte rather than the
    // ciphertext, so the order of these two steps is fixed.
    uint8_t Encrypt(uint8_t p)
    {
        uint8_t c = (uint8_t)(p ^ Stream());
        Update(p);
        return c;
    }
};

// Little-endian: the low byte goes first, and Put32 writes its low half first.
static void Put16(std::string &s, uint32_t v)
{
    s.push_back((char)(v & 0xFF));
    s.push_back((char)((v >> 8) & 0xFF));
}
static void Put32(std::string &s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The data is written unchanged under whatever method is given. A crc or size of -1 or below means
// "compute it", and corruptCrc flips bit 16 before any explicit crc replaces the value. Central
// records are gathered alongside and added after all local entries.
std::string BuildZip(const std::vector<ZipMember> &members, bool withCentral, const std::string &comment)
{
    std::string out, central;
    for (const ZipMember &m : members) {
        uint32_t crc = TestCrc32(m.data);
        if (m.corruptCrc)
            crc ^= 0x00010000u;
        if (m.crc >= 0)
            crc = (uint32_t)m.crc;
        uint32_t size = m.size >= 0 ? (uint32_t)m.size : (uint32_t)m.data.size();
        std::string payload = m.data;
        uint16_t flags = 0;
        // The keys are primed with the password, then a 12-byte header (11 filler bytes plus a
        // check byte) goes before the payload, so the compressed size grows by 12.
        if (!m.password.empty()) {
            flags |= 1;
            Cipher c;
            for (unsigned char ch : m.password)
                c.Update(ch);
            std::string enc;
            for (int i = 0; i < 11; i++)
                enc.push_back((char)c.Encrypt((uint8_t)(0x41 + i * 7)));
            /* The check byte: high byte of the CRC, or of the time when
             * the member is streamed. */
            enc.push_back((char)c.Encrypt(m.streamed ? (uint8_t)(m.dosTime >> 8) : (uint8_t)(crc >> 24)));
            for (unsigned char ch : payload)
                enc.push_back((char)c.Encrypt(ch));
            payload = enc;
        }
        // Flag 8 zeroes the CRC and sizes in the local header; the real values follow the payload
        // in a descriptor, with a signature only if one is requested.
        if (m.streamed)
            flags |= 8;
        // Taken before the local header is written, so the central record points at the header's
        // own signature.
        uint32_t offset = (uint32_t)out.size();
        Put32(out, 0x04034B50u);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, m.method);
        Put16(out, m.dosTime);
        Put16(out, m.dosDate);
        Put32(out, m.streamed ? 0 : crc);
        Put32(out, m.streamed ? 0 : (uint32_t)payload.size());
        Put32(out, m.streamed ? 0 : size);
        Put16(out, (uint32_t)m.name.size());
        Put16(out, (uint32_t)m.extra.size());
        out += m.name;
        out += m.extra;
        out += payload;
        if (m.streamed) {
            if (m.descriptorSignature)
                Put32(out, 0x08074B50u);
            Put32(out, crc);
            Put32(out, (uint32_t)payload.size());
            Put32(out, size);
        }
        Put32(central, 0x02014B50u);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, m.method);
        Put16(central, m.dosTime);
        Put16(central, m.dosDate);
        Put32(central, crc);
        Put32(central, (uint32_t)payload.size());
        Put32(central, size);
        Put16(central, (uint32_t)m.name.size());
        // The central record carries no extra field or comment, even when the local header has an
        // extra field.
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += m.name;
    }
    // Without the central directory, the output has only local entries, with no end record and no
    // comment.
    if (!withCentral)
        return out;
    uint32_t cdOffset = (uint32_t)out.size();
    out += central;
    Put32(out, 0x06054B50u);
    Put16(out, 0);
    Put16(out, 0);
    // The member counts and the comment length are cut to 16 bits.
    Put16(out, (uint32_t)members.size());
    Put16(out, (uint32_t)members.size());
    Put32(out, (uint32_t)central.size());
    Put32(out, cdOffset);
    Put16(out, (uint32_t)comment.size());
    out += comment;
    return out;
}

std::string BuildSfx(uint8_t options, const std::string &caption, const std::string &folder,
                     const std::string &command, const std::string &message, const std::string &zip)
{
    // Zero bytes fill the stub, so any offsets inside the ZIP stay relative to where the ZIP
    // starts, not to the start of the file.
    std::string out(STUB_SIZE, '\0');
    std::string body;
    // Each string gets a one-byte length prefix, so longer strings wrap; for example, "Hi" becomes
    // 02 'H' 'i'.
    for (const std::string *t : {&caption, &folder, &command, &message}) {
        body.push_back((char)t->size());
        body += *t;
    }
    out += "MPV";
    out.push_back((char)options);
    Put16(out, 0);
    // 8 counts the marker, the options byte and the two 16-bit fields.
    Put16(out, (uint32_t)(8 + body.size()));
    out += body;
    out += zip;
    return out;
}

/* ---- the scripted dialogs ----------------------------------------- */

std::vector<ListedMember> &FakeList = MemberList;
std::vector<Box> FakeBoxes;
std::deque<std::string> FakePasswords;
int FakePasswordAsked;
std::deque<int> FakeOverwriteAnswers;
int FakeBoxAnswer = SFX_IDOK;

void ResetFakeUi()
{
    FakeList.clear();
    FakeBoxes.clear();
    FakePasswords.clear();
    FakePasswordAsked = 0;
    FakeOverwriteAnswers.clear();
    FakeBoxAnswer = SFX_IDOK;
}

int UiMessageBox(const char *text, const char *caption, unsigned style)
{
    // Each box is recorded, and the answer is whatever the test preset.
    FakeBoxes.push_back({text, caption, style});
    return FakeBoxAnswer;
}

void UiAskPassword(void)
{
    // Once the queue is empty, each further request gets an empty password.
    FakePasswordAsked++;
    std::string p;
    if (!FakePasswords.empty()) {
        p = FakePasswords.front();
        FakePasswords.pop_front();
    }
    strncpy(PasswordText, p.c_str(), PASSWORD_BUF - 1);
    PasswordText[PASSWORD_BUF - 1] = 0;
    // The length comes from strlen, so an embedded NUL or truncation at PASSWORD_BUF-1 shortens
    // it.
    PasswordLength = (int)strlen(PasswordText);
}

void UiAskOverwrite(void)
{
    int a = 0;
    if (!FakeOverwriteAnswers.empty()) {
        a = FakeOverwriteAnswers.front();
        FakeOverwriteAnswers.pop_front();
    }
    // 1 accepts once, 2 accepts and switches to Overwrite, 3 declines and switches to Skip, and 0
    // or any other value just declines.
    OverwriteAnswer = a == 1 || a == 2;
    if (a == 2)
        OverwriteMode = Overwrite;
    if (a == 3)
        OverwriteMode = Skip;
}

void UiPumpMessage(void) {}

/* ---- scratch folders ----------------------------------------------- */

std::string MakeTempFolder()
{
#ifdef _WIN32
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static int counter;
    // The counter climbs until a name that does not yet exist can be created.
    for (;;) {
        std::string p = std::string(base) + "sfxt" + std::to_string(GetCurrentProcessId()) + "_" +
                        std::to_string(++counter);
        if (CreateDirectoryA(p.c_str(), NULL))
            return p;
    }
#else
    char tmpl[] = "/tmp/sfxtest.XXXXXX";
    const char *p = mkdtemp(tmpl);
    // mkdtemp fills in the X's; on failure an empty path is returned, which RemoveTree ignores.
    return p ? p : "";
#endif
}

void RemoveTree(const std::string &path)
{
    if (path.empty())
        return;
#ifdef _WIN32
    std::string cmd = "rmdir /s /q \"" + path + "\" >NUL 2>&1";
#else
    std::string cmd = "rm -rf '" + path + "'";
#endif
    // The exit status is ignored.
    if (system(cmd.c_str()) != 0) {
        /* leftovers in the temporary folder do no harm */
    }
}

bool WriteFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    f.close();
    // Checked after close, so a failure to open, write or flush returns false.
    return (bool)f;
}

bool ReadFile(const std::string &path, std::string &data)
{
    std::ifstream f(path, std::ios::binary);
    // Only a failure to open returns false; the whole file is read as raw bytes.
    if (!f)
        return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool Exists(const std::string &path)
{
    struct stat st;
    // True for any kind of entry that stat can reach, folders included.
    return stat(path.c_str(), &st) == 0;
}
