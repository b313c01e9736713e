/*
 * Builds a summary of an archive or installer and prints it as text. ReadArchiveInfo opens the
 * file with an ArchiveReader while a PackFrontEnd built for the call is installed. It walks every
 * block across volumes and tallies entries, sizes, methods and levels into an ArchiveInfo, which
 * PrintArchiveInfo then formats. The comment is parsed as script lines to report its size, its
 * first line and the distinct commands it uses. Problems found during the walk set `damaged`
 * instead of throwing: a failed volume switch, a broken header or a nonzero recorded exit code.
 */
#include "pack/archive_info.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "common/message_catalog.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "frontend/script_executor.h"
#include "pack/pack_front_end.h"
#include "pack/packer.h"

namespace zub {
namespace fs = std::filesystem;
namespace {

// Unix file types in the mode an entry of the Unix host carries.
constexpr uint32_t kUnixTypeMask = 0170000;
// After masking with kUnixTypeMask, a Unix mode equal to this counts the entry under `links`
// instead of `files`.
constexpr uint32_t kUnixLink = 0120000;

// Installs the front end for the length of ReadArchiveInfo. On destruction it removes the front
// end and calls WipeKeyCache, and this also runs when a PackError leaves the function.
struct FrontEndScope {
  explicit FrontEndScope(PackFrontEnd& f) { SetFrontEnd(&f); }
  ~FrontEndScope() {
    SetFrontEnd(nullptr);
    WipeKeyCache();
  }
};

// What the start of an entry's data shows: a block of PPMd or of LZ codes
// (the first bit of the data), when the data starts a block of its own.
std::string MethodOf(ArchiveReader& reader, const FileEntry& e) {
  // The checks run in this order: stored first, then encrypted (the first byte would be
  // ciphertext), then solid continuation (the first byte lies in the middle of a stream).
  if (e.method == kMethodStored) return "stored";
  if ((e.flags & EntryFlags::Encrypted) != 0) return "encrypted";
  if ((e.flags & EntryFlags::SolidLink) != 0) return "solid continuation";
  // An entry with no packed bytes has nothing to read, so it is reported as LZ without a seek.
  if (e.packedSize == 0) return "LZ";
  // The walk in ReadArchiveInfo goes on from the current position, so the probe restores it
  // whether the seek and read succeed or not.
  const int64_t back = reader.Tell();
  uint8_t first = 0;
  // The entry's data is taken to end at nextBlock(), so its first byte is packedSize bytes before
  // that. For example, nextBlock 5000 and packedSize 1200 read the byte at offset 3800.
  const bool read =
      reader.Seek(static_cast<int64_t>(reader.nextBlock() - e.packedSize), SeekOrigin::Begin) &&
      reader.Read(&first, 1) == 1;
  reader.Seek(back, SeekOrigin::Begin);
  if (!read) return "unknown";
  return (first & 0x80) != 0 ? "PPMd" : "LZ";
}

// If the comment cannot be read, the comment counters stay at zero and hasComment keeps the value
// the caller set.
void ReadCommentSummary(ArchiveReader& reader, ArchiveInfo& info) {
  ByteArray text;
  if (!ReadComment(reader, text)) return;
  info.commentBytes = text.count();
  const std::string script(reinterpret_cast<const char*>(text.data()), text.count());
  ScriptCursor cursor{script.data(), script.data() + script.size()};
  std::unique_ptr<ScriptLine> line(new ScriptLine);
  while (ReadScriptLine(cursor, *line)) {
    // Every line is counted, but the post-increment lets only the first line seed
    // commentFirstLine. A first line with keyword "Path" and value "C:\App" gives "Path=C:\App".
    if (info.commentLines++ == 0) info.commentFirstLine = line->keyword;
    if (info.commentLines == 1 && line->hasValue) {
      info.commentFirstLine += '=';
      info.commentFirstLine += line->value;
    }
    // Lines whose keyword is no known command are still counted but add nothing to `commands`.
    const ScriptCommand command = FindScriptCommand(line->keyword);
    if (command == ScriptCommand::None) continue;
    const std::string name = ScriptKeyword(command);
    // Names come from ScriptKeyword, and the linear search keeps first-seen order without repeats.
    // For example, Path, Silent, Path yields Path, Silent.
    if (std::find(info.commands.begin(), info.commands.end(), name) == info.commands.end())
      info.commands.push_back(name);
  }
}

// The percentage is truncated: 299 of 1000 gives " (29%)". A zero whole prints nothing rather than
// dividing by zero.
std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "";
  std::string text = " (";
  text += std::to_string(part * 100 / whole);
  text += "%)";
  return text;
}

}  // namespace

