/*
 * DiffDecoder.h -- lodram's difference decoder: one variant of the
 * current record, from its old file to a new temporary output.
 */
#ifndef DIFF_DECODER_H
#define DIFF_DECODER_H

#include <stdint.h>

#include "PatchState.h"

/* Decode variant 'index' of the current record from sourcePath into a new
 * temporary output, whose path goes to outputPath.  With verifySource, a
 * source that cannot be opened or does not match OldSize/OldChecksum
 * (under 'range') gives false and no output.  outputFolder (ending with
 * a separator, "" for the current folder) asks for the output to be
 * made there instead of in the temporary folder, where it can be: a
 * final product beside its target is renamed into place, not copied.
 * With measureOnly the output is wanted for its size and checksum alone
 * (LastProduct): outputPath is then empty, and the work file that held
 * what the decode read back of its own output is gone. */
bool ApplyVariant(int index, const char *sourcePath, bool verifySource,
                  uint32_t expectedSize, ExclusionRange range,
                  char outputPath[TEXT_CAP], const char *outputFolder = NULL,
                  bool measureOnly = false);

/* Size, and checksum under the record's exclusion range, of the output
 * of the last ApplyVariant that returned true. */
void LastProduct(uint64_t *size, uint32_t *checksum);

/* Bytes of that output handed to its file: all of them, or for a
 * measured product those the decode read back. */
uint64_t LastOutputFiled(void);

#endif
