// zubpack extract and zubpack test: runs of the module's own extraction
// driver over a plain archive or an installer, with the packer's front end.
#pragma once

#include <filesystem>
#include <string>

#include "pack/pack_front_end.h"

namespace zub {

struct ExtractCommandOptions {
  std::filesystem::path archive;
  // extract only: the folder written to (created when missing); empty for
  // the current folder.
  std::filesystem::path destination;
  // Decode every entry and check its CRC; nothing is written to disk.
  bool test = false;
  ReplacePolicy replace = ReplacePolicy::Ask;
  // For encrypted archives (--password-file); empty: asked on the terminal.
  std::string password;
  // Name each entry (-v); say nothing but errors and questions (-q).
  bool listEntries = false;
  bool quiet = false;
};

// Runs the command with its messages on the standard streams and returns the
// process exit code: the run's recorded code (0 all well, 1 warning, 3 damaged
// data, 6 cannot open the archive, 9 cannot create ...), at least 1 when an
// error was logged; 1 for a file that is no archive.
int RunExtractCommand(const ExtractCommandOptions& options);

// As RunExtractCommand, with a front end of the caller's choice.
int RunExtractCommand(const ExtractCommandOptions& options, PackFrontEnd& frontEnd);

}  // namespace zub
