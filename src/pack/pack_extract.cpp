#include "pack/pack_extract.h"

#include <string>
#include <system_error>

#include "archive/archive_reader.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "extract/extractor.h"
#include "frontend/console_terminal.h"

namespace zub {
namespace fs = std::filesystem;
namespace {

// Installs the front end for the command and takes it away again.
struct FrontEndScope {
  explicit FrontEndScope(PackFrontEnd& frontEnd) { SetFrontEnd(&frontEnd); }
  ~FrontEndScope() { SetFrontEnd(nullptr); }
};

// The driver writes below the current folder: it is the destination for the
// run and the previous one again afterwards.
struct CurrentFolderScope {
  fs::path saved;
  bool changed = false;
  ~CurrentFolderScope() {
    std::error_code ignored;
    if (changed) fs::current_path(saved, ignored);
  }
};

void Complain(const std::string& text) {
  const std::string line = "zubpack: " + text + "\n";
  ConsoleWrite(kConsoleErr, line.c_str(), line.size());
}

std::string Shown(const fs::path& path) {
  return path.string();
}

// The archive exists and starts a Zub archive (at its start or after a
// module); otherwise the reason is given and the exit code to end with.
bool CheckArchive(const fs::path& archive, int* exitCode) {
  std::error_code ec;
  const fs::file_status status = fs::status(archive, ec);
  if (!fs::exists(status)) {
    Complain("cannot open " + Shown(archive) + ": no such file");
    *exitCode = static_cast<int>(kExitOpenError);
    return false;
  }
  if (fs::is_directory(status)) {
    Complain("cannot open " + Shown(archive) + ": it is a folder");
    *exitCode = static_cast<int>(kExitOpenError);
    return false;
  }
  const std::string name = archive.string();
  ArchiveReader reader;
  if (!reader.OpenForRead(name.c_str())) {
    *exitCode = static_cast<int>(kExitOpenError);
    return false;
  }
  if (!reader.Identify(true)) {
    Complain(Shown(archive) + " is not a Zub archive or installer");
    *exitCode = static_cast<int>(kExitWarning);
    return false;
  }
  return true;
}

}  // namespace

int RunExtractCommand(const ExtractCommandOptions& options) {
  ConsoleCatchInterrupt();
  PackFrontEndOptions frontEndOptions = StandardPackFrontEndOptions(options.test, options.replace);
  frontEndOptions.password = options.password;
  frontEndOptions.listEntries = options.listEntries;
  frontEndOptions.quiet = options.quiet;
  PackFrontEnd frontEnd(frontEndOptions);
  return RunExtractCommand(options, frontEnd);
}

int RunExtractCommand(const ExtractCommandOptions& options, PackFrontEnd& frontEnd) {
  FrontEndScope frontEndScope(frontEnd);
  ResetExitCode();
  std::error_code ec;
  const fs::path archive = fs::absolute(options.archive, ec);
  int exitCode = 0;
  if (ec || !CheckArchive(archive, &exitCode)) {
    if (ec) Complain("cannot open " + Shown(options.archive) + ": " + ec.message());
    return ec ? static_cast<int>(kExitOpenError) : exitCode;
  }

  CurrentFolderScope folderScope;
  if (!options.test && !options.destination.empty()) {
    fs::create_directories(options.destination, ec);
    if (!ec) folderScope.saved = fs::current_path(ec);
    if (!ec) fs::current_path(options.destination, ec);
    if (ec) {
      Complain("cannot use the folder " + Shown(options.destination) + ": " + ec.message());
      return static_cast<int>(kExitCreateError);
    }
    folderScope.changed = true;
  }

  ExtractionRequest request;
  request.command = options.test ? 'T' : 'X';
  request.masks.AddString("*");
  const std::string name = archive.string();
  request.archiveNames.AddString(name.c_str());
  RunExtraction(request);
  WipeKeyCache();
  frontEnd.eraseProgress();

  // A run that logged errors never ends as a success (a refused password
  // records no code of its own).
  if (frontEnd.errorCount() != 0) SetExitCode(kExitWarning);
  exitCode = static_cast<int>(RecordedExitCode());
  if (frontEnd.errorCount() != 0) {
    Complain(std::to_string(frontEnd.errorCount()) +
             (frontEnd.errorCount() == 1 ? " error" : " errors"));
  } else if (exitCode == 0 && options.test && !frontEnd.options().quiet) {
    frontEnd.logLine("All OK");
  }
  return exitCode;
}

}  // namespace zub
