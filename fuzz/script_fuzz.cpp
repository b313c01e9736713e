// libFuzzer target: the archive comment read as an installer script. The
// fuzz input is the comment; every pass of the executor runs over it with a
// host that only checks what it is handed: texts and fields are terminated
// within their capacities.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/heap.h"
#include "frontend/script_executor.h"

namespace {

// Traps when a non-null text has no terminating zero within its first capacity bytes; a null text
// passes unchecked.
void CheckText(const char* text, size_t capacity) {
  if (text == nullptr) return;
  if (strnlen(text, capacity) >= capacity) __builtin_trap();
}

class CheckingHost final : public zub::ScriptHost {
 public:
  ~CheckingHost() { Clear(); }
  // Frees the two texts held in the settings before resetting them, so the reset does not drop
  // those pointers; the installer state is reset too, and the next input starts from defaults.
  void Clear() {
    zub::MemFree(run.startText);
    zub::MemFree(run.licenseText);
    run = zub::SfxSettings();
    installer = zub::InstallerState();
  }

  zub::SfxSettings& settings() override { return run; }
  zub::InstallerState& state() override { return installer; }
  void setStartTitle(const char* title) override { CheckText(title, zub::kScriptItemCapacity); }
  void setLicenseTitle(const char* title) override { CheckText(title, zub::kScriptItemCapacity); }
  void setDestination(const char* text) override { CheckText(text, zub::kScriptItemCapacity); }
  void addDestinationChoice(const char* text) override {
    CheckText(text, zub::kScriptItemCapacity);
  }
  bool askYesNo(const char* question, const char* title) override {
    CheckText(question, zub::kScriptItemCapacity);
    CheckText(title, zub::kScriptItemCapacity);
    // Alternates the answers yes, no, yes, and so on, because the counter's low bit flips on each
    // call. The counter is never reset by Clear, so the sequence continues from one input to the
    // next.
    return (++questions & 1) != 0;
  }
  void endStartWindow(int) override {}
  void deleteBeforeExtraction(const char* mask) override {
    CheckText(mask, zub::kScriptItemCapacity);
  }
  void runProgram(const char* commandLine, bool) override {
    CheckText(commandLine, zub::kScriptItemCapacity);
  }
  void makeShortcut(const char* const fields[zub::kScriptFieldCount]) override {
    for (int i = 0; i < zub::kScriptFieldCount; i++) CheckText(fields[i], zub::kScriptItemCapacity);
  }
  bool programFilesFolder(char* out, uint32_t capacity) override {
    // snprintf cuts the fixed path at capacity and always terminates it inside out.
    std::snprintf(out, capacity, "/opt");
    return true;
  }
  bool savedDestination(const char*, char* out, uint32_t capacity) override {
    std::snprintf(out, capacity, "/saved");
    return true;
  }
  bool makeTempFolder(char* out, uint32_t capacity) override {
    std::snprintf(out, capacity, "/tmp/ZubSFX-fuzz");
    return true;
  }
  bool continuePass() override { return true; }

 private:
  zub::SfxSettings run;
  zub::InstallerState installer;
  unsigned questions = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one host serves every input; Clear at the end of each input resets what the passes
  // set.
  static CheckingHost host;
  const char* comment = reinterpret_cast<const char*>(data);
  // Runs every pass from 0 through Prescan in enum order over the same bytes. The size is passed
  // explicitly because the fuzz input carries no terminator of its own.
  for (int pass = 0; pass <= static_cast<int>(zub::ScriptPass::Prescan); pass++) {
    zub::ExecuteScriptPass(host, comment, static_cast<uint32_t>(size),
                           static_cast<zub::ScriptPass>(pass));
  }
  host.Clear();
  return 0;
}
