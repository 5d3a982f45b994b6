/*
 * Attach.h -- lodram.exe + a payload = a self-contained patcher: the
 * "patchtool attach" command, and the same step in memory for the tools
 * that build a patcher on the way to something larger (updatekit).
 */
#ifndef ATTACH_H
#define ATTACH_H

#include <stdint.h>
#include <string>
#include <vector>

/* argv: the arguments after "attach".  Returns the exit code (0 done,
 * 2 error, 64 bad usage). */
int AttachCommand(int argc, char **argv);

/* out := exe followed by payload, after the same checks as the command.
 * False with *error ("the program: ..." or "the payload: ..."). */
bool AttachPayload(const std::vector<uint8_t> &exe, const std::vector<uint8_t> &payload,
                   std::vector<uint8_t> *out, std::string *error);

#endif
