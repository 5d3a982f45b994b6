/*
 * sfx_fixture.h -- what the self-extractor tests share: a ZIP writer
 * that can produce the awkward cases real archives contain (streamed
 * members with data descriptors, encrypted members, damaged fields),
 * a scripted stand-in for the dialogs, and a scratch folder.
 *
 * The writer has its own CRC-32 and cipher so that the engine's are
 * checked against an independent implementation.
 */
#ifndef SFX_FIXTURE_H
#define SFX_FIXTURE_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "MemberList.h"

struct ZipMember {
    std::string name;
    std::string data;            /* stored as it is (method 0 semantics) */
    uint16_t method = 0;         /* written into the headers as given */
    bool streamed = false;       /* bit 3: zeros in the local header, descriptor after the data */
    bool descriptorSignature = true;
    std::string password;        /* non-empty: traditional encryption */
    std::string extra;           /* local extra field */
    uint16_t dosTime = 0x6000;   /* 12:00:00 */
    uint16_t dosDate = 0x5A21;   /* 2025-01-01 */
    bool corruptCrc = false;     /* store a wrong CRC everywhere */
    int64_t crc = -1;            /* >= 0: the CRC to store, whatever the data */
    int64_t size = -1;           /* >= 0: the uncompressed size to store */
};

uint32_t TestCrc32(const std::string &data);

/* Local headers + data (+ descriptors), central directory, end record. */
std::string BuildZip(const std::vector<ZipMember> &members, bool withCentral = true,
                     const std::string &comment = std::string());

/* STUB_SIZE zero bytes, the header made of the given fields, the archive. */
std::string BuildSfx(uint8_t options, const std::string &caption, const std::string &folder,
                     const std::string &command, const std::string &message, const std::string &zip);

/* ---- the scripted dialogs ----------------------------------------- */
struct Box {
    std::string text, caption;
    unsigned style;
};
/* The member list box is the tools' own (MemberList), so that the tests
 * match names by the same rule as sfxtool. */
typedef ListedMember FakeItem;
extern std::vector<ListedMember> &FakeList;
extern std::vector<Box> FakeBoxes;
extern std::deque<std::string> FakePasswords;   /* answers of "PASSWD", in order */
extern int FakePasswordAsked;
extern std::deque<int> FakeOverwriteAnswers;     /* 1 yes, 0 no, 2 yes+always, 3 no+always */
extern int FakeBoxAnswer;                        /* what two-button boxes return */
void ResetFakeUi();

std::string MakeTempFolder();
void RemoveTree(const std::string &path);
bool WriteFile(const std::string &path, const std::string &data);
bool ReadFile(const std::string &path, std::string &data);
bool Exists(const std::string &path);

#endif