ArchiveInfo ReadArchiveInfo(const fs::path& archive, const std::string& password) {
  std::error_code ec;
  // The error_code overloads keep these filesystem calls from throwing, so a missing path gets its
  // own PackError message.
  if (!fs::is_regular_file(archive, ec)) throw PackError("archive not found: " + archive.string());
  const std::string name = archive.string();
  ArchiveInfo info;
  info.fileSize = fs::file_size(archive, ec);
  // Clears the recorded exit code so that only errors raised during this read mark the archive
  // damaged at the end.
  ResetExitCode();
  PackFrontEndOptions frontEndOptions = StandardPackFrontEndOptions(false, ReplacePolicy::KeepAll);
  frontEndOptions.password = password;
  PackFrontEnd frontEnd(frontEndOptions);
  FrontEndScope scope(frontEnd);
  ArchiveReader reader;
  if (!reader.Open(name.c_str())) throw PackError("not a Zub archive or installer: " + name);
  info.archiveOffset = reader.markerOffset();
  // A marker past offset 0 means something precedes the archive, and that prefix is split into
  // module and translation block.
  if (info.archiveOffset > 0) {
    const int64_t block = FindTranslationBlock(name.c_str());
    // A translation block found before the archive ends the module there. Otherwise the whole
    // prefix is module and translationSize is 0. For example, offset 90000 with a block at 80000
    // gives module 80000 and translation 10000.
    info.moduleSize =
        block > 0 && uint64_t(block) < info.archiveOffset ? uint64_t(block) : info.archiveOffset;
    info.translationSize = info.archiveOffset - info.moduleSize;
  }
  info.solid = reader.solid();
  info.encryptedHeaders = reader.encryptedHeaders();
  info.hasComment = reader.hasComment();
  if (info.hasComment) ReadCommentSummary(reader, info);
  // The loop ends when ReadBlock returns 0, or at an end block that announces no more volumes.
  while (reader.ReadBlock() != 0) {
    if (reader.currentBlockType() == BlockType::End) {
      if ((reader.endFlags() & EndFlags::MoreVolumes) == 0) break;
      // If the next volume cannot be opened, the walk stops and the archive is marked damaged.
      if (!NextVolume(reader, nullptr, 'L')) {
        info.damaged = true;
        break;
      }
      info.volumes++;
      // Repositions at blockStart() before the next ReadBlock. The `continue` skips
      // SeekToNextBlock for this pass.
      reader.Seek(static_cast<int64_t>(reader.blockStart()), SeekOrigin::Begin);
      continue;
    }
    if (reader.currentBlockType() == BlockType::File) {
      const FileEntry& e = reader.fileEntry();
      // `packed` adds every part of an entry, including parts continued from a previous volume.
      // Entry counts and unpacked sizes skip those continued parts, so a split file is counted
      // once.
      info.packed += e.packedSize;
      if ((e.flags & EntryFlags::FromPreviousVolume) == 0) {
        if ((e.flags & EntryFlags::Encrypted) != 0) info.encryptedEntries++;
        if (IsFolder(e)) {
          info.folders++;
        } else {
          if (e.hostSystem == kHostUnix && (e.attributes & kUnixTypeMask) == kUnixLink)
            info.links++;
          else
            info.files++;
          info.size += e.unpackedSize;
          info.methods[MethodOf(reader, e)]++;
          // Only compressed methods are tallied, keyed by their distance above the stored method.
          if (e.method > kMethodStored) info.levels[e.method - kMethodStored]++;
        }
      }
    }
    reader.SeekToNextBlock();
  }
  // Damage can come from the walk itself, from the reader's header checks, or from errors reported
  // through the front end.
  info.damaged = info.damaged || reader.brokenHeader() || RecordedExitCode() != 0;
  return info;
}

void PrintArchiveInfo(const ArchiveInfo& info, std::ostream& out) {
  // A moduleSize of zero means nothing precedes the archive.
  if (info.moduleSize > 0) {
    out << "Installer module: " << info.moduleSize << " bytes\n";
    if (info.translationSize > 0)
      out << "Translation block: " << info.translationSize << " bytes\n";
  } else {
    out << "Installer module: none (plain archive)\n";
  }
  out << "Archive offset: " << info.archiveOffset << "\n";
  out << "File size: " << info.fileSize << " bytes\n";
  out << "Volumes: " << info.volumes << "\n";
  out << "Solid: " << (info.solid ? "yes" : "no") << "\n";
  out << "Encrypted: ";
  // Encrypted headers are reported first because they imply the data is encrypted too, so the
  // per-entry count is not shown then.
  if (info.encryptedHeaders) {
    out << "headers and data\n";
  } else if (info.encryptedEntries > 0) {
    out << "data of " << info.encryptedEntries << " entries\n";
  } else {
    out << "no\n";
  }
  out << "Entries: " << info.files << " files, " << info.folders << " folders";
  if (info.links > 0) out << ", " << info.links << " links";
  out << "\n";
  out << "Size: " << info.size << " bytes, packed " << info.packed << " bytes"
      << Percent(info.packed, info.size) << "\n";
  out << "Methods:";
  if (info.methods.empty()) out << " none";
  bool first = true;
  // std::map iterates in key order, so methods are listed alphabetically and levels in ascending
  // order.
  for (const auto& [method, count] : info.methods) {
    out << (first ? " " : ", ") << method << " " << count;
    first = false;
  }
  out << "\n";
  if (!info.levels.empty()) {
    out << "Levels:";
    first = true;
    for (const auto& [level, count] : info.levels) {
      out << (first ? " " : ", ") << "-m" << level << " " << count;
      first = false;
    }
    out << "\n";
  }
  if (!info.hasComment) {
    out << "Comment: none\n";
  } else {
    out << "Comment: " << info.commentBytes << " bytes, " << info.commentLines << " lines\n";
    // ShownLine formats the stored first line, which may contain control characters.
    out << "  first line: " << ShownLine(info.commentFirstLine, ShownCharset::Ansi) << "\n";
    out << "  commands:";
    if (info.commands.empty()) out << " none";
    first = true;
    for (const std::string& command : info.commands) {
      out << (first ? " " : ", ") << command;
      first = false;
    }
    out << "\n";
  }
  if (info.damaged) out << "The archive is damaged: what is shown may be incomplete\n";
}

}  // namespace zub
