// The start window and the prompts in console form.
//
// The log goes to standard output (plain lines) and standard error (error
// lines, bold red on a colour terminal); everything that belongs to the
// window itself (title, text pane, questions, message boxes, the progress
// display) goes to standard error, so standard output holds the log alone.
// Answers are read line by line from standard input; on a terminal,
// passwords are read with echo switched off. Ctrl+C is the Cancel button:
// it only raises a flag that the next pumped message turns into a press.
// Questions that end without an answer (end of input, Ctrl+C) take the
// answer that accepts nothing: the licence is declined, Yes/No is No, and
// at the end of input the replace prompt keeps this and every later
// existing file ("no to all"), so it is not asked again for each of them.
// On POSIX every name is shown with "/" as its separator.
#pragma once

#include "frontend/installer.h"

namespace zub {

// What a line typed at the replace prompt means; a rename answer leaves the
// new name in newName (capacity bytes).
enum class ReplaceReply { Invalid, Yes, No, YesToAll, NoToAll, Rename, Cancel };
ReplaceReply ParseReplaceReply(const char* line, char* newName, int capacity);

// "y" or "yes" in any case.
bool IsAcceptAnswer(const char* line);

// The process command line in the form the run parses: the program name,
// quoted, then the arguments separated by blanks (quoted when they hold a
// blank or are empty). out holds capacity bytes and is always terminated.
void BuildCommandLine(int argc, char** argv, char* out, int capacity);

// What the console module's arguments ask for.
enum class ModuleRequest { Run, Help, Invalid };
// Reads the console module's arguments. "--help" as the only argument asks
// for the usage. "-d PATH" and "--target PATH" anywhere, and an argument that
// starts with "/D=" (its path is the rest of that argument and every argument
// after it, joined by blanks), give the destination (settings'
// destinationSwitch, in the installer's form); they are left out of the
// command line built into commandLine as BuildCommandLine builds it, so they
// do not reach the Setup program. Invalid: "-d" or "--target" without a path.
ModuleRequest ReadModuleArguments(int argc, char** argv, char* commandLine, int capacity,
                                  SfxSettings& settings);
// The console module's usage, with "%s" for the program's name.
extern const char kModuleUsage[];

class ConsoleView final : public StartView {
 public:
  ConsoleView(int inFd, int outFd, int errFd);
  ~ConsoleView();
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  void runStartWindow(Installer& installer) override;
  void endWindow(int result) override;
  void showWindow() override;
  void postDefaultButton() override;
  bool pumpOneMessage() override;

  void getControlText(int id, char* out, int capacity) override;
  void setControlText(int id, const char* text) override;
  void enableControl(int id, bool enable) override;

  void showText(const char* text) override;
  void startLog() override;
  void clearTextPane() override {}
  void focusTextPane() override {}
  void appendLog(const char* line, bool error) override;
  void setProgress(int percent) override;

  void messageBox(const char* text, const char* caption) override;
  bool showLicense(const char* text) override;
  void setStartTitle(const char* title) override;
  void setLicenseTitle(const char* title) override;
  // The console has no drop-down list: the box's text is the offered default.
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char* question, const char* title) override;

  bool askPassword(const char* fileName, char* password, int capacity) override;
  bool askNextVolume(char* volumeName) override;
  ReplaceChoice askReplace(const char* existingName, const TimeFields& newTime,
                           uint64_t newSize) override;
  bool askRename(char* name, int capacity) override;

  int result() const { return result_; }

 private:
  // Writes to the window's stream (standard error), progress line removed first.
  void say(const char* text);
  void sayf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void sayLines(const char* first, const char* second);
  void eraseProgress();
  void presentWindow();
  void userTurn();

  int in_, out_, err_;
  bool errColor_;
  bool progressOnTerminal_;
  Installer* installer_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  bool presented_ = false;
  char title_[kNameCapacity];
  char licenseTitle_[kNameCapacity];
  bool postedDefault_ = false;
  char destination_[kNameCapacity] = {};
  bool destinationEnabled_ = true;
  char* paneText_ = nullptr;  // plain form of the shown text, until the log starts
  int lastPercent_ = -1;
  bool progressDrawn_ = false;
  char renameTo_[kNameCapacity] = {};
  bool renamePending_ = false;
};

}  // namespace zub
