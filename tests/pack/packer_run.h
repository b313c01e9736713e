// Runs of the built zubpack for the packer's command-line tests, and the
// small tree they pack.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/test_front_end.h"

namespace zub {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string Quote(const std::string& text) {
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  return "'" + text + "'";
#endif
}

struct PackerRun {
  int exitCode = -1;
  std::string out, err;
};

// Starts the built packer in `folder` with no terminal on any stream.
inline PackerRun Packer(const std::vector<std::string>& args, const fs::path& folder) {
#ifdef _WIN32
  const std::string program = std::string(ZUB_BUILD_DIR) + "/zubpack.exe";
  const std::string nullInput = "NUL";
#else
  const std::string program = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const std::string nullInput = "/dev/null";
#endif
  // Unique names, so that parallel runs of the tests do not meet.
  const std::string tag = std::to_string(std::random_device{}());
  const fs::path outFile = fs::temp_directory_path() / ("zub_pack_cli_out_" + tag + ".txt");
  const fs::path errFile = fs::temp_directory_path() / ("zub_pack_cli_err_" + tag + ".txt");
#ifdef _WIN32
  // The folder may be on another drive than the current one.
  std::string command = "cd /d " + Quote(folder.string()) + " && " + Quote(program);
#else
  std::string command = "cd " + Quote(folder.string()) + " && " + Quote(program);
#endif
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " <" + nullInput + " >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string());
  const int status = std::system(command.c_str());
  PackerRun run;
#ifdef _WIN32
  run.exitCode = status;
#else
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
#endif
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
#ifdef _WIN32
  // The packer's text streams end lines with CR LF there; the checks speak of lines.
  for (std::string* text : {&run.out, &run.err})
    for (size_t p = text->find("\r\n"); p != std::string::npos; p = text->find("\r\n", p))
      text->erase(p, 1);
#endif
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

// Every file (contents) and folder ("<folder>") below root, by relative path.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(item.path(), root).generic_string();
    tree[rel] = item.is_directory() ? "<folder>" : ReadAll(item.path());
  }
  return tree;
}

inline std::string Noise(size_t size, uint32_t seed) {
  std::string noise;
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>(seed >> 24);
  }
  return noise;
}

class PackCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Native();
    source_ = root_ / "source";
    std::string numbers;
    for (int i = 0; i < 40000; i++) numbers += std::to_string(i * 13) + "\n";
    WriteAll(source_ / "app" / "readme.txt", "read me");
    WriteAll(source_ / "app" / "empty.txt", "");
    WriteAll(source_ / "app" / "data" / "numbers.txt", numbers);
    WriteAll(source_ / "app" / "data" / "noise.bin", Noise(150000, 7));
    stamp_ = fs::last_write_time(source_ / "app" / "readme.txt") - std::chrono::hours(24 * 500);
    fs::last_write_time(source_ / "app" / "readme.txt", stamp_);
  }

  // Packs source/app into `name` below the temp folder (extra options first).
  fs::path Pack(const std::string& name, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((root_ / name).string());
    args.push_back((source_ / "app").string());
    const PackerRun run = Packer(args, root_);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return root_ / name;
  }

  // A fresh empty folder below the temp folder.
  fs::path Folder(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }

  test::TempFolder temp_;
  fs::path root_, source_;
  fs::file_time_type stamp_;
};

}  // namespace zub
