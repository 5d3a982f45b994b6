/*
 * PayloadWriter.h -- builds lodram patch payloads for tests, tools and
 * benchmarks.
 *
 * Two layers:
 *
 *  1. The variant encoder.  The caller gives the old bytes, the bytes the
 *     decoder should produce and an explicit list of commands (copy with
 *     an offset, skip, insert with a raw/delta choice per chunk, tails at
 *     group boundaries).  The encoder runs the decoder's rules alongside,
 *     so it knows every byte the decoder will read, and fills in the data
 *     bytes (insert data, tail data, deltas) that make the output equal
 *     the target.  Copies cannot be steered: what a copy produces is what
 *     the old bytes (or the output so far) hold, and Encoding::Output
 *     tells the caller what the decoder will really write.  Numbers get
 *     the shortest width the variant's NumberRange allows unless a width
 *     is forced.  This is not a differ: it never searches for matches
 *     (PlanSimple below is the one exception, a prefix/suffix match for
 *     quick fixtures).
 *
 *  2. The payload builder.  Header, information block, backup folder,
 *     optional registry location, file records in either layout (multi-
 *     file with type bytes and an end record, or single-file with one
 *     record without name fields), and the trailer.  Every field can be
 *     overridden to build damaged payloads: wrong magics, wrong version,
 *     lengths that disagree with the data, unknown record types, counts
 *     outside the data model, truncation.  An "exe" prefix may be put in
 *     front, as when the payload is appended to the program.
 *
 * Checksums (the CRC-32 register without final complement, with an
 * optional excluded range) are computed here for old and new versions
 * unless overridden.
 *
 * Test and tool code: std::vector/std::string are used freely.
 */
#ifndef PAYLOAD_WRITER_H
#define PAYLOAD_WRITER_H

#include <stdint.h>
#include <string>
#include <vector>

namespace pw {

typedef std::vector<uint8_t> Bytes;

enum : uint32_t { Magic = 0x3E7F8443u, Version = 190 };

/* VariantFlags bits. */
enum : uint8_t { RangeIncludesOutput = 1, LiteralTails = 2 };
/* FileFlags bits. */
enum : uint8_t { HasRanges = 1, OptionalFile = 2 };
/* HeaderFlags bits. */
enum : uint8_t { CompressedStream = 1, HasRegistry = 2 };
/* LayoutMode values. */
enum : uint8_t { SingleFile = 0, MultiFile = 2 };
/* Record types. */
enum : int { EndRecord = 0, PatchedRecord = 1, EmbeddedRecord = 2 };

struct Range {
    uint32_t Start = 0;
    uint32_t Length = 0;     /* 0: whole file covered */
};

/* ---- checksum ---------------------------------------------------------- */

/* CRC-32 register (start 0xFFFFFFFF, no final complement) over data,
 * skipping [range.Start, range.Start + range.Length). */
uint32_t Checksum(const Bytes &data, Range range = Range());
uint32_t Checksum(const uint8_t *data, size_t size, Range range = Range());

/* ---- commands of one variant ------------------------------------------ */

enum CommandKind { CmdCopy, CmdSkip, CmdInsert };

struct Command {
    CommandKind Kind = CmdCopy;

    /* Copy: offset d from the end of the last copied block (CopyStart +
     * CopyLength); the block starts at that virtual position. */
    int64_t Offset = 0;
    /* Copy: n bytes.  Insert: m bytes. */
    uint32_t Length = 0;

    /* Copy: the tail length stored when this copy is the one that reads
     * a new tail length (GroupCounter reached 0); ignored otherwise (the
     * current tail length applies).  0..255. */
    int Tail = 0;

    /* Insert: chunk i is stored raw when RawChunks[i], as a delta against
     * the virtual source when !RawChunks[i].  Chunks beyond the vector
     * take RawDefault. */
    std::vector<bool> RawChunks;
    bool RawDefault = true;

    /* Forced widths in bytes (1..4) of the command number and of the copy
     * offset; 0 = shortest the value and NumberRange allow.  A forced
     * width wider than the value needs stores leading zero bytes. */
    int Width = 0;
    int OffsetWidth = 0;

