// A test that packs files written into a temporary folder, with the exit
// code the packer records reset around it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/messages.h"
#include "support/test_front_end.h"

namespace zub::test {

class PackFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetExitCode(); }
  void TearDown() override { ResetExitCode(); }

  std::filesystem::path Path(const std::string& rel) {
    return std::filesystem::path(temp.Native(rel));
  }
  void Write(const std::string& rel, const std::string& data) {
    std::filesystem::create_directories(Path(rel).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << data;
  }
  TempFolder temp;
};

}  // namespace zub::test
