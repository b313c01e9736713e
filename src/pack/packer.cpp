#include "pack/packer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "common/charset.h"
#include "common/crc32.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"
#include "pack/entry_batch.h"
#include "pack/entry_compressor.h"
#include "pack/lang_template.h"
#include "pack/lz_compressor.h"
#include "pack/pack_front_end.h"
#include "pack/script_check.h"
#include "pack/source_file.h"
#include "pack/volume_splitter.h"

namespace zub {
namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = kFeedPiece;
constexpr uint8_t kStoredVersion = 29;
constexpr uint8_t kPackedVersion = 29;

std::string Display(const fs::path& p) {
  std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// Modification time: the DOS time (local, even seconds) and the extended
// field's odd second and 100 ns fraction.
void SetTime(const SourceTime& written, EntryShape& e) {
  std::time_t t = static_cast<std::time_t>(written.seconds);
  const std::tm* local = written.seconds >= 0 ? std::localtime(&t) : nullptr;
  if (local == nullptr || local->tm_year + 1900 < 1980) {
    e.dosTime = DosTime(1980, 1, 1, 0, 0, 0);
    e.mtime = TimeStamp{};
    return;
  }
  e.dosTime = DosTime(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                      local->tm_min, local->tm_sec);
  TimeStamp m;
  m.addSecond = local->tm_sec % 2 != 0;
  m.fraction = written.fraction;
  e.mtime = m;
}

void SetTimes(const fs::path& p, EntryShape& e) {
  SourceTime written;
  std::string why;
  if (!ReadSourceTime(p, &written, &why)) {
    throw PackError("cannot read the time of " + Display(p) + (why.empty() ? "" : ": " + why));
  }
  SetTime(written, e);
}

void SetHostAttributes(const fs::path& p, bool folder, EntryShape& e) {
  if (!ReadSourceAttributes(p, folder, &e.hostSystem, &e.attributes)) {
    throw PackError("cannot read the attributes of " + Display(p));
  }
}

class Packer {
 public:
  Packer(std::ostream& out, ArchiveWriter& writer, CreateSummary& summary,
         const CreateOptions& options)
      : out_(out),
        writer_(writer),
        summary_(summary),
        level_(options.level),
        solid_(options.solid),
        password_(options.password),
        cryptVersion_(options.cryptVersion),
        sourceDateEpoch_(options.sourceDateEpoch),
        progress_(options.progress) {
    if (level_ > 0) {
      compressor_ = std::make_unique<EntryCompressor>(level_, options.method);
      if (!options.filters) compressor_->SetFilters(false);
    }
    // One salt for the data of every entry: the key is derived once, not
    // once per file (a derivation takes tens of milliseconds on both sides).
    if (!password_.empty()) dataSalt_ = RandomSalt();
    threads_ = options.threads > 0 ? options.threads
                                   : std::max(1, int(std::thread::hardware_concurrency()));
    // A solid stream is coded here (and so are the files too large for the
    // workers); the workers read and try the files ahead of it.
    if (level_ > 0 && threads_ > 1) {
      compressor_->SetFinderThread(true);
      batch_ = std::make_unique<EntryBatch>(BatchSettings{solid_ ? threads_ - 1 : threads_, level_,
                                                          options.method, options.filters,
                                                          !password_.empty(), solid_});
    }
  }
  ~Packer() {
    if (!password_.empty()) std::fill(password_.begin(), password_.end(), '\0');
  }

  void Add(const SourceItem& item) {
    if (progress_) progress_->entry(ArchiveStyleName(item.relative), item.kind);
    switch (item.kind) {
      case SourceKind::Folder:
        AddFolder(item.path, item.relative);
        break;
      case SourceKind::File:
        AddFile(item.path, item.relative);
        break;
      case SourceKind::Link:
        // Written at once: the entries queued before it go first.
        Finish();
        AddLink(item.path, item.relative);
        break;
    }
  }

  // Writes the entries still waiting for the workers.
  void Finish() {
    while (!pending_.empty()) WriteFront();
  }

 private:
  EntryShape Entry(const fs::path& p, const fs::path& relative, bool folder) {
    EntryShape e;
    ArchiveName(relative, e.name, e.wideName);
    e.unpackVersion = kStoredVersion;
    e.method = kMethodStored;
    SetTimes(p, e);
    SetHostAttributes(p, folder, e);
    if (folder) e.flags |= EntryFlags::DirectoryMark;
    if (!folder && !password_.empty()) {
      e.flags |= EntryFlags::Encrypted;
      e.salt = dataSalt_;
      e.unpackVersion = cryptVersion_;
    }
    return e;
  }

  // A folder's own time changes with every file made in it: where the run
  // is to be reproducible, the folder takes the given time instead.
  void AddFolder(const fs::path& p, const fs::path& relative) {
    EntryShape e = Entry(p, relative, true);
    if (sourceDateEpoch_) SetTime(SourceTime{*sourceDateEpoch_, 0}, e);
    if (batch_) {
      Queue({e, p, {}, Pending::Folder, 0});
      return;
    }
    writer_.EntryHeader(e);
    summary_.folders++;
  }

  // A symbolic link as the Unix host stores one: its own mode (the link
  // type among the bits) and time, and the text it points to as its data.
  void AddLink(const fs::path& p, const fs::path& relative) {
    SourceTime time;
    uint32_t mode = 0;
    std::string target;
    if (!ReadLinkSource(p, &time, &mode, &target)) {
      throw PackError("cannot read the symbolic link " + Display(p));
    }
    EntryShape e;
    ArchiveName(relative, e.name, e.wideName);
    SetTime(time, e);
    e.hostSystem = kHostUnix;
    e.attributes = mode;
    e.unpackVersion = EntryVersion(kStoredVersion);
    e.method = kMethodStored;
    const auto* data = reinterpret_cast<const uint8_t*>(target.data());
    e.unpackedSize = target.size();
    e.fileCrc = ~Crc32Update(kCrcInit, data, target.size());
    std::unique_ptr<DataSealer> sealer = Sealer();
    if (sealer) {
      e.flags |= EntryFlags::Encrypted;
      e.salt = dataSalt_;
    }
    if (solid_ && summary_.files > 0) e.flags |= EntryFlags::SolidLink;
    e.packedSize = sealer ? SealedSize(e.unpackedSize) : e.unpackedSize;
    writer_.EntryHeader(e);
    if (sealer) {
      sealer->Write(data, target.size());
      summary_.packed += sealer->Finish();
    } else {
      writer_.Raw(std::span<const uint8_t>(data, target.size()));
      summary_.packed += target.size();
    }
    summary_.files++;
    summary_.bytes += target.size();
    if (progress_) progress_->advance(static_cast<int64_t>(target.size()));
  }

  // Entries of a non-solid archive on worker threads: files are packed in
  // parallel, and every entry is written in the order it was added.
  struct Pending {
    EntryShape e;
    fs::path path;
    std::future<PackedFile> packed;
    enum Kind { Folder, Batched, Streamed } kind;
    uint64_t bytes;  // held in memory until written
  };
  // How far the workers may run ahead of the entry being written: by bytes
  // held, and by files per thread. A long file at the front keeps one
  // worker busy while the others go on through the short ones behind it.
  static constexpr uint64_t kPendingBytes = 256ull << 20;
  static constexpr size_t kPendingFiles = 64;

  void Queue(Pending item) {
    pendingBytes_ += item.bytes;
    pending_.push_back(std::move(item));
    while (pending_.size() > kPendingFiles * size_t(threads_) || pendingBytes_ > kPendingBytes)
      WriteFront();
  }

  void QueueFile(const fs::path& p, const fs::path& relative) {
    EntryShape e = Entry(p, relative, false);
    std::error_code ec;
    const uint64_t size = fs::file_size(p, ec);
    // Large files are streamed through the packer's own compressor when
    // their turn comes (the workers keep whole files in memory).
    if (ec || size > EntryBatch::kLargestFile) {
      Queue({e, p, {}, Pending::Streamed, 0});
      return;
    }
    Queue({e, p, batch_->Submit(p), Pending::Batched, 2 * size});
  }

  void WriteFront() {
    Pending item = std::move(pending_.front());
    pending_.pop_front();
    pendingBytes_ -= item.bytes;
    switch (item.kind) {
      case Pending::Folder:
        writer_.EntryHeader(item.e);
        summary_.folders++;
        return;
      case Pending::Streamed:
        AddEntry({item.path}, item.e);
        return;
      case Pending::Batched:
        break;
    }
    // The solid stream's thread is one of those asked for: it prepares
    // files itself rather than wait for the workers.
    while (solid_ && item.packed.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           batch_->HelpOne()) {
    }
    PackedFile file = item.packed.get();
    AddEntry({item.path, &file}, item.e);
  }

  void WritePacked(EntryShape e, const Bytes& packed) {
    const std::streampos headerPos = out_.tellp();
    e.method = static_cast<uint8_t>(kMethodStored + level_);
    e.unpackVersion = EntryVersion(kPackedVersion);
    const Bytes header = writer_.SealHeader(BuildEntryHeader(e));
    writer_.Raw(header);
    uint64_t written = packed.size();
    if (std::unique_ptr<DataSealer> sealer = Sealer()) {
      sealer->Write(packed.data(), packed.size());
      written = sealer->Finish();
    } else {
      writer_.Raw(packed);
    }
    RewriteHeader(e, headerPos, header.size(), written);
  }

  // The header of a packed entry again, now with its packed size.
  void RewriteHeader(EntryShape& e, std::streampos headerPos, size_t headerSize, uint64_t packed) {
    const std::streampos end = out_.tellp();
    e.packedSize = packed;
    const Bytes final = writer_.SealHeader(BuildEntryHeader(e));
    if (final.size() != headerSize) throw PackError("entry header changed its length");
    out_.seekp(headerPos);
    out_.write(reinterpret_cast<const char*>(final.data()), std::streamsize(final.size()));
    out_.seekp(end);
    if (!out_) throw PackError("write error");
    summary_.packed += packed;
  }

  // Reads the file in pieces, calling use(data, size) for each; returns the
  // bytes read. Throws when the file cannot be read.
  template <typename Use>
  uint64_t ReadPieces(const fs::path& p, uint64_t limit, Use use) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw PackError("cannot read " + Display(p));
    uint64_t done = 0;
    while (in && done < limit) {
      in.read(chunk_.get(), std::streamsize(std::min<uint64_t>(kChunk, limit - done)));
      const size_t got = size_t(in.gcount());
      if (got == 0) break;
      if (!use(reinterpret_cast<const uint8_t*>(chunk_.get()), got)) return done + got;
      done += got;
    }
    if (in.bad()) throw PackError("read error in " + Display(p));
    return done;
  }

  void AddFile(const fs::path& p, const fs::path& relative) {
    if (batch_) {
      QueueFile(p, relative);
      return;
    }
    AddEntry({p}, Entry(p, relative, false));
  }

  // Where an entry's data comes from: the file, or what a worker made of it
  // (the bytes read and their checksum; non-solid, the packed bytes; solid,
  // the shrink test and the method trial).
  struct EntrySource {
    const fs::path& path;
    const PackedFile* read = nullptr;
  };

  // ReadPieces over the source.
  template <typename Use>
  uint64_t ReadSource(const EntrySource& s, uint64_t limit, Use use) {
    if (!s.read) return ReadPieces(s.path, limit, use);
    const Bytes& data = s.read->data;
    const uint64_t end = std::min<uint64_t>(limit, data.size());
    uint64_t done = 0;
    while (done < end) {
      const size_t n = size_t(std::min<uint64_t>(kChunk, end - done));
      if (!use(data.data() + done, n)) return done + n;
      done += n;
    }
    return done;
  }

  void AddEntry(const EntrySource& src, EntryShape e) {
    // The header needs size and CRC first: one pass for them (unless a
    // worker has read the file), one for the data.
    uint64_t size = 0;
    uint32_t crc = kCrcInit;
    if (src.read) {
      size = src.read->data.size();
      crc = src.read->crc;
    } else {
      size = ReadPieces(src.path, UINT64_MAX, [&](const uint8_t* data, size_t n) {
        crc = Crc32Update(crc, data, n);
        return true;
      });
      crc = ~crc;
    }
    e.packedSize = e.unpackedSize = size;
    e.fileCrc = crc;
    // The header is written again once the packed size is known; its
    // length must not change meanwhile.
    e.sizes64 = size >= 0xFFFFFFFFu;
    if (solid_ && summary_.files > 0) e.flags |= EntryFlags::SolidLink;
    summary_.files++;
    summary_.bytes += size;
    if (src.read && src.read->compressed) {
      if (progress_) progress_->advance(static_cast<int64_t>(size));
      WritePacked(e, src.read->packed);
      return;
    }
    // A non-solid file that a worker did not compress is stored.
    if (compressor_ && size > 0 && (src.read ? src.read->shrinks : SampleShrinks(src.path)) &&
        AddCompressed(src, e)) {
      return;
    }
    AddStored(src, e);
  }

  // Whether the file's start (or the whole of a small file) shrinks at the
  // fastest level, on a compressor of its own: data that does not is
  // stored without ever reaching the main compressor, so its (solid) state
  // rarely needs taking back.
  bool SampleShrinks(const fs::path& p) {
    if (!sampler_) sampler_ = std::make_unique<LzCompressor>(kLzFastest);
    Bytes sample;
    ReadPieces(p, kShrinkSample, [&](const uint8_t* data, size_t n) {
      sample.insert(sample.end(), data, data + n);
      return true;
    });
    return zub::SampleShrinks(*sampler_, sample.data(), sample.size());
  }

  // Writes the entry compressed, unless that does not make it smaller;
  // then the output is back at the header (fewer bytes than the stored
  // entry were written, so storing it covers them all) and the
  // compressor's state is as before.
  bool AddCompressed(const EntrySource& src, EntryShape e) {
    const std::streampos headerPos = out_.tellp();
    e.method = static_cast<uint8_t>(kMethodStored + level_);
    e.unpackVersion = EntryVersion(kPackedVersion);
    const Bytes header = writer_.SealHeader(BuildEntryHeader(e));
    writer_.Raw(header);
    const uint64_t size = e.unpackedSize;
    uint64_t packed = 0;
    bool fits = true;
    std::unique_ptr<DataSealer> sealer = Sealer();
    auto drain = [&]() {
      Bytes& ready = compressor_->Output();
      packed += ready.size();
      // Encrypted data grows to whole blocks: it must stay below the stored size.
      if (!PackedFits(packed, size, sealer != nullptr)) fits = false;
      if (fits) {
        if (sealer)
          sealer->Write(ready.data(), ready.size());
        else
          writer_.Raw(ready);
      }
      ready.clear();
      return fits;
    };
    const bool continued = solid_ && started_;
    Bytes sample;
    ReadSource(src, kMethodSample, [&](const uint8_t* data, size_t n) {
      sample.insert(sample.end(), data, data + n);
      return true;
    });
    // A small entry of its own is coded by the method trial itself.
    const bool whole =
        !solid_ && sample.size() == size && compressor_->CodeWhole(sample.data(), sample.size());
    uint64_t read = sample.size();
    if (whole) {
      if (progress_) progress_->advance(static_cast<int64_t>(size));
      drain();
    } else {
      if (src.read && src.read->trial) {
        compressor_->Choose(*src.read->trial, sample.size(), continued);
      } else {
        compressor_->Choose(sample.data(), sample.size(), continued);
      }
      compressor_->BeginEntry(continued);
      read = ReadSource(src, size, [&](const uint8_t* data, size_t n) {
        compressor_->Feed(data, n);
        if (progress_) progress_->advance(static_cast<int64_t>(n));
        return drain();
      });
    }
    if (fits && read != size) throw PackError(Display(src.path) + " changed while it was packed");
    if (fits && !whole) {
      compressor_->EndEntry();
      drain();
    }
    if (fits && !compressor_->ok()) fits = false;
    if (fits && sealer) packed = sealer->Finish();
    if (!fits) {
      compressor_->DropEntry();
      out_.seekp(headerPos);
      // The stored entry counts the file's bytes again.
      if (progress_) progress_->advance(-static_cast<int64_t>(read));
      return false;
    }
    started_ = true;
    RewriteHeader(e, headerPos, header.size(), packed);
    return true;
  }

  void AddStored(const EntrySource& src, EntryShape e) {
    e.method = kMethodStored;
    e.unpackVersion = EntryVersion(kStoredVersion);
    std::unique_ptr<DataSealer> sealer = Sealer();
    e.packedSize = sealer ? SealedSize(e.unpackedSize) : e.unpackedSize;
    writer_.EntryHeader(e);
    const uint64_t copied = ReadSource(src, e.unpackedSize, [&](const uint8_t* data, size_t n) {
      if (sealer)
        sealer->Write(data, n);
      else
        writer_.Raw(std::span<const uint8_t>(data, n));
      if (progress_) progress_->advance(static_cast<int64_t>(n));
      return true;
    });
    if (copied != e.unpackedSize) {
      throw PackError(Display(src.path) + " changed while it was packed");
    }
    summary_.packed += sealer ? sealer->Finish() : copied;
  }

  // Encrypted entries carry the encryption version as their unpack version.
  uint8_t EntryVersion(uint8_t plain) const { return password_.empty() ? plain : cryptVersion_; }

  std::unique_ptr<DataSealer> Sealer() {
    if (password_.empty()) return nullptr;
    return std::make_unique<DataSealer>(
        password_, &dataSalt_, cryptVersion_,
        [this](const uint8_t* data, size_t n) { writer_.Raw(std::span<const uint8_t>(data, n)); });
  }

  std::ostream& out_;
  ArchiveWriter& writer_;
  CreateSummary& summary_;
  int level_;
  bool solid_;
  std::string password_;
  uint8_t cryptVersion_;
  Salt dataSalt_{};
  std::optional<int64_t> sourceDateEpoch_;
  CreateProgress* progress_;
  bool started_ = false;  // a compressed entry has been written (solid continuation)
  std::unique_ptr<EntryCompressor> compressor_;
  std::unique_ptr<LzCompressor> sampler_;            // the fastest level, for samples
  std::unique_ptr<char[]> chunk_{new char[kChunk]};  // read buffer, not cleared
  int threads_ = 1;
  std::deque<Pending> pending_;
  uint64_t pendingBytes_ = 0;
  std::unique_ptr<EntryBatch> batch_;  // non-solid, compressed, more than one thread
};

// The comment block, compressed when that makes it smaller.
void WriteComment(ArchiveWriter& writer, const Bytes& text, bool wide, int level,
                  const SourceTime& time) {
  EntryShape e = StoredFile("CMT", std::span<const uint8_t>(text));
  // The header's DOS time only: a service block carries no extended time.
  SetTime(time, e);
  e.mtime.reset();
  e.type = BlockType::Service;
  e.attributes = wide ? 0x01 : 0;  // 0x01: the text is UTF-16
  if (level > 0 && !text.empty()) {
    const Bytes packed = LzCompress(text.data(), text.size(), level);
    if (packed.size() < text.size()) {
      e.method = static_cast<uint8_t>(kMethodStored + level);
      e.unpackVersion = kPackedVersion;
      writer.Entry(e, packed);
      return;
    }
  }
  writer.Entry(e, text);
}

Bytes ReadWhole(const fs::path& p, const char* what) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw PackError(std::string("cannot read the ") + what + " " + Display(p));
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TwoDigits(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", v % 100);
  return text;
}

std::string FormatAttributes(const FileEntry& e) {
  if (e.hostSystem == kHostUnix) {
    uint32_t mode = e.attributes;
    std::string text = (mode & 0170000) == 0040000 ? "d" : (mode & 0170000) == 0120000 ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; i++) text += (mode & (0400 >> i)) ? letters[i] : '-';
    return text;
  }
  if (e.hostSystem <= kHostWindows) {
    std::string text;
    text += (e.attributes & kEntryAttrFolder) ? 'D' : '.';
    text += (e.attributes & 0x01) ? 'R' : '.';
    text += (e.attributes & 0x02) ? 'H' : '.';
    text += (e.attributes & 0x04) ? 'S' : '.';
    text += (e.attributes & kEntryAttrArchive) ? 'A' : '.';
    return text;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08X", e.attributes);
  return text;
}

std::string Utf8Name(const FileEntry& e) {
  if (e.wideName[0]) {
    std::u16string wide(e.wideName);
    Bytes utf8 = EncodeUtf8(wide);
    return std::string(utf8.begin(), utf8.end());
  }
  char ansi[kNameCapacity * 4];
  OemToAnsiText(e.name, ansi, sizeof ansi);
#ifdef _WIN32
  // The ANSI code page is not UTF-8 there: go through UTF-16.
  char16_t wide[kNameCapacity * 4];
  if (AnsiToWide(ansi, wide, kNameCapacity * 4)) {
    Bytes utf8 = EncodeUtf8(std::u16string(wide));
    return std::string(utf8.begin(), utf8.end());
  }
#endif
  return ansi;
}

}  // namespace

