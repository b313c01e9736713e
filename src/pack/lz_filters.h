// The compressor's filters: which transform suits a segment of entry data,
// the forward transforms, and the machine programs whose runs undo them.
//
// Entry data is cut into segments of kFilterSegment bytes (the last one
// shorter). A segment of executable code has the relative targets of its
// x86 calls (E8) made absolute, so that calls to one routine read alike; a
// segment of fixed-width records (samples of several channels, pixels,
// table rows) is stored as per-channel differences, channel after channel.
// The compressor matches the transformed bytes; the decoder runs the
// program of the definition on the block and writes what it gives back.
//
// The call program is written so that its code has the length and CRC-32
// of the standard call filter (the bytes after its last instruction are
// chosen for that), so decoders run it natively; interpreted, it does the
// same. The delta program does not fit the standard length and is
// interpreted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zub {

class FilterAssembler;

enum class LzFilterKind : uint8_t { None, X86Calls, Delta };

// Segment length: below the limits of both standard transforms (in-place
// blocks below 0x3C000 bytes, blocks with an output area below 0x1E000).
inline constexpr uint32_t kFilterSegment = 0x1C000;
// Shorter segments are not worth a definition.
inline constexpr uint32_t kMinFilterSegment = 256;
// Channel counts tried for delta coding.
inline constexpr uint32_t kMaxDeltaChannels = 32;

struct LzFilterChoice {
  LzFilterKind kind = LzFilterKind::None;
  uint32_t channels = 0;  // Delta
};

// Whether the entry's first bytes are an x86 executable image (a PE image
// for the x86 or x64 machine, or an ELF file for one of them).
bool LooksExecutable(const uint8_t* head, size_t size);

// The transform that suits the segment, if any. executable says that the
// entry is an executable image, which makes sparser calls worth the filter.
LzFilterChoice ChooseFilter(const uint8_t* data, size_t size, bool executable);

// The forward call transform in place; fileOffset is the segment's offset in
// its entry (the decoder's file offset of the block).
void X86CallsEncode(uint8_t* data, uint32_t size, uint32_t fileOffset);
// Per-channel differences of in, stored channel after channel in out.
void DeltaEncode(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels);

// Program code for definitions.
const std::vector<uint8_t>& X86CallsProgram();
const std::vector<uint8_t>& DeltaProgram();

// The code of a program padded to length bytes, with the bits after its
// last instruction and the check byte chosen so that its CRC-32 is crc.
// Throws when the program leaves too few bits free for that.
std::vector<uint8_t> CodeWithCrc(const FilterAssembler& program, uint32_t length, uint32_t crc);

}  // namespace zub
