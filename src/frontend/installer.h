// The installer run as a whole: command line, the start window's
// initialisation and buttons, the install sequence, the stop state and the
// front-end callbacks the extraction side calls.
//
// The run is a controller over a view. The controller owns every decision;
// the view (a console, a set of Win32 dialogs, or a test double) only shows
// things and reports button presses back. Every call that touches the start
// window names its control by the window's dialog id (kIdDefaultButton and
// the others of frontend/resource_ids.h), so the same controller drives any
// view.
//
// Single thread: the working code pumps at most one view message at a time
// (announceFile, showProgress, checkForStop), so button handlers can run
// inside the extraction; they only change the stop state, which the
// extraction sees at its next announceFile or checkForStop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/front_end.h"
#include "frontend/resource_ids.h"
#include "platform/os_api.h"

namespace zub {

// The settings of one run, from the command line and the script.
struct SfxSettings {
  char modulePath[kNameCapacity] = {};
  // The command line after the program name, from the blank or slash that
  // ends the name; handed on to the Setup and Presetup programs.
  char commandTail[kNameCapacity] = {};
  // 0 interactive; 1 hidden, Install pressed during initialisation; other
  // values: visible, Install pressed at once (2 also locks the destination).
  int silentMode = 0;
  bool silentFromCommandLine = false;
  // The destination the user gave on the command line ("/D=PATH" as the
  // last item of the tail; on POSIX also "-d PATH" and "--target PATH"). It
  // replaces the destination of the script's Path and TempMode commands and
  // is not part of commandTail. A switch with an empty path, or one too long
  // to hold, makes the run refuse to install: a cut path would name another
  // folder.
  char destinationSwitch[kNameCapacity] = {};
  bool destinationGiven = false;
  bool destinationUnusable = false;
  bool overwriteAll = false;  // replace existing files without asking
  bool skipAll = false;       // keep existing files without asking
  bool tempMode = false;
  bool tempDeclined = false;
  bool savePath = false;
  char scriptedPath[kNameCapacity] = {};
  char* startText = nullptr;    // heap text (MemAlloc) or null
  char* licenseText = nullptr;  // heap text (MemAlloc) or null
  char* comment = nullptr;      // commentLength + 1 bytes, NUL-terminated, or null
  uint32_t commentLength = 0;
};

enum class StopState { Running = 0, StopRequested = 1, Closing = 2 };

// The passes of the script executor over the comment, by their numbers.
enum class ScriptPass {
  DialogTexts = 0,
  TempFolder = 1,
  DeleteBefore = 2,
  LicenseView = 3,
  RunSetup = 4,
  RunPresetup = 5,
  MakeShortcuts = 6,
  Prescan = 7,
};

class StartView;

struct InstallerState {
  StopState stopState = StopState::Running;
  int errorCount = 0;  // error lines logged plus failed destination checks
  bool extracting = false;
  bool finished = false;  // the default button reads "Close"
  bool fatalStopped = false;
  bool logStarted = false;  // the text pane shows the log
  char password[kPasswordCapacity] = {};
  StartView* mainWindow = nullptr;  // the start window while it exists
  // The folder the temp mode created for the destination, or empty, and
  // its identity: only that very folder is ever removed at the end.
  char claimedTempFolder[kNameCapacity] = {};
  OsFileId claimedTempId;
};

// What the replace prompt's window answers; the callback turns it into the
// one-character answer of the extraction side.
enum class ReplaceChoice { Yes = 1, No = 2, YesToAll = 3, Rename = 4, Cancel = 5, NoToAll = 6 };

class Installer;

// Everything the controller asks of a window system. A view without windows
// shows what it can and still gives one of the defined answers to every
// question.
class StartView {
 public:
  // Runs the start window modally. Its initialisation calls
  // installer.prepareStartWindow(); the default button calls
  // installer.installPressed() and the Cancel button installer.cancelPressed().
  // Returns once endWindow has been called.
  virtual void runStartWindow(Installer& installer) = 0;
  virtual void endWindow(int result) = 0;
  // Makes the start window visible (a fatal stop shows the log).
  virtual void showWindow() = 0;
  // Queues a press of the default button that runs from the window's own
  // message loop, after the window has become visible.
  virtual void postDefaultButton() = 0;
  // Handles at most one pending message; never blocks. True when one was handled.
  virtual bool pumpOneMessage() = 0;
  // Waits a short while for the next message, so that a loop which pumps
  // until the user acts does not spin while nothing happens.
  virtual void waitForMessage() {}
  // The native window handle, for message boxes owned by the start window.
  virtual void* nativeWindow() { return nullptr; }

