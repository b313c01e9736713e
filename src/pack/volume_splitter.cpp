#include "pack/volume_splitter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

#include "archive/volume_switch.h"
#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/front_end.h"
#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "crypt/sha1.h"
#include "pack/aes_encryptor.h"
#include "pack/packer.h"

namespace zub {
namespace fs = std::filesystem;
namespace {

constexpr size_t kCopyChunk = 1 << 20;
// Offsets inside a file or service block header.
constexpr size_t kFlagsAt = 3;
constexpr size_t kPackedLowAt = 7;
constexpr size_t kFileCrcAt = 16;
constexpr size_t kPackedHighAt = 32;
// The end block of every volume carries its volume number.
const size_t kEndSize = BuildEndHeader(EndShape{0, std::nullopt, 0}).size();
// The cipher version from which the key derivation preserves its input.
constexpr uint8_t kPreservingCipherVersion = 36;

// What a header takes in a volume: as it is, or salt and whole cipher blocks.
uint64_t SealedSize(uint64_t size, bool encrypted) {
  return encrypted ? kSaltSize + (size + kAesBlock - 1) / kAesBlock * kAesBlock : size;
}

std::string Shown(const fs::path& p) {
  std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// A block of the single archive: its header bytes and where its data lies.
struct Block {
  Bytes header;  // decrypted when the headers are encrypted
  uint8_t type = 0;
  uint64_t dataAt = 0;
  uint64_t dataSize = 0;
  Salt salt{};  // the salt it was sealed with, for encrypted headers
};

class SourceArchive {
 public:
  explicit SourceArchive(const fs::path& path) : in_(path, std::ios::binary), path_(path) {
    if (!in_) throw PackError("cannot read " + Shown(path));
  }

  Bytes Read(uint64_t at, size_t size) {
    Bytes bytes(size);
    in_.clear();
    in_.seekg(std::streamoff(at));
    in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    if (size_t(in_.gcount()) != size) throw PackError("damaged archive: " + Shown(path_));
    return bytes;
  }

  // Blocks after the main block are read through the cipher from now on.
  void OpenHeaders(const std::string& password, uint8_t cipherVersion) {
    password_ = password;
    preserveInput_ = cipherVersion >= kPreservingCipherVersion;
    encrypted_ = true;
  }
  ~SourceArchive() { WipeSecret(password_.data(), password_.size()); }

  Block ReadBlockAt(uint64_t at) {
    Block block;
    const bool sealed = encrypted_ && at >= kFirstEncryptedOffset;
    uint16_t flags = 0, size = 0;
    if (sealed) {
      Bytes salt = Read(at, kSaltSize);
      std::copy(salt.begin(), salt.end(), block.salt.begin());
      // The first cipher block holds the head; the size in it tells how many follow.
      AesDecryptor aes;
      DeriveKey(aes, password_.c_str(), block.salt.data(), preserveInput_, false);
      Bytes plain = Read(at + kSaltSize, kAesBlock);
      aes.DecryptBlocks(plain.data(), kAesBlock);
      size = LoadLE16(plain.data() + 5);
      if (size < kBlockHeadSize) throw WrongKey();
      const uint64_t padded = SealedSize(size, true) - kSaltSize;
      if (padded > kAesBlock) {
        Bytes rest = Read(at + kSaltSize + kAesBlock, size_t(padded - kAesBlock));
        aes.DecryptBlocks(rest.data(), int32_t(rest.size()));
        plain.insert(plain.end(), rest.begin(), rest.end());
      }
      plain.resize(size);
      block.header = std::move(plain);
      if (LoadLE16(block.header.data()) != uint16_t(Crc32(block.header.data() + 2, size - 2)))
        throw WrongKey();
      block.dataAt = at + SealedSize(size, true);
    } else {
      Bytes head = Read(at, kBlockHeadSize);
      size = LoadLE16(head.data() + 5);
      if (size < kBlockHeadSize) throw PackError("damaged archive: " + Shown(path_));
      block.header = Read(at, size);
      block.dataAt = at + size;
    }
    block.type = block.header[2];
    flags = LoadLE16(block.header.data() + kFlagsAt);
    if (block.type == BlockType::File || block.type == BlockType::Service) {
      if (size < kEntryFixedSize) throw PackError("damaged archive: " + Shown(path_));
      if ((flags & EntryFlags::CrcOverFields) != 0)
        throw PackError("cannot split a header whose CRC covers its fields only");
      block.dataSize = LoadLE32(block.header.data() + kPackedLowAt);
      if ((flags & EntryFlags::Sizes64) != 0)
        block.dataSize |= uint64_t(LoadLE32(block.header.data() + kPackedHighAt)) << 32;
    } else if (block.type != BlockType::End && (flags & TrailingData) != 0 &&
               size >= kBlockHeadSize + 4) {
      block.dataSize = LoadLE32(block.header.data() + kBlockHeadSize);
    }
    return block;
  }

  std::ifstream& stream() { return in_; }

 private:
  PackError WrongKey() const {
    return PackError("a header of " + Shown(path_) + " does not decrypt: wrong password or damage");
  }

  std::ifstream in_;
  fs::path path_;
  bool encrypted_ = false;
  bool preserveInput_ = false;
  std::string password_;
};

class VolumeSetWriter {
 public:
  VolumeSetWriter(SourceArchive& source, const fs::path& output, uint64_t size, VolumeNaming naming,
                  const Bytes& module, const Bytes& mainHeader)
      : source_(source),
        size_(size),
        naming_(naming),
        module_(module),
        main_(mainHeader),
        name_(FirstVolumeName(output, naming)),
        endSize_(kEndSize) {}

  // Every header after the main block of each volume is sealed by `writer`
  // (salt and cipher blocks), as the headers of the whole archive were.
  void SealHeaders(ArchiveWriter& writer) {
    sealer_ = &writer;
    endSize_ = SealedSize(kEndSize, true);
  }

  // Copies every block of the source from `at` up to its end block.
  void CopyBlocks(uint64_t at) {
    for (;;) {
      Block block = source_.ReadBlockAt(at);
      if (block.type == BlockType::End) break;
      at = block.dataAt + block.dataSize;
      if (block.type == BlockType::File || block.type == BlockType::Service)
        CopyEntry(block);
      else
        CopyWhole(block);
    }
    Finish(false);
  }

  std::vector<fs::path>& volumes() { return volumes_; }

 private:
  uint64_t Room() const {
    const uint64_t taken = used_ + endSize_;
    return taken < size_ ? size_ - taken : 0;
  }

  void Start() {
    if (!volumes_.empty()) name_ = FollowingVolumeName(name_, naming_);
    out_.open(name_, std::ios::binary | std::ios::trunc);
    if (!out_) throw PackError("cannot create " + Shown(name_));
    volumes_.push_back(name_);
    used_ = 0;
    if (volumes_.size() == 1) Put(module_);
    const auto marker = ArchiveMarker();
    Put(Bytes(marker.begin(), marker.end()));
    Put(main_);
    fresh_ = true;
  }

  void Finish(bool more) {
    if (!out_.is_open()) Start();
    EndShape end;
    end.flags = more ? EndFlags::MoreVolumes : 0;
    end.volumeNumber = static_cast<uint16_t>(volumes_.size() - 1);
    PutHeader(BuildEndHeader(end));
    out_.close();
    if (!out_) throw PackError("write error in " + Shown(name_));
  }

  void Put(const Bytes& bytes) {
    out_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    used_ += bytes.size();
  }

  Bytes Sealed(const Bytes& header) { return sealer_ ? sealer_->SealHeader(header) : header; }
  void PutHeader(const Bytes& header) { Put(Sealed(header)); }
  uint64_t HeaderSize(const Bytes& header) const {
    return SealedSize(header.size(), sealer_ != nullptr);
  }

  // Starts a new volume unless `need` bytes fit in the current one (an
  // empty volume takes anything).
  void MakeRoom(uint64_t need) {
    if (!out_.is_open()) {
      Start();
      return;
    }
    if (need <= Room() || fresh_) return;
    Finish(true);
    Start();
  }

  // Copies `count` data bytes from the source; returns their CRC register.
  uint32_t CopyData(uint64_t from, uint64_t count) {
    std::ifstream& in = source_.stream();
    in.clear();
    in.seekg(std::streamoff(from));
    uint32_t crc = kCrcInit;
    while (count > 0) {
      const size_t n = size_t(std::min<uint64_t>(count, kCopyChunk));
      in.read(chunk_.get(), std::streamsize(n));
      if (size_t(in.gcount()) != n) throw PackError("the archive to split ended early");
      crc = Crc32Update(crc, chunk_.get(), n);
      out_.write(chunk_.get(), std::streamsize(n));
      used_ += n;
      count -= n;
    }
    return crc;
  }

  void CopyWhole(const Block& block) {
    MakeRoom(HeaderSize(block.header) + block.dataSize);
    PutHeader(block.header);
    CopyData(block.dataAt, block.dataSize);
    fresh_ = false;
  }

  void CopyEntry(const Block& block) {
    const uint64_t headerSize = HeaderSize(block.header);
    uint64_t left = block.dataSize;
    uint64_t from = block.dataAt;
    bool first = true;
    for (;;) {
      // A header goes whole into a volume, with at least one byte of its data.
      MakeRoom(headerSize + std::min<uint64_t>(left, 1));
      const uint64_t room = Room() > headerSize ? Room() - headerSize : 0;
      uint64_t part = std::min(left, room);
      if (part == 0 && left > 0) part = 1;  // an empty volume always moves on
      const bool last = part == left;

      Bytes header = block.header;
      uint16_t flags = LoadLE16(header.data() + kFlagsAt);
      if (!first) flags |= EntryFlags::FromPreviousVolume;
      if (!last) flags |= EntryFlags::ToNextVolume;
      StoreLE16(header.data() + kFlagsAt, flags);
      StoreLE32(header.data() + kPackedLowAt, static_cast<uint32_t>(part));
      if ((flags & EntryFlags::Sizes64) != 0)
        StoreLE32(header.data() + kPackedHighAt, static_cast<uint32_t>(part >> 32));
      else if (part > 0xFFFFFFFFu)
        throw PackError("a part of more than 4 GiB needs 64-bit sizes");

      const std::streampos headerPos = out_.tellp();
      SetHeaderCrc(header);
      PutHeader(header);
      const uint32_t crc = CopyData(from, part);
      fresh_ = false;
      if (!last) {
        // The part's own packed-data CRC, checked when the volume is left.
        StoreLE32(header.data() + kFileCrcAt, ~crc);
        SetHeaderCrc(header);
        const Bytes sealed = Sealed(header);
        const std::streampos end = out_.tellp();
        out_.seekp(headerPos);
        out_.write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
        out_.seekp(end);
      }
      left -= part;
      from += part;
      first = false;
      if (last) return;
      Finish(true);
      Start();
    }
  }

  SourceArchive& source_;
  uint64_t size_;
  VolumeNaming naming_;
  const Bytes& module_;
  Bytes main_;
  fs::path name_;
  std::ofstream out_;
  uint64_t used_ = 0;
  bool fresh_ = false;
  uint64_t endSize_;
  ArchiveWriter* sealer_ = nullptr;
  std::vector<fs::path> volumes_;
  std::unique_ptr<char[]> chunk_{new char[kCopyChunk]};
};

}  // namespace

uint64_t ParseVolumeSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) digits++;
  if (digits == 0 || digits > 15) throw PackError("bad volume size: " + text);
  uint64_t value = std::stoull(text.substr(0, digits));
  const std::string suffix = text.substr(digits);
  int shift = 0;
  if (suffix == "k" || suffix == "K") {
    shift = 10;
  } else if (suffix == "m" || suffix == "M") {
    shift = 20;
  } else if (suffix == "g" || suffix == "G") {
    shift = 30;
  } else if (!suffix.empty()) {
    throw PackError("bad volume size: " + text + " (use a number with k, M or G)");
  }
  if (value > (UINT64_MAX >> 34)) throw PackError("volume size too large: " + text);
  value <<= shift;
  if (value < kMinVolumeSize)
    throw PackError("volume size too small: " + text + " (at least " +
                    std::to_string(kMinVolumeSize) + " bytes)");
  return value;
}

