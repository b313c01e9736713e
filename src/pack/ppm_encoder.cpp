/*
 * Turns bytes and escape codes into PPMd block bytes, appended to the vector it shares with its
 * range coder. StartNewModel and StartContinue build a header and pass it to StartRaw, which
 * writes the flag byte and the optional memory and escape bytes, then restarts the coder and, for
 * a new model, allocates it and sets it up. Literal, Match, Run and Filter all come down to
 * Symbol, which codes one interval per context tried until the byte is found. EndOfData and
 * NewTables close the block with an escape code and the coder's four final bytes.
 */
#include "pack/ppm_encoder.h"

#include <stdexcept>

#include "unpack/lz_format.h"

namespace zub {

void PpmEncoder::StartNewModel(int order, int memoryMiB, int escape) {
  if (order < kPpmMinOrder || order > kPpmMaxOrder)
    throw std::invalid_argument("PPMd order out of range");
  if (memoryMiB < 1 || memoryMiB > kPpmMaxMemoryMiB)
    throw std::invalid_argument("PPMd memory out of range");
  // The escape flag is set only when a new escape is given (escape >= 0). The memory byte stores
  // memoryMiB - 1, so 1..256 fits in one byte: 256 is written as 255.
  const uint8_t flags = static_cast<uint8_t>(kPpmBlockFlag | kPpmNewModelFlag |
                                             (escape >= 0 ? kPpmEscapeFlag : 0) |
                                             PpmOrderBits(order));
  StartRaw(flags, static_cast<uint8_t>(memoryMiB - 1), static_cast<uint8_t>(escape));
}

void PpmEncoder::StartContinue(int escape) {
  // A continued block codes against the existing model, so the decoder must already have one.
  if (!model_.HasModel()) throw std::logic_error("no PPMd model to continue");
  const uint8_t flags =
      static_cast<uint8_t>(kPpmBlockFlag | (escape >= 0 ? kPpmEscapeFlag : 0));
  // The memory byte is ignored here because the flags carry no new-model bit.
  StartRaw(flags, 0, static_cast<uint8_t>(escape));
}

void PpmEncoder::StartRaw(uint8_t flags, uint8_t sizeByte, uint8_t escape) {
  // Cleared for each block, so a failed block does not mark the ones after it.
  ok_ = true;
  out_.push_back(flags);
  if (flags & kPpmNewModelFlag) out_.push_back(sizeByte);
  if (flags & kPpmEscapeFlag) {
    out_.push_back(escape);
    // escape_ changes only with a header that carries it, at the same point where the decoder
    // switches.
    escape_ = escape;
  }
  coder_.Start();
  // An order of 1 in the flags releases the model's memory and sets up no model.
  if (flags & kPpmNewModelFlag) {
    const int order = PpmOrderOfBits(flags);
    if (order == 1) {
      model_.heap.ReleaseHeap();
      return;
    }
    if (!model_.heap.AllocateHeap(sizeByte)) throw std::runtime_error("out of memory");
    model_.InitModel(order);
  }
}

void PpmEncoder::Symbol(uint8_t byte) {
  RangeInterval iv;
  switch (model_.BeginSymbol()) {
    case PpmModel::Kind::kInvalid:
      throw std::logic_error("PPMd model lost its context");
    case PpmModel::Kind::kBinary: {
      uint16_t& cell = model_.BinaryCell();
      if (model_.BinarySymbol() == byte) {
        model_.BinaryHit(cell, iv);
      } else {
        model_.BinaryMiss(cell, iv);
      }
      coder_.EncodeBinary(iv);
      break;
    }
    case PpmModel::Kind::kStates: {
      const uint32_t total = model_.ContextTotal();
      const int index = model_.FindBySymbol(byte, iv);
      if (index >= 0) {
        model_.ContextHit(index);
      } else {
        model_.ContextEscape();
      }
      // A failed interval only clears ok_, and coding goes on so the rest of the block stays
      // consistent. The caller checks ok() and stores the entry instead.
      if (!coder_.Encode(iv, total)) ok_ = false;
      break;
    }
  }
  while (model_.Escaped()) {
    coder_.Normalise();
    // Both throws mean the model and the byte disagree. Coding cannot go on, so these are logic
    // errors and not data errors.
    if (!model_.EscapeToSuffix()) throw std::logic_error("PPMd escape past the order-0 context");
    const uint32_t total = model_.PrepareEscape();
    if (total == 0) throw std::logic_error("PPMd escape into an exhausted context");
    const int index = model_.FindEscapedBySymbol(byte, iv);
    if (index >= 0) {
      model_.EscapedHit(index);
    } else {
      model_.EscapedMiss();
    }
    if (!coder_.Encode(iv, total)) ok_ = false;
  }
  model_.FinishSymbol();
  coder_.Normalise();
}

void PpmEncoder::Literal(uint8_t byte) {
  // A literal equal to the escape character is sent as escape followed by code 1.
  if (byte == escape_) {
    Escaped(1);
  } else {
    Symbol(byte);
  }
}

void PpmEncoder::Match(uint32_t length, uint32_t distance) {
  // The distance is checked against the bias before subtracting, so the unsigned subtraction
  // cannot wrap. The biased distance must fit in three bytes.
  if (length < kPpmMatchMinLength || length > kMaxPpmMatch ||
      distance < kPpmMatchDistanceBias || distance - kPpmMatchDistanceBias > 0xFFFFFF)
    throw std::invalid_argument("PPMd match out of range");
  // Sent high byte first, then the length minus its minimum in one byte.
  const uint32_t d = distance - kPpmMatchDistanceBias;
  Escaped(kPpmLongMatch);
  Symbol(static_cast<uint8_t>(d >> 16));
  Symbol(static_cast<uint8_t>(d >> 8));
  Symbol(static_cast<uint8_t>(d));
  Symbol(static_cast<uint8_t>(length - kPpmMatchMinLength));
}

void PpmEncoder::Run(uint32_t length) {
  // After the minimum is subtracted, the length must fit in a single symbol byte.
  if (length < kPpmRunMinLength || length > kPpmRunMinLength + 255)
    throw std::invalid_argument("PPMd run out of range");
  Escaped(kPpmByteRun);
  Symbol(static_cast<uint8_t>(length - kPpmRunMinLength));
}

void PpmEncoder::Filter(uint8_t flags, const std::vector<uint8_t>& body) {
  const size_t size = body.size();
  if (size > 0xFFFF) throw std::invalid_argument("filter definition too long");
  Escaped(kPpmFilter);
  const uint32_t high = flags & kFilterFlagsMask;
  // Three size forms. Small sizes go as size - 1 in the low bits of the first symbol. Sizes from
  // the 8-bit bias up to bias + 255 go as a marker plus one byte. Others go as a marker plus two
  // bytes, high byte first.
  if (size >= 1 && size <= kFilterSize8Bit) {
    Symbol(static_cast<uint8_t>(high | (size - 1)));
  } else if (size >= kFilterSize8BitBias && size <= kFilterSize8BitBias + 255) {
    Symbol(static_cast<uint8_t>(high | kFilterSize8Bit));
    Symbol(static_cast<uint8_t>(size - kFilterSize8BitBias));
  } else {
    Symbol(static_cast<uint8_t>(high | kFilterSize16Bit));
    Symbol(static_cast<uint8_t>(size >> 8));
    Symbol(static_cast<uint8_t>(size));
  }
  for (uint8_t byte : body) Symbol(byte);
}

void PpmEncoder::EndOfData() {
  Escaped(kPpmEndOfData);
  Finish();
}

void PpmEncoder::NewTables() {
  Escaped(kPpmNewTables);
  Finish();
}

void PpmEncoder::Finish() {
  coder_.Finish();
}

}  // namespace zub
