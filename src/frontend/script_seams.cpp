#include "frontend/script_seams.h"

#include "common/charset.h"
#include "frontend/script_executor.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// PENDING: Delete removes the matching files and folders of the destination
// before extraction. Until it is built, nothing is deleted.
void PendingDeleteBeforeExtraction(const char*) {}

// PENDING: Setup runs a program after the start window has closed, Presetup
// one before extraction (waited for). Until they are built, nothing runs.
void PendingRunProgram(const char*, bool) {}

// PENDING: Shortcut creates a shortcut in a special folder. Until it is
// built, none is created.
void PendingMakeShortcut(const char* const[kScriptFieldCount]) {}

// PENDING: SavePath writes the destination to the user's registry.
void PendingSaveDestination(const char*, const char*) {}

// A temp folder that was claimed but never received anything is removed
// again (only while it is still the one made); one with contents stays.
void ReleaseUnusedTempFolder(InstallerState& state) {
  if (state.claimedTempFolder[0] == 0) return;
  RemoveScriptTempFolder(state.claimedTempFolder, state.claimedTempId, true);
  state.claimedTempFolder[0] = 0;
}

// The executor's view of the run: the installer's settings and state, and
// its start window (or the licence window, or none) through the view.
class InstallerScriptHost final : public ScriptHost {
 public:
  InstallerScriptHost(Installer& installer, ScriptWindow window)
      : installer_(installer), window_(window) {}

  SfxSettings& settings() override { return installer_.settings; }
  InstallerState& state() override { return installer_.state; }

  void setStartTitle(const char* title) override {
    if (hasWindow()) installer_.view.setStartTitle(title);
  }
  void setLicenseTitle(const char* title) override {
    if (hasWindow()) installer_.view.setLicenseTitle(title);
  }
  void setDestination(const char* text) override {
    if (hasWindow()) installer_.view.setControlText(kIdDestinationBox, text);
  }
  void addDestinationChoice(const char* text) override {
    if (hasWindow()) installer_.view.addDestinationChoice(text);
  }
  bool askYesNo(const char* question, const char* title) override {
    return hasWindow() && installer_.view.askYesNo(question, title);
  }
  void endStartWindow(int result) override {
    if (hasWindow()) installer_.view.endWindow(result);
  }

  void deleteBeforeExtraction(const char* mask) override { PendingDeleteBeforeExtraction(mask); }
  void runProgram(const char* commandLine, bool presetup) override {
    PendingRunProgram(commandLine, presetup);
  }
  void makeShortcut(const char* const fields[kScriptFieldCount]) override {
    PendingMakeShortcut(fields);
  }

  bool makeTempFolder(char* out, uint32_t capacity) override {
    // Each TempMode line claims a folder; only the last one is used.
    InstallerState& run = installer_.state;
    ReleaseUnusedTempFolder(run);
    if (!MakeScriptTempFolder(out, capacity, &run.claimedTempId)) return false;
    BoundedCopy(run.claimedTempFolder, out, kNameCapacity - 1);
    run.claimedTempFolder[kNameCapacity - 1] = 0;
    return true;
  }

 private:
  bool hasWindow() const {
    return window_ != ScriptWindow::None && installer_.state.mainWindow != nullptr;
  }

  Installer& installer_;
  const ScriptWindow window_;
};

}  // namespace

void runScriptPass(Installer& installer, ScriptWindow window, ScriptPass pass) {
  const SfxSettings& settings = installer.settings;
  if (settings.comment == nullptr) return;
  InstallerScriptHost host(installer, window);
  ExecuteScriptPass(host, settings.comment, settings.commentLength, pass);
}

void RemoveTempFolder(Installer& installer) {
  InstallerState& state = installer.state;
  if (state.claimedTempFolder[0] == 0) return;
  RemoveScriptTempFolder(state.claimedTempFolder, state.claimedTempId,
                         installer.settings.tempDeclined);
  state.claimedTempFolder[0] = 0;
}

void SaveDestination(Installer& installer, const char* destination) {
  PendingSaveDestination(installer.settings.scriptedPath, destination);
}

}  // namespace zub