fs::path FirstVolumeName(const fs::path& output, VolumeNaming naming) {
  if (naming == VolumeNaming::Extension) return output;
  fs::path name = output.filename();
  fs::path first = output;
  first.replace_filename(name.stem().u8string() + u8".part1" + name.extension().u8string());
  return first;
}

fs::path FollowingVolumeName(const fs::path& volume, VolumeNaming naming) {
  // Only the file name takes part: a number in a folder never counts.
  std::u8string file = volume.filename().u8string();
  if (file.size() >= size_t(kNameCapacity)) throw PackError("volume name too long");
  char name[kNameCapacity] = {};
  std::copy(file.begin(), file.end(), name);
  if (!NextVolumeName(name, naming == VolumeNaming::Extension))
    throw PackError("volume name too long: " + Shown(volume));
  // Past ".z99" the count carries into the extension's first character,
  // which soon is no letter or digit (on Windows "|" cannot be named).
  if (naming == VolumeNaming::Extension) {
    const char* dot = std::strrchr(name, '.');
    for (const char* p = dot == nullptr ? name : dot + 1; *p != 0; p++) {
      if (!std::isalnum(static_cast<unsigned char>(*p)))
        throw PackError(
            "more volumes than extension names can count: use larger volumes or "
            "--volume-names numbered");
    }
  }
  fs::path next = volume;
  next.replace_filename(fs::path(std::u8string(name, name + std::char_traits<char>::length(name))));
  return next;
}

