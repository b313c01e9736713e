// Faults of the second volume of a set, injected through the platform's file
// calls while the whole installer runs silently: read errors and reads that
// end early at its bytes, the volume shrinking to every length or vanishing
// (with the first one) when it is opened. Each run goes into a destination,
// some in temp mode as well; afterwards every file is complete and right or
// absent, the exit code is the one the fault calls for, and the temp folder
// is gone.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/messages.h"
#include "frontend/installer.h"
#include "pack/archive_writer.h"
#include "platform/os_api.h"
#include "platform/os_faults.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// A user who answers nothing: the run installs at once (silent switch), a
// missing volume is given up, Close is pressed whenever the window waits.
class SilentView final : public StartView {
 public:
  void runStartWindow(Installer& run) override {
    installer_ = &run;
    run.prepareStartWindow();
    while (!ended_) {
      if (!pumpOneMessage()) Press();
    }
  }
  void endWindow(int) override { ended_ = true; }
  void showWindow() override {}
  void postDefaultButton() override { posted_ = true; }
  bool pumpOneMessage() override {
    if (!posted_) return false;
    posted_ = false;
    installer_->installPressed();
    return true;
  }
  void waitForMessage() override { Press(); }
  // The destination box keeps what the run puts into it.
  void getControlText(int id, char* out, int capacity) override {
    std::snprintf(out, size_t(capacity), "%s", texts_[id].c_str());
  }
  void setControlText(int id, const char* text) override { texts_[id] = text; }
  void enableControl(int, bool) override {}
  void showText(const char*) override {}
  void startLog() override {}
  void clearTextPane() override {}
  void focusTextPane() override {}
  void appendLog(const char*, bool) override {}
  void setProgress(int) override {}
  void messageBox(const char*, const char*) override {}
  bool showLicense(const char*) override { return true; }
  bool askPassword(const char*, char*, int) override { return false; }
  bool askNextVolume(char*) override { return false; }
  ReplaceChoice askReplace(const char*, const TimeFields&, uint64_t) override {
    return ReplaceChoice::No;
  }
  bool askRename(char*, int) override { return false; }

 private:
  void Press() {
    // A window that never closes would hang the test: give up loudly.
    if (++presses_ > 1000) std::abort();
    installer_->installPressed();
  }
  Installer* installer_ = nullptr;
  std::map<int, std::string> texts_;
  bool posted_ = false;
  bool ended_ = false;
  int presses_ = 0;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

[[maybe_unused]] void WriteAll(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class VolumeFaults : public ::testing::Test {
 protected:
#ifdef _WIN32
  static constexpr const char* kTempVariable = "TMP";
#else
  static constexpr const char* kTempVariable = "TMPDIR";
#endif

  VolumeFaults() : temp_(test::TempFolder::SharedWithDeathTests{}) {
    const std::string a(40, 'a'), b = "bravo: goes on in volume two", c(6, 'c');
    files_ = {{"a.txt", a}, {"b.txt", b}, {"c.txt", c}};
    const size_t cut = 20;
    MainShape numbered;
    numbered.flags = MainFlags::NumberedVolumes;
    EndShape more;
    more.flags = EndFlags::MoreVolumes;
    for (bool tempMode : {false, true}) {
      // The first volume: the script, a whole file and the first part of b.
      ArchiveWriter first;
      first.Marker();
      first.MainBlock(numbered);
      first.Comment(tempMode ? "TempMode\r\n" : "Title=Faults\r\n");
      first.File("a.txt", a);
      EntryShape head = StoredFile("b.txt", b);
      head.flags |= EntryFlags::ToNextVolume;
      head.fileCrc = Crc32(b.data(), cut);
      first.Entry(head, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), cut));
      first.End(more);
      firstVolume_[tempMode] = first.bytes();
    }
    // The second: the rest of b and another file.
    ArchiveWriter second;
    second.Marker();
    second.MainBlock(numbered);
    EntryShape tail = StoredFile("b.txt", b);
    tail.flags |= EntryFlags::FromPreviousVolume;
    blockEnds_.push_back(second.size());
    second.Entry(tail, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()) + cut,
                                                b.size() - cut));
    blockEnds_.push_back(second.size());
    second.File("c.txt", c);
    blockEnds_.push_back(second.size());
    second.End();
    secondVolume_ = second.bytes();
    fs::create_directories(temp_.Native("set"));
    fs::create_directories(temp_.Native("tmp"));
  }

  // What a fault does once the second volume is opened.
  enum class Kind { ReadError, ReadsEndEarly, Shrinks, Vanishes };
  struct Fault {
    Kind kind;
    uint64_t at = 0;  // bytes read, or the length it shrinks to
  };

  struct HookContext {
    Fault fault;
    std::string first, second;
    bool done = false;
  };

  static void BeforeOpen(const char* name, void* context) {
    HookContext& hook = *static_cast<HookContext*>(context);
    // The module names files by full paths of its own form: the file name
    // tells the second volume.
    const std::string opened = name;
    const std::string tail = "setup.part2.zub";
    if (hook.done || opened.size() < tail.size() ||
        opened.compare(opened.size() - tail.size(), tail.size(), tail) != 0)
      return;
    hook.done = true;
    std::error_code ignored;
    if (hook.fault.kind == Kind::Shrinks) fs::resize_file(hook.second, hook.fault.at, ignored);
    if (hook.fault.kind == Kind::Vanishes) {
      // The medium is gone: the volume asked for and the one before it.
      fs::remove(hook.second, ignored);
      fs::remove(hook.first, ignored);
    }
  }

