/*
 * Checksum.h -- the file checksum and the record's checksum memo (see
 * Checksum.cpp for the register and the ways it is computed).
 */
#ifndef CHECKSUM_H
#define CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#include "PatchState.h"
#include "platform.h"

/* FileChecksum: CRC-32 register (start 0xFFFFFFFF, no final complement)
 * over the file from its start, skipping the exclusion range. */
uint32_t FileChecksum(PlatFile *file, ExclusionRange range);

/* The same over an open file, false when it cannot be read to its end
 * (an unreadable file must fail its test, whatever value it would
 * give). */
bool MeasureChecksum(PlatFile *file, ExclusionRange range, uint32_t *checksum);

/* The CRC register carried over n more bytes.  ChecksumUpdate picks the
 * fastest way the machine allows; the other two are there for tests
 * (ChecksumFolded falls back to the portable loop where the processor
 * or the system lacks what it needs: see ChecksumFoldedAvailable). */
uint32_t ChecksumUpdate(uint32_t crc, const void *data, size_t n);
uint32_t ChecksumPortable(uint32_t crc, const void *data, size_t n);
uint32_t ChecksumFolded(uint32_t crc, const void *data, size_t n);
bool ChecksumFoldedAvailable(void);
/* The register over the bytes of [pos, pos + n) of a file, given in
 * data, that the exclusion range leaves covered. */
uint32_t ChecksumCovered(uint32_t crc, uint64_t pos, const void *data, uint32_t n,
                         ExclusionRange range);

/* The checksum memo of one record: the last (path, range, size,
 * checksum) measured or produced.  FileChecksumOf answers from it when
 * path (same text), range and the size of the reopened file all match,
 * else measures 'file' and remembers the result.  ForgetChecksums
 * before any file is written, moved or created; ForgetChecksumOf when
 * a file is deleted. */
bool FileChecksumOf(const char *path, PlatFile *file, uint64_t size,
                    ExclusionRange range, uint32_t *checksum);
/* The memo's answer alone: false when it does not know that file. */
bool RecallChecksum(const char *path, uint64_t size, ExclusionRange range,
                    uint32_t *checksum);
void RememberChecksum(const char *path, ExclusionRange range, uint64_t size,
                      uint32_t checksum);
void ForgetChecksums(void);
void ForgetChecksumOf(const char *path);

/* A free temporary name TempFolder + "TRQ" + i + ".tmp". */

#endif
