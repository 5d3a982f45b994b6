/*
 * SfxWriter.h -- how a self-extracting file is put together, for every
 * tool that writes one (sfxtool make, updatekit build):
 *
 *   offset 0      the stub, padded with zeros to STUB_SIZE bytes
 *   STUB_SIZE     the header: "MPV", options, reserved, header size,
 *                 then caption, default folder, command and start
 *                 message, each one length byte and its bytes
 *   after it      the ZIP archive, its end record closing the file
 *
 * The texts are handed in as the stub will show them: code page 950.
 */
#ifndef SFXWRITER_H
#define SFXWRITER_H

#include <string>
#include <vector>

struct SfxHeaderTexts {
    std::string Caption, Folder, Command, Message;   /* code page 950 */
    int MessageKind = -1;   /* 0-6: the message's leading control byte; -1: none */
};

/* The header for these options and texts.  False with *error when a
 * text does not fit its length byte. */
bool BuildSfxHeader(unsigned options, const SfxHeaderTexts &texts, std::string *header,
                    std::string *error);

/* Check a stub image and pad it to STUB_SIZE.  False with *error when it
 * is too long or holds a ZIP signature (the stub finds its archive by
 * them, so its own bytes must not hold them). */
bool PrepareStub(std::vector<char> *stub, std::string *error);

#endif