#ifndef _WIN32
  // The child: the installer under the fault, its code the exit code.
  [[noreturn]] void RunChild(const Fault& fault, const std::string& first,
                             const std::string& second) {
    HookContext hook{fault, first, second, false};
    OsFaultPlan plan;
    plan.readsOf = "setup.part2.zub";
    const bool reads = fault.kind == Kind::ReadError || fault.kind == Kind::ReadsEndEarly;
    plan.readRoom = reads ? int64_t(fault.at) : -1;
    plan.readsFail = fault.kind == Kind::ReadError;
    plan.beforeOpen = &BeforeOpen;
    plan.context = &hook;
    OsSetFaultPlan(&plan);
    OsSetEnv(kTempVariable, temp_.Native("tmp").c_str());
    fs::current_path(temp_.Native("out"));
    SilentView view;
    Installer installer(view);
    const uint32_t result = installer.runInstaller("\"setup\" /s", first.c_str());
    OsSetFaultPlan(nullptr);
    std::exit(static_cast<int>(result));
  }

  // Runs the installer in a child process under the fault and returns its
  // exit code. Every run starts from the whole set and an empty destination.
  int RunWithFault(bool tempMode, const Fault& fault) {
    std::error_code ignored;
    fs::remove_all(temp_.Native("out"), ignored);
    fs::create_directories(temp_.Native("out"));
    const fs::path first = temp_.Native("set/setup.part1.exe");
    const fs::path second = temp_.Native("set/setup.part2.zub");
    WriteAll(first, firstVolume_[tempMode]);
    WriteAll(second, secondVolume_);
    int code = -1;
    EXPECT_EXIT(
        RunChild(fault, first.string(), second.string()),
        [&code](int status) {
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        "");
    return code;
  }
#endif

  // Every file is complete and right or absent; nothing else was made.
  // Returns how many are complete.
  size_t CheckCompleteOrAbsent(const std::string& when) {
    size_t complete = 0;
    for (const auto& item : fs::recursive_directory_iterator(temp_.Native("out"))) {
      const std::string name = item.path().filename().string();
      auto it = files_.find(name);
      if (it == files_.end()) {
        ADD_FAILURE() << name << " made, " << when;
        continue;
      }
      EXPECT_EQ(ReadAll(item.path()), it->second) << name << ", " << when;
      complete++;
    }
    return complete;
  }

  bool TempFolderGone() const {
    return fs::is_empty(temp_.Native("tmp"));
  }

  test::TempFolder temp_;
  std::map<std::string, std::string> files_;
  Bytes firstVolume_[2];  // without and with temp mode
  Bytes secondVolume_;
  std::vector<uint64_t> blockEnds_;  // where the second volume's blocks end
};

