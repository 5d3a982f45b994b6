// PeImage.h -- hand-made program headers and signatures for the tests of
// signed files: the smallest PE headers a signer accepts the layout of
// (DOS header, "PE\0\0", COFF header, optional header with sixteen data
// directories, no sections), and a certificate table appended the way
// signing does it (zero padding to a multiple of 8, one entry, the
// security directory pointed at it).  The offsets are written out from
// the PE layout, not taken from the code under test.
#ifndef PE_IMAGE_H
#define PE_IMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace pe {

enum Kind { Pe32, Pe32Plus };

const size_t NewHeaderAt = 0x40;                   // e_lfanew's value
const size_t OptionalAt = NewHeaderAt + 4 + 20;    // after "PE\0\0" and COFF
const size_t OptionalSizeAt = NewHeaderAt + 4 + 16;

inline void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

inline void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Where NumberOfRvaAndSizes and the security directory (entry 4) lie.
inline size_t CountAt(Kind kind) { return OptionalAt + (kind == Pe32 ? 92 : 108); }
inline size_t SecurityAt(Kind kind) { return CountAt(kind) + 4 + 4 * 8; }

inline std::vector<uint8_t> Headers(Kind kind = Pe32)
{
    size_t optionalSize = kind == Pe32 ? 224 : 240;
    std::vector<uint8_t> b(OptionalAt + optionalSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, NewHeaderAt);
    b[NewHeaderAt] = 'P';
    b[NewHeaderAt + 1] = 'E';
    Put16(b, NewHeaderAt + 4, kind == Pe32 ? 0x14C : 0x8664);   // machine
    Put16(b, OptionalSizeAt, (uint32_t)optionalSize);
    Put16(b, OptionalAt, kind == Pe32 ? 0x10B : 0x20B);
    Put32(b, CountAt(kind), 16);
    return b;
}

// Signs file (which starts with Headers(kind)): zero padding to a multiple
// of 8, then a table of one certificate entry of certBytes bytes of
// content (no zero among them), itself padded to a multiple of 8.
// Returns where the table starts.
inline size_t AppendSignature(std::vector<uint8_t> &file, Kind kind = Pe32, size_t certBytes = 37)
{
    while (file.size() % 8)
        file.push_back(0);
    size_t at = file.size();
    file.resize(at + 8);
    Put32(file, at, (uint32_t)(8 + certBytes));
    Put16(file, at + 4, 0x0200);     // revision 2.0
    Put16(file, at + 6, 0x0002);     // PKCS#7 signed data
    for (size_t i = 0; i < certBytes; i++)
        file.push_back((uint8_t)(0x30 + i % 64));
    while (file.size() % 8)
        file.push_back(0);
    Put32(file, SecurityAt(kind), (uint32_t)at);
    Put32(file, SecurityAt(kind) + 4, (uint32_t)(file.size() - at));
    return at;
}

}  // namespace pe

#endif
