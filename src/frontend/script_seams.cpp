/*
 * Connects the installer to the script executor: runScriptPass builds an InstallerScriptHost for
 * each pass and hands it the archive comment. The host changes windows only when the pass names a
 * window and a main window exists, and passes Delete, Setup, Presetup, Shortcut and SavePath
 * actions to the post_actions functions. The run's claimedTempFolder and claimedTempId record the
 * one temp folder this run holds. makeTempFolder gives back an earlier empty claim before making a
 * new one, and RemoveTempFolder gives back the last claim at the end of the run.
 */
#include "frontend/script_seams.h"

#include "common/charset.h"
#include "frontend/post_actions.h"
#include "frontend/script_executor.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// A temp folder that was claimed but never received anything is removed
// again (only while it is still the one made); one with contents stays.
void ReleaseUnusedTempFolder(InstallerState& state) {
  if (state.claimedTempFolder[0] == 0) return;
  RemoveScriptTempFolder(state.claimedTempFolder, state.claimedTempId, true);
  // The claim is dropped even when the folder was kept for its contents, so such a folder is not
  // removed at the end of the run either.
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
    // Without a window no question is shown and the answer is No.
    return hasWindow() && installer_.view.askYesNo(question, title);
  }
  void endStartWindow(int result) override {
    if (hasWindow()) installer_.view.endWindow(result);
  }

  void deleteBeforeExtraction(const char* mask) override { DeleteScriptMatches(mask); }
  void runProgram(const char* commandLine, bool presetup) override {
    // The main window's native handle, or null, goes to the runner along with the temp mode and
    // the command tail.
    void* window = installer_.state.mainWindow != nullptr
                       ? installer_.state.mainWindow->nativeWindow()
                       : nullptr;
    RunScriptProgram(commandLine, presetup, installer_.settings.tempMode,
                     installer_.settings.commandTail, window);
  }
  void makeShortcut(const char* const fields[kScriptFieldCount]) override {
    MakeScriptShortcut(fields);
  }
  bool savedDestination(const char* scriptedPath, char* out, uint32_t capacity) override {
    return LookupScriptDestination(scriptedPath, out, capacity);
  }

  bool makeTempFolder(char* out, uint32_t capacity) override {
    // Each TempMode line claims a folder; only the last one is used.
    InstallerState& run = installer_.state;
    ReleaseUnusedTempFolder(run);
    // When this fails, the earlier claim has already been given back and cleared, so the run then
    // holds no temp folder.
    if (!MakeScriptTempFolder(out, capacity, &run.claimedTempId)) return false;
    // Recording the claim lets a later TempMode line or RemoveTempFolder give it back; the copy
    // stops one byte short of kNameCapacity and is terminated by hand.
    BoundedCopy(run.claimedTempFolder, out, kNameCapacity - 1);
    run.claimedTempFolder[kNameCapacity - 1] = 0;
    return true;
  }

 private:
  bool hasWindow() const {
    // A pass with ScriptWindow::None leaves every window alone even when the main window exists.
    return window_ != ScriptWindow::None && installer_.state.mainWindow != nullptr;
  }

  Installer& installer_;
  const ScriptWindow window_;
};

}  // namespace

void runScriptPass(Installer& installer, ScriptWindow window, ScriptPass pass) {
  const SfxSettings& settings = installer.settings;
  // Without a comment no host is built and nothing runs.
  if (settings.comment == nullptr) return;
  InstallerScriptHost host(installer, window);
  ExecuteScriptPass(host, settings.comment, settings.commentLength, pass);
}

void RemoveTempFolder(Installer& installer) {
  InstallerState& state = installer.state;
  if (state.claimedTempFolder[0] == 0) return;
  // tempDeclined is the emptyOnly flag, so after a declined question a folder that holds files is
  // kept.
  RemoveScriptTempFolder(state.claimedTempFolder, state.claimedTempId,
                         installer.settings.tempDeclined);
  state.claimedTempFolder[0] = 0;
}

void SaveDestination(Installer& installer, const char* destination) {
  // The scripted path names the saved entry, so a later SavePath lookup with the same path finds
  // this destination.
  SaveScriptDestination(installer.settings.scriptedPath, destination);
}

}  // namespace zub