#ifndef _WIN32
TEST_F(VolumeFaults, EveryFaultOfTheSecondVolumeLeavesWholeFilesOrNone) {
  // Without a fault the set installs.
  ASSERT_EQ(RunWithFault(false, Fault{Kind::ReadError, UINT32_MAX}), 0);
  ASSERT_EQ(CheckCompleteOrAbsent("no fault"), files_.size());

  // Where the main block, b's continuation and c end in the second volume.
  const uint64_t mainEnd = blockEnds_[0], bEnd = blockEnds_[1];
  // A run costs a process: the volume shrinks to every length, and the read
  // faults take every other byte in turn.
  std::vector<Fault> faults;
  for (uint64_t at = 0; at < secondVolume_.size(); at++) {
    faults.push_back(Fault{Kind::Shrinks, at});
    faults.push_back(Fault{at % 2 == 0 ? Kind::ReadError : Kind::ReadsEndEarly, at});
  }
  faults.push_back(Fault{Kind::Vanishes});
  int n = 0;
  for (const Fault& fault : faults) {
    const std::string when = std::string(fault.kind == Kind::ReadError       ? "read error"
                                         : fault.kind == Kind::ReadsEndEarly ? "reads end"
                                         : fault.kind == Kind::Shrinks       ? "shrinks"
                                                                             : "vanishes") +
                             " at " + std::to_string(fault.at);
    const int code = RunWithFault(false, fault);
    CheckCompleteOrAbsent(when);
    // b.txt goes on into the second volume: whole only once its data is there.
    if (fault.kind == Kind::Vanishes || (fault.kind != Kind::ReadsEndEarly && fault.at < bEnd)) {
      EXPECT_FALSE(fs::exists(temp_.Native("out/b.txt"))) << when;
    }
    // A cut right after a block, or within the 7 bytes that would start the
    // next, reads as a volume that simply ends there, as in a single archive.
    const auto near = [&](uint64_t end) { return fault.at >= end && fault.at < end + 7; };
    switch (fault.kind) {
      case Kind::ReadError:
        // Reading fails: the fatal read error.
        EXPECT_EQ(code, int(kExitFatal)) << when;
        break;
      case Kind::ReadsEndEarly:
        // The bytes read are counted, and some are read twice (the
        // continuation is looked at, then found): any end a cut can have.
        EXPECT_TRUE(code == 0 || code == int(kExitWarning) || code == int(kExitFatal) ||
                    code == int(kExitDamaged))
            << when << ": " << code;
        break;
      case Kind::Shrinks:
        if (fault.at < mainEnd) {
          // No marker and main block: not an archive, a fatal stop.
          EXPECT_EQ(code, int(kExitFatal)) << when;
        } else if (fault.at >= bEnd &&
                   std::any_of(blockEnds_.begin() + 1, blockEnds_.end(), near)) {
          EXPECT_EQ(code, 0) << when;
        } else {
          // b.txt's continuation missing or short (its check fails), or a
          // header cut in its middle.
          EXPECT_TRUE(code == int(kExitDamaged) || code == int(kExitWarning))
              << when << ": " << code;
        }
        break;
      case Kind::Vanishes:
        // Neither volume can be opened again: b.txt fails its check.
        EXPECT_EQ(code, int(kExitDamaged)) << when;
        break;
    }
    // In temp mode (every few faults) the same fault ends with the same
    // code, and the temp folder is removed whatever happened.
    if (n++ % 7 == 0 || fault.kind == Kind::Vanishes) {
      EXPECT_EQ(RunWithFault(true, fault), code) << when << " in temp mode";
      EXPECT_TRUE(TempFolderGone()) << when << " in temp mode";
      EXPECT_EQ(CheckCompleteOrAbsent(when + " in temp mode"), 0u);
    }
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace zub
