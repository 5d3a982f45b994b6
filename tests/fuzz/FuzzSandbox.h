/*
 * FuzzSandbox.h -- the rule every fuzz target checks, kept in one place:
 * a run writes nothing outside its sandbox, never loses a file that was
 * there before it, and changes such a file only into a replacement the
 * input declared and that verifies.
 *
 * One sandbox per process, under /dev/shm (or /tmp):
 *
 *   base/            only the input file; must look the same after a run
 *   base/outside/    decoys where a climbing or absolute name would land
 *   base/box/        destination or target tree, seeded before each run
 *   base/tmp/        the engine's temporary folder (TMPDIR); empty after
 *
 * Two checks stand behind the rule:
 *  - every platform call that creates, truncates, renames, deletes or
 *    makes a name writable is wrapped (the targets link with --wrap); a
 *    call that succeeds on a name outside box/ and tmp/ aborts at once,
 *    with the engine's stack still there to read;
 *  - SandboxCheck compares box/ and the rest of base/ with the state
 *    before the run.  A seeded file must either keep its bytes or hold a
 *    declared replacement (size and CRC-32 of the covered bytes, as the
 *    input stated them); with keepOriginals its old bytes must also
 *    still be somewhere in box/ (a backup).  tmp/ must be empty.
 *
 * A broken rule calls abort(), which libFuzzer reports as a crash with
 * the input that caused it.
 */
#ifndef FUZZ_SANDBOX_H
#define FUZZ_SANDBOX_H

#include <stddef.h>
#include <stdint.h>
#include <string>

/* Creates the sandbox on first use (TMPDIR points at tmp/; the current
 * folder stays where libFuzzer reads its corpus, and a relative name is
 * judged against it, so it counts as outside), then makes box/ and tmp/
 * what a fresh start would give (see FuzzSandbox.cpp: a box/ the last
 * run left as seeded is kept, and seeds it already holds are not
 * written again) and forgets the declarations of the previous run.
 * Every run must seed the same names. */
void SandboxReset(void);

/* Absolute paths (POSIX spelling, which the engines accept). */
std::string SandboxBox(void);            /* no trailing "/" */
std::string SandboxInput(void);          /* base/input: the run's input file */

/* Write the input file; aborts when it cannot (not the engine's fault). */
void SandboxWriteInput(const void *data, size_t size);
/* Seed a file of box/ before the run (folders made as needed). */
void SandboxSeed(const std::string &name, const void *data, size_t size);

/* A replacement the input declares: the file's size and the CRC-32
 * (zlib's) of its bytes outside [rangeStart, rangeStart + rangeLength). */
void SandboxDeclare(uint64_t size, uint32_t crc32, uint32_t rangeStart = 0,
                    uint32_t rangeLength = 0);

/* After the run: aborts when the rule above is broken.  declare, when
 * given, makes the SandboxDeclare calls; it is called only when a
 * seeded file changed, after the temporary folder was found empty, so
 * a target whose declarations cost a second pass over the input pays
 * for it only on the runs that need it. */
void SandboxCheck(bool keepOriginals, void (*declare)(void) = NULL);

#endif