void ArchiveName(const fs::path& relative, std::string& name, std::u16string& wideName) {
  std::u16string wide = relative.generic_u16string();
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  if (wide.size() >= size_t(kNameCapacity)) throw PackError("name too long: " + Display(relative));
  bool ascii = std::all_of(wide.begin(), wide.end(), [](char16_t u) { return u < 0x80; });
  if (ascii) {
    name.assign(wide.begin(), wide.end());
    wideName.clear();
    return;
  }
  wideName = wide;
  // The OEM rendering (through the ANSI code page, as the reader derives it).
  char ansi[kNameCapacity * 4];
  char oem[kNameCapacity];
  if (!WideToAnsi(wide.c_str(), ansi, sizeof ansi))
    throw PackError("bad name: " + Display(relative));
  AnsiToOemText(ansi, oem, sizeof oem);
  name = oem;
}

CreateSummary CreateArchive(const CreateOptions& options) {
  if (options.inputs.empty()) throw PackError("no input files or folders given");
  if (options.encryptHeaders && options.password.empty())
    throw PackError("encrypted headers need a password");
  if (options.cryptVersion != kNewerCryptVersion && options.cryptVersion != kOlderCryptVersion)
    throw PackError("the encryption version must be 29 or 36");
  if (options.password.size() >= size_t(kPasswordCapacity))
    throw PackError("the password is longer than 127 bytes");
  if (options.level < 0 || options.level > kLzBest)
    throw PackError("the level must be 0 (store) to 5 (best)");
  if (options.method.ppmdOrder != 0 &&
      (options.method.ppmdOrder < kPpmMinOrder || options.method.ppmdOrder > kPpmMaxOrder))
    throw PackError("the PPMd order must be 2 to 64");
  if (options.method.ppmdMemoryMiB != 0 &&
      (options.method.ppmdMemoryMiB < 1 || options.method.ppmdMemoryMiB > kPpmMaxMemoryMiB))
    throw PackError("the PPMd memory must be 1 to 256 MiB");
  // Everything that could stop the run is known before the output is made.
  uint32_t warnings = 0;
  const auto warn = [&](const std::string& text) {
    warnings++;
    if (options.warn) options.warn(text);
  };
  SourceWalkOptions walk;
  walk.links = options.links;
  walk.strictNames = options.strict;
  walk.warn = warn;
  const std::vector<SourceItem> items = WalkSources(options.inputs, walk);
  Bytes comment, module, lang;
  // The comment's time: the given one, else the comment file's own.
  SourceTime commentTime;
  if (options.commentFile) {
    comment = ReadWhole(*options.commentFile, "comment file");
    std::string why;
    if (options.sourceDateEpoch) {
      commentTime.seconds = *options.sourceDateEpoch;
    } else if (!ReadSourceTime(*options.commentFile, &commentTime, &why)) {
      throw PackError("cannot read the time of " + Display(*options.commentFile));
    }
    const PackedNames packed(items);
    for (const ScriptNotice& notice : CheckScript(comment, &packed)) {
      warn(ShownPath(*options.commentFile) + ":" + std::to_string(notice.line) + ": " +
           notice.text);
    }
  }
  if (options.strict && warnings > 0) {
    throw PackError(std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                    " with --strict: nothing written");
  }
  if (options.module) {
    module = ReadWhole(*options.module, "installer module");
    if (module.empty())
      throw PackError("the installer module is empty: " + Display(*options.module));
  }
  if (options.langFile) {
    if (module.empty()) throw PackError("a translation block needs an installer module");
    lang = ReadWhole(*options.langFile, "translation file");
    CheckTranslationBlock(lang, module.size());
  }

  CreateSummary summary;
  // A set of volumes is cut from the whole archive written aside first.
  const bool split = options.volumeSize != 0;
  const fs::path whole = split ? fs::path(options.output).concat(".whole.tmp") : options.output;
  std::ofstream out(whole, std::ios::binary | std::ios::trunc);
  if (!out) throw PackError("cannot create " + Display(whole));
  try {
    ArchiveWriter writer(out);
    // The module and its translation block start the installer (in a set of
    // volumes, the first volume).
    Bytes head = module;
    head.insert(head.end(), lang.begin(), lang.end());
    if (!head.empty() && !split) writer.Raw(head);
    writer.Marker();
    MainShape main;
    if (options.solid) main.flags |= MainFlags::SolidArchive;
    if (options.encryptHeaders) {
      main.flags |= MainFlags::EncryptedHeaders;
      main.cipherVersion = options.cryptVersion;
    }
    writer.MainBlock(main);
    if (options.encryptHeaders) {
      // One salt for every header: the reader derives their key once.
      writer.EncryptHeaders(PasswordHeaderEncryptor(options.password, options.cryptVersion));
      writer.SetHeaderSalt(RandomSalt());
    }
    if (options.commentFile) {
      // A comment file with a UTF-16 byte-order mark is stored as UTF-16 text.
      if (comment.size() >= 2 && comment[0] == 0xFF && comment[1] == 0xFE) {
        Bytes text;
        for (size_t i = 2; i + 1 < comment.size(); i += 2) {
          text.push_back(comment[i]);
          text.push_back(comment[i + 1]);
        }
        WriteComment(writer, text, true, options.level, commentTime);
      } else {
        WriteComment(writer, comment, false, options.level, commentTime);
      }
    }
    Packer packer(out, writer, summary, options);
    if (options.progress) {
      uint64_t total = 0;
      for (const SourceItem& item : items) total += item.size;
      options.progress->begin(total);
    }
    for (const SourceItem& item : items) packer.Add(item);
    packer.Finish();
    if (options.progress) options.progress->end();
    writer.End();
    out.close();
    if (!out) throw PackError("write error in " + Display(whole));
    if (split) {
      summary.volumes = SplitIntoVolumes(
          whole, options.output, options.volumeSize,
          options.numberedVolumes ? VolumeNaming::Numbered : VolumeNaming::Extension, head,
          options.encryptHeaders ? options.password : std::string());
      fs::remove(whole);
    }
  } catch (...) {
    out.close();
    std::error_code ec;
    fs::remove(whole, ec);
    throw;
  }
  if (options.module) {
    const fs::path installer = split ? summary.volumes.front() : options.output;
    std::error_code ec;
    fs::permissions(installer,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) throw PackError("cannot make " + Display(installer) + " executable: " + ec.message());
  }
  return summary;
}

