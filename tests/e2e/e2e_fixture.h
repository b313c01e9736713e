// The fixture of the end-to-end runs: an installer file made of the built
// module and an archive written with our own writer, started in an empty
// destination folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/module_runner.h"
#include "pack/archive_writer.h"
#include "platform/os_api.h"
#include "support/test_front_end.h"

namespace zub::test {

namespace fs = std::filesystem;

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Sets an environment variable for the programs the test starts, and puts
// back the old value at the end of the scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    char old[4096];
    hadOld_ = OsGetEnv(name, old, sizeof old);
    if (hadOld_) old_ = old;
    OsSetEnv(name, value.c_str());
  }
  ~EnvOverride() { OsSetEnv(name_, hadOld_ ? old_.c_str() : nullptr); }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

class InstallerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the module is started through POSIX process calls";
#else
    std::error_code error;
    const uint64_t size = fs::file_size(ModulePath(), error);
    ASSERT_FALSE(error) << "no module at " << ModulePath();
    if (size + 7 > kArchiveSearchLimit) {
      GTEST_SKIP() << "this build's module (" << size << " bytes) is too large for the archive "
                   << "search window; the end-to-end runs need a release-size module";
    }
    fs::create_directory(Dest());
#endif
  }

  std::string Dest(const std::string& rel = "") const {
    return rel.empty() ? temp_.Native("dest") : temp_.Native("dest/" + rel);
  }

  // An installer whose archive holds what `body` writes.
  void Build(const std::function<void(ArchiveWriter&)>& body) {
    ArchiveWriter writer;
    writer.Marker();
    writer.MainBlock();
    body(writer);
    writer.End();
    WriteInstaller(temp_.Native("setup"), writer.bytes());
  }

  ModuleRun Run(const std::vector<std::string>& args, const std::string& input = "",
                const std::function<void(const std::string&, int)>& onOutput = {}) {
    ModuleRun run = RunModule(temp_.Native("setup"), args, Dest(), input, onOutput);
    EXPECT_FALSE(run.timedOut);
    return run;
  }

  // The destination's tree: relative name -> content, "<folder>" for folders.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(Dest())) {
      const std::string name = fs::relative(entry.path(), Dest()).generic_string();
      tree[name] = entry.is_directory() ? "<folder>" : ReadWholeFile(entry.path().string());
    }
    return tree;
  }

  TempFolder temp_;
};

}  // namespace zub::test