std::vector<fs::path> SplitIntoVolumes(const fs::path& single, const fs::path& output,
                                       uint64_t volumeSize, VolumeNaming naming,
                                       const Bytes& module, const std::string& password) {
  if (volumeSize < kMinVolumeSize) throw PackError("volume size too small");
  SourceArchive source(single);
  const Bytes marker = source.Read(0, kMarkerSize);
  const auto expected = ArchiveMarker();
  if (!std::equal(marker.begin(), marker.end(), expected.begin()))
    throw PackError("not a plain archive: " + Shown(single));
  Block main = source.ReadBlockAt(kMarkerSize);
  if (main.type != BlockType::Main) throw PackError("damaged archive: " + Shown(single));
  uint16_t mainFlags = LoadLE16(main.header.data() + kFlagsAt);
  if (naming == VolumeNaming::Numbered) mainFlags |= MainFlags::NumberedVolumes;
  StoreLE16(main.header.data() + kFlagsAt, mainFlags);
  SetHeaderCrc(main.header);

  VolumeSetWriter writer(source, output, volumeSize, naming, module, main.header);
  // Encrypted headers: every volume repeats the plain main block (flag and
  // cipher version) and seals each header after it again, under the salt
  // the whole archive used, so that one key serves the whole set.
  ArchiveWriter sealer;
  if ((mainFlags & MainFlags::EncryptedHeaders) != 0) {
    if (password.empty())
      throw PackError("an archive with encrypted headers needs its password to be split");
    if ((mainFlags & MainFlags::CipherVersionByte) == 0 ||
        main.header.size() < kMainBlockSize + 1 || main.dataAt != kFirstEncryptedOffset + 1)
      throw PackError("damaged archive: " + Shown(single));
    const uint8_t cipherVersion = main.header[kMainBlockSize];
    source.OpenHeaders(password, cipherVersion);
    const Block first = source.ReadBlockAt(main.dataAt);
    sealer.EncryptHeaders(PasswordHeaderEncryptor(password, cipherVersion));
    sealer.SetHeaderSalt(first.salt);
    writer.SealHeaders(sealer);
  }
  try {
    writer.CopyBlocks(main.dataAt);
  } catch (...) {
    std::error_code ignored;
    for (const fs::path& volume : writer.volumes()) fs::remove(volume, ignored);
    throw;
  }
  return writer.volumes();
}

}  // namespace zub