fs::path DefaultModulePath(const char* argv0) {
  fs::path self = RunningProgramPath();
  if (self.empty() && argv0) self = fs::absolute(argv0);
  return self.parent_path() / kModuleFileName;
}

Listing ListArchive(const fs::path& archive, const std::string& password) {
  if (!fs::exists(archive)) throw PackError("archive not found: " + Display(archive));
  std::string name = archive.string();
  Listing listing;
  ResetExitCode();
  // Encrypted headers ask for the password: the one given, else on the terminal.
  PackFrontEndOptions frontEndOptions = StandardPackFrontEndOptions(false, ReplacePolicy::KeepAll);
  frontEndOptions.password = password;
  PackFrontEnd frontEnd(frontEndOptions);
  struct FrontEndScope {
    explicit FrontEndScope(PackFrontEnd& f) { SetFrontEnd(&f); }
    ~FrontEndScope() {
      SetFrontEnd(nullptr);
      WipeKeyCache();
    }
  } scope(frontEnd);
  ArchiveReader reader;
  if (!reader.Open(name.c_str())) throw PackError("not an archive: " + Display(archive));
  listing.markerOffset = reader.markerOffset();
  listing.hasComment = reader.hasComment();
  listing.solid = reader.solid();
  while (reader.ReadBlock() != 0) {
    if (reader.currentBlockType() == BlockType::End) {
      // The set goes on in the next volume, whose first block is read again.
      if ((reader.endFlags() & EndFlags::MoreVolumes) == 0) break;
      if (!NextVolume(reader, nullptr, 'L')) {
        listing.damaged = true;
        break;
      }
      reader.Seek(static_cast<int64_t>(reader.blockStart()), SeekOrigin::Begin);
      continue;
    }
    if (reader.currentBlockType() == BlockType::File &&
        (reader.fileEntry().flags & EntryFlags::FromPreviousVolume) != 0) {
      // A continuation adds its data to the entry listed from the volume before.
      if (!listing.entries.empty()) {
        listing.entries.back().packed += reader.fileEntry().packedSize;
        listing.entries.back().crc = reader.fileEntry().fileCrc;
      }
    } else if (reader.currentBlockType() == BlockType::File) {
      const FileEntry& e = reader.fileEntry();
      ListedEntry item;
      item.name = Utf8Name(e);
      item.folder = IsFolder(e);
      item.size = e.unpackedSize;
      item.packed = e.packedSize;
      const TimeFields& t = e.mtime;
      item.time = std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
                  TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
      item.attributes = FormatAttributes(e);
      item.hostSystem = e.hostSystem;
      item.crc = e.fileCrc;
      listing.entries.push_back(item);
    }
    reader.SeekToNextBlock();
  }
  listing.damaged = reader.brokenHeader() || RecordedExitCode() != 0;
  return listing;
}

void PrintListing(const Listing& listing, std::ostream& out) {
  if (listing.markerOffset) out << "Installer: archive at offset " << listing.markerOffset << "\n";
  if (listing.hasComment) out << "Comment: present\n";
  if (listing.solid) out << "Solid archive\n";
  out << std::setw(12) << "Size" << std::setw(12) << "Packed"
      << "  " << std::left << std::setw(19) << "Modified"
      << "  " << std::setw(10) << "Attributes" << std::right << "  Name\n";
  uint64_t size = 0, packed = 0;
  for (const ListedEntry& e : listing.entries) {
    out << std::setw(12) << e.size << std::setw(12) << e.packed << "  " << e.time << "  "
        << std::left << std::setw(10) << e.attributes << std::right << "  "
        << ShownLine(e.name, ShownCharset::Utf8) << (e.folder ? "\\" : "") << "\n";
    size += e.size;
    packed += e.packed;
  }
  out << std::setw(12) << size << std::setw(12) << packed << "  " << listing.entries.size()
      << " entries\n";
  if (listing.damaged) out << "The archive is damaged: the listing may be incomplete\n";
}

}  // namespace zub
