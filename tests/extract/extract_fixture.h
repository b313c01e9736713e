// Shared by the extraction tests: an archive written by our own writer into
// a temporary folder, extracted by the driver into its "out" folder (made the
// current folder, as the front end does), with the recording front end.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/messages.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "support/test_front_end.h"

// Fixtures name only the fields that matter; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zub::test {

namespace fs = std::filesystem;

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Marker and main block.
inline ArchiveWriter NewArchive(const MainShape& main = {}) {
  ArchiveWriter w;
  w.Marker();
  w.MainBlock(main);
  return w;
}

// A stored file entry with its data.
inline void AddFile(ArchiveWriter& w, EntryShape shape, std::string_view content) {
  w.Entry(std::move(shape), AsBytes(content));
}

// The time_t of a local date and time, as the system converts it.
inline time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class ExtractTest : public ::testing::Test {
 protected:
  ExtractTest() {
    ResetExitCode();
    fs::create_directory(temp.Native("out"));
    saved_ = fs::current_path();
    fs::current_path(temp.Native("out"));
  }
  ~ExtractTest() override { fs::current_path(saved_); }

  // Writes the archive as `file` in the temp folder and runs the driver on it.
  void Extract(const Bytes& archive, const std::string& file = "setup.exe") {
    temp.WriteFile(file, std::string(archive.begin(), archive.end()));
    ExtractionRequest request;
    request.masks.AddString("*");
    request.archiveNames.AddString(temp.Name(file).c_str());
    request.restoreSecurity = true;
    RunExtraction(request);
  }

  // Paths below the output folder ("/"-separated).
  std::string Out(const std::string& rel) const { return temp.Native("out/" + rel); }
  bool Exists(const std::string& rel) const { return temp.Exists("out/" + rel); }
  std::string Read(const std::string& rel) const { return temp.ReadFile("out/" + rel); }
  void Write(const std::string& rel, const std::string& data) const {
    temp.WriteFile("out/" + rel, data);
  }
#ifndef _WIN32
  struct stat Stat(const std::string& rel) const {
    struct stat info {};
    EXPECT_EQ(lstat(Out(rel).c_str(), &info), 0) << rel;
    return info;
  }
#endif
  // Empties the output folder, which stays the current folder.
  void ClearOut() const {
    for (const auto& item : fs::directory_iterator(temp.Native("out"))) fs::remove_all(item.path());
  }
  // Everything below the output folder, sorted, folders with a trailing "/".
  std::vector<std::string> Tree() const {
    std::vector<std::string> all;
    const fs::path root = temp.Native("out");
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      std::string rel = fs::relative(item.path(), root).generic_string();
      if (item.is_directory() && !item.is_symlink()) rel += "/";
      all.push_back(rel);
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  TempFolder temp;
  RecordingFrontEnd frontEnd;

 private:
  fs::path saved_;
};

}  // namespace zub::test
