/*
 * SfxWriter.cpp -- the self-extracting file's header and stub, as the
 * stub reads them (SfxWriter.h).
 */
#include "SfxWriter.h"

#include <string.h>

#include "SFXgbls.h"

/* Signature, options, reserved (2), header size (2). */
enum { FixedHeaderBytes = 8, LongestText = 255 };

// Builds the header the stub reads after its padded image, and checks the stub itself.
// BuildSfxHeader writes "MPV", the option byte, two reserved zeros and a little-endian 16-bit
// total size, then four length-prefixed texts; a leading kind byte counts in the message's own
// length. PrepareStub rejects a stub over STUB_SIZE or one holding a four-byte ZIP signature
// anywhere, then zero-pads it.
static bool HoldsSequence(const std::vector<char> &data, const char *seq)
{
    for (size_t i = 0; i + 4 <= data.size(); i++)
        if (!memcmp(&data[i], seq, 4))
            return true;
    return false;
}

bool BuildSfxHeader(unsigned options, const SfxHeaderTexts &texts, std::string *header,
                    std::string *error)
{
    static const char *const Names[4] = {"caption", "folder", "command", "message"};
    std::string message = texts.Message;
    if (texts.MessageKind >= 0)
        message.insert(message.begin(), (char)texts.MessageKind);
    const std::string *fields[4] = {&texts.Caption, &texts.Folder, &texts.Command, &message};
    std::string body;
    for (int t = 0; t < 4; t++) {
        // The kind byte counts against the 255 limit, so a 255-byte message with a kind is
        // rejected.
        if (fields[t]->size() > LongestText) {
            *error = std::string("the ") + Names[t] + " is longer than 255 bytes";
            return false;
        }
        body.push_back((char)fields[t]->size());
        body += *fields[t];
    }
    // Four empty texts give a body of four zero length bytes and a header size of 12.
    size_t headerSize = FixedHeaderBytes + body.size();
    *header = "MPV";
    header->push_back((char)(options & 0xFF));
    header->append(2, '\0');                       /* reserved */
    header->push_back((char)(headerSize & 0xFF));
    header->push_back((char)(headerSize >> 8));
    *header += body;
    return true;
}

bool PrepareStub(std::vector<char> *stub, std::string *error)
{
    if (stub->size() > STUB_SIZE) {
        *error = "the stub has " + std::to_string(stub->size()) + " bytes, more than " +
                 std::to_string(STUB_SIZE);
        return false;
    }
    if (HoldsSequence(*stub, "PK\3\4") || HoldsSequence(*stub, "PK\5\6")) {
        *error = "the stub holds a ZIP signature (PK 3 4 or PK 5 6)";
        return false;
    }
    stub->resize(STUB_SIZE, '\0');
    return true;
}
