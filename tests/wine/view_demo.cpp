// The module with its Win32 windows and preset window texts, for looking at
// the text views without a script: the files named by the environment
// variables ZUB_DEMO_TEXT and ZUB_DEMO_LICENSE become the start window's
// text and the licence text, shown the way the Text and License commands
// show them. With ZUB_DEMO_PROMPTS set, the password and next-volume
// prompts follow, and their answers go to the log.
#include <windows.h>

#include "common/heap.h"
#include "frontend/installer.h"
#include "frontend/win32/win32_view.h"

namespace {

// The whole file as a heap text, or null.
char* ReadTextFile(const char* variable) {
  char name[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(variable, name, sizeof name);
  if (length == 0 || length >= sizeof name) return nullptr;
  const HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD size = GetFileSize(file, nullptr);
  char* text = size != INVALID_FILE_SIZE ? static_cast<char*>(zub::MemAlloc(size + 1)) : nullptr;
  DWORD done = 0;
  if (text != nullptr && ReadFile(file, text, size, &done, nullptr)) {
    text[done] = 0;
  } else {
    zub::MemFree(text);
    text = nullptr;
  }
  CloseHandle(file);
  return text;
}

// The platform view, with the script's part played by the demo: the first
// text shown is replaced by the demo text, and the licence window follows
// it, as the Text and License commands would have it.
class DemoView final : public zub::StartView {
 public:
  explicit DemoView(zub::StartView& inner) : inner_(inner) {}

  void runStartWindow(zub::Installer& installer) override {
    installer_ = &installer;
    inner_.runStartWindow(installer);
  }
  void endWindow(int result) override { inner_.endWindow(result); }
  void showWindow() override { inner_.showWindow(); }
  void postDefaultButton() override { inner_.postDefaultButton(); }
  bool pumpOneMessage() override { return inner_.pumpOneMessage(); }
  void* nativeWindow() override { return inner_.nativeWindow(); }
  void getControlText(int id, char* out, int capacity) override {
    inner_.getControlText(id, out, capacity);
  }
  void setControlText(int id, const char* text) override { inner_.setControlText(id, text); }
  void enableControl(int id, bool enable) override { inner_.enableControl(id, enable); }
  void showText(const char* text) override {
    if (textShown_) return inner_.showText(text);
    textShown_ = true;
    char* demoText = ReadTextFile("ZUB_DEMO_TEXT");
    inner_.showText(demoText != nullptr ? demoText : text);
    zub::MemFree(demoText);
    char* license = ReadTextFile("ZUB_DEMO_LICENSE");
    if (license != nullptr && !inner_.showLicense(license)) {
      installer_->state.stopState = zub::StopState::StopRequested;
      inner_.endWindow(1);
    }
    zub::MemFree(license);
    if (GetEnvironmentVariableA("ZUB_DEMO_PROMPTS", nullptr, 0) != 0) askEveryPrompt();
  }
  void startLog() override { inner_.startLog(); }
  void clearTextPane() override { inner_.clearTextPane(); }
  void focusTextPane() override { inner_.focusTextPane(); }
  void appendLog(const char* line, bool error) override { inner_.appendLog(line, error); }
  void setProgress(int percent) override { inner_.setProgress(percent); }
  void messageBox(const char* text, const char* caption) override {
    inner_.messageBox(text, caption);
  }
  bool showLicense(const char* text) override { return inner_.showLicense(text); }
  bool askPassword(const char* fileName, char* password, int capacity) override {
    return inner_.askPassword(fileName, password, capacity);
  }
  bool askNextVolume(char* volumeName) override { return inner_.askNextVolume(volumeName); }
  zub::ReplaceChoice askReplace(const char* existingName, const zub::TimeFields& newTime,
                                uint64_t newSize) override {
    return inner_.askReplace(existingName, newTime, newSize);
  }
  bool askRename(char* name, int capacity) override { return inner_.askRename(name, capacity); }

 private:
  // The two prompts an archive of our packer cannot raise yet, with their
  // answers written to the log.
  void askEveryPrompt() {
    inner_.startLog();
    char line[zub::kNameCapacity + 64];
    char password[zub::kPasswordCapacity];
    const bool entered = inner_.askPassword("docs\\secret.txt", password, sizeof password);
    wsprintfA(line, "password prompt: %s, %d characters", entered ? "OK" : "Cancel",
              lstrlenA(password));
    inner_.appendLog(line, !entered);
    char volume[zub::kNameCapacity] = "Z:\\tmp\\setup.part2.zub";
    const bool retry = inner_.askNextVolume(volume);
    wsprintfA(line, "next volume prompt: %s, %s", retry ? "OK" : "Cancel", volume);
    inner_.appendLog(line, !retry);
  }

  zub::StartView& inner_;
  zub::Installer* installer_ = nullptr;
  bool textShown_ = false;
};

}  // namespace

int main() {
  static DemoView view(zub::CreatePlatformView());
  static zub::Installer installer(view);
  return static_cast<int>(installer.runInstaller(GetCommandLineA()));
}