  // Controls by dialog id: the destination box 101 and the default button 1.
  virtual void getControlText(int id, char* out, int capacity) = 0;
  virtual void setControlText(int id, const char* text) = 0;
  virtual void enableControl(int id, bool enable) = 0;

  // The text pane 103: a text (HTML or plain) shown before the log starts,
  // then the log. startLog removes the shown text and empties the pane.
  virtual void showText(const char* text) = 0;
  virtual void startLog() = 0;
  virtual void clearTextPane() = 0;
  virtual void focusTextPane() = 0;
  virtual void appendLog(const char* line, bool error) = 0;
  // The progress bar 104, 0..100.
  virtual void setProgress(int percent) = 0;

  // A message box with an exclamation icon and an OK button.
  virtual void messageBox(const char* text, const char* caption) = 0;
  // The licence window over the start window; true when accepted.
  virtual bool showLicense(const char* text) = 0;

  // What the script sets in the windows: the start window's title, the
  // title of the next licence window, and one more entry of the drop-down
  // list of the destination box 101. A view without such windows ignores them.
  virtual void setStartTitle(const char*) {}
  virtual void setLicenseTitle(const char*) {}
  virtual void addDestinationChoice(const char*) {}
  // A question with Yes and No buttons and the question icon, owned by the
  // start window; true only for Yes. A view that cannot ask answers No.
  virtual bool askYesNo(const char*, const char*) { return false; }

  // The prompts. askPassword fills `password` (capacity bytes) and returns
  // true for OK; askNextVolume may change `volumeName` (kNameCapacity bytes)
  // and returns true to try it; askRename edits `name` (capacity bytes) and
  // returns true for OK.
  virtual bool askPassword(const char* fileName, char* password, int capacity) = 0;
  virtual bool askNextVolume(char* volumeName) = 0;
  virtual ReplaceChoice askReplace(const char* existingName, const TimeFields& newTime,
                                   uint64_t newSize) = 0;
  virtual bool askRename(char* name, int capacity) = 0;

 protected:
  ~StartView() = default;
};

// Fills commandTail, silentMode and silentFromCommandLine from the process
// command line (program name first, as the system gives it), and the
// destination switch: "/D=" at the start of an item outside double quotes
// (or as the start of a quoted last item) takes the rest of the line as the
// path, blanks included. The tail that remains, without the switch and the
// blanks before it, is what the silent switch is looked for in and what
// reaches the Setup and Presetup programs.
void parseCommandLine(const char* commandLine, SfxSettings& settings);
// Records a destination from the command line (length bytes of path).
void TakeDestinationSwitch(SfxSettings& settings, const char* path, size_t length);

// The percentage of the progress bar for done of total bytes.
int ProgressPercent(uint64_t done, uint64_t total);

class Installer final : public FrontEndCallbacks {
 public:
  explicit Installer(StartView& view);
  ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The whole run; returns the exit code. `modulePath` names the file that
  // holds the archive; null means the running program itself.
  uint32_t runInstaller(const char* commandLine, const char* modulePath = nullptr);

  // The start window's initialisation and its two buttons.
  void prepareStartWindow();
  void installPressed();
  void cancelPressed();
  void pumpOneMessage();

  // FrontEndCallbacks (run_callbacks.cpp).
  void logLine(const char* text) override;
  void logErrorLine(const char* text) override;
  void countError() override;
  bool isRunning() override;
  bool announceFile(const char* name, bool skip) override;
  void showProgress(uint64_t done, uint64_t total) override;
  bool askPassword(const char* fileName, char* password) override;
  bool askNextVolume(char* volumeName) override;
  ReplaceAnswer askReplace(char* name, const TimeFields& newTime, uint64_t newSize) override;
  void checkForStop() override;
  void onFatalStop() override;

  SfxSettings settings;
  InstallerState state;
  StartView& view;

 private:
  void appendLine(const char* text, bool error);
  bool runLicenseWindow();
  void buildDefaultInstructions();
  void freeTexts();

  bool firstStopCheckSeen_ = false;
  uint32_t firstStopCheckTick_ = 0;
};

}  // namespace zub