    /* Skip: store the zero with the sign bit set ("-0"). */
    bool NegativeZero = false;
};

Command Copy(int64_t offset, uint32_t length, int tail = 0);
Command Skip(bool negativeZero = false);
Command Insert(uint32_t length, bool raw = true);
/* Insert with an explicit per-chunk raw (true) / delta (false) pattern. */
Command InsertChunks(uint32_t length, const std::vector<bool> &rawChunks,
                     bool rawDefault = true);

/* Settings of the variant that shape the encoding. */
struct VariantSettings {
    uint16_t GroupLength = 1;
    uint8_t Flags = 0;           /* RangeIncludesOutput | LiteralTails */
    uint8_t ChunkLength = 255;
    /* Expected output size as the decoder is told it (it only enters
     * NumberRange).  UINT64_MAX: the target's size. */
    uint64_t ExpectedSize = UINT64_MAX;
};

struct Encoding {
    Bytes Streams[5];    /* command, flags A, flags B, insert data, tail data */
    Bytes Output;        /* exactly what the decoder will write */
    /* False when the decoder will raise an error on these streams (a read
     * outside the virtual source, a copy piece past the output's end, a
     * number too wide for NumberRange...).  Output then holds what was
     * written up to that point; Problem says what and where. */
    bool Decodable = true;
    std::string Problem;
    /* Output == target. */
    bool MatchesTarget = false;
    /* Commands encoded before the first one the decoder will fail on
     * (all of them when Decodable). */
    size_t CommandsDone = 0;
    /* The failure is a number that does not fit its width or the
     * variant's NumberRange: the decoder will misread the streams from
     * there on rather than fail at a known place. */
    bool NumberTooWide = false;
};

/* Encode the five streams.  Target bytes that a copy does not reproduce
 * make MatchesTarget false; data bytes are computed against the target
 * (0 where the target is shorter than the output). */
Encoding EncodeVariant(const Bytes &source, const Bytes &target,
                       const std::vector<Command> &commands,
                       const VariantSettings &settings = VariantSettings());

/* NumberRange of a variant: old size + expected size with
 * RangeIncludesOutput, else the larger of the two. */
uint64_t NumberRangeOf(uint64_t oldSize, uint64_t expectedSize, uint8_t flags);

/* A quick plan for fixtures: copy the common prefix, insert the middle
 * raw, copy the common suffix (found by plain comparison). */
std::vector<Command> PlanSimple(const Bytes &source, const Bytes &target);

/* ---- payload ------------------------------------------------------------ */

struct VariantPlan {
    std::string SourceName;            /* multi-file layout; "" = file's name */
    VariantSettings Settings;
    uint32_t OldChecksum = 0;
    uint32_t OldSize = 0;
    Range ExclRange;                   /* written when the record has ranges */
    Bytes Streams[5];
    /* Raw overrides: StreamLength fields written instead of the stream
     * sizes (the stream bytes themselves are still written as given). */
    bool OverrideLengths = false;
    uint32_t StreamLength[5] = {0, 0, 0, 0, 0};
    /* Settings may be changed after MakeVariant: the descriptor is written
     * from them as they are (e.g. ChunkLength 0, a GroupLength that does
     * not match the encoding). */
};

/* Make a variant from old bytes, target and commands: encodes the
 * streams, sets OldSize and OldChecksum (under exclRange).  The encoding
 * is returned through *encoding when given. */
VariantPlan MakeVariant(const Bytes &source, const Bytes &target,
                        const std::vector<Command> &commands,
                        const VariantSettings &settings = VariantSettings(),
                        Range exclRange = Range(), Encoding *encoding = nullptr);

/* MakeVariant with the PlanSimple plan, for fixtures that only need some
 * working variant from 'source' to 'target'. */
VariantPlan SimpleVariant(const Bytes &source, const Bytes &target,
                          const std::string &sourceName = "");

struct RecordPlan {
    int Type = PatchedRecord;          /* any byte value may be forced */

    std::string Name;                  /* multi-file layout */

    /* Patched file. */
    uint32_t NewChecksum = 0;
    uint32_t NewSize = 0;
    uint32_t NewTime = 0x20A46000;     /* 1996-05-04 12:00:00 local */
    uint8_t FileFlags = 0;             /* HasRanges | OptionalFile */
    uint8_t Unused = 0;
    Range FileRange;
    std::vector<VariantPlan> Variants;
    bool OverrideVariantCount = false; /* e.g. 21 */
    uint16_t VariantCount = 0;

    /* Embedded file. */
    Bytes Content;
    uint32_t EmbeddedTime = 0x20A46000;
    bool OverrideEmbeddedSize = false;
    uint32_t EmbeddedSize = 0;
};

/* A patched-file record whose new version is 'target': NewSize and
 * NewChecksum (under fileRange; HasRanges set when a range or any
 * variant range is non-empty) filled in. */
RecordPlan PatchedFileRecord(const std::string &name, const Bytes &target,
                             const std::vector<VariantPlan> &variants,
                             Range fileRange = Range(), bool optional = false);
RecordPlan EmbeddedFileRecord(const std::string &name, const Bytes &content,
                              uint32_t dosTime = 0x20A46000);

struct PayloadPlan {
    uint8_t LayoutMode = MultiFile;
    uint8_t HeaderFlags = 0;           /* HasRegistry is set by Build when
                                          RegistryKey/Value are non-empty
                                          unless OverrideHeaderFlags */
    bool OverrideHeaderFlags = false;
    uint32_t HeaderMagic = Magic;
    uint32_t TrailerMagic = Magic;
    uint32_t FormatVersion = Version;
    uint8_t Unused[64] = {0};

    std::string Info;                  /* information block text */
    bool OverrideInfoLength = false;   /* e.g. 1004 or more */
    uint16_t InfoLength = 0;

    std::string BackupFolder = "backup";
    std::string RegistryKey;
    std::string RegistryValue;

    std::vector<RecordPlan> Records;
    /* Multi-file layout: write the type-0 end record after the records. */
    bool EndRecord = true;
    /* Bytes put after the records (before the trailer). */
    Bytes AfterRecords;

    /* PayloadLength in the trailer; 0 = the real length. */
    uint32_t PayloadLengthOverride = 0;
    /* Drop this many bytes from the end of the patch stream before the
     * trailer is written (a truncated payload that still has a trailer). */
    uint32_t TruncateStream = 0;

    /* Bytes in front of the payload (the program image). */
    Bytes ExePrefix;
};

/* The whole patch file: prefix, header, stream, trailer. */
Bytes BuildPayload(const PayloadPlan &plan);

/* The patch stream alone (what follows the 76-byte header), without the
 * trailer: offsets in it are stream offsets. */
Bytes BuildStream(const PayloadPlan &plan);

/* A single-file payload with one variant: the common case of fixtures. */
Bytes SingleFilePayload(const Bytes &source, const Bytes &target,
                        const std::vector<Command> &commands,
                        const VariantSettings &settings = VariantSettings());

/* Write bytes to a (native) file; false on any error. */
bool WriteFileBytes(const std::string &path, const Bytes &data);
bool ReadFileBytes(const std::string &path, Bytes *data);

}  /* namespace pw */

#endif
