// Entry point of the packer: thin command-line handling over src/pack.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "pack/pack_extract.h"
#include "pack/packer.h"

namespace {

// "--sfx=MODULE" is short for "--sfx --module MODULE".
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--sfx=", 0) == 0) {
      args.push_back("--sfx");
      args.push_back("--module");
      args.push_back(arg.substr(6));
    } else {
      args.push_back(arg);
    }
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes them in reverse order
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zubpack: makes Zub archives and self-extracting installers", "zubpack"};
  app.require_subcommand(1);

  zub::CreateOptions create;
  std::string output, comment, module;
  std::vector<std::string> inputs;
  bool sfx = false;
  CLI::App* createCommand = app.add_subcommand(
      "create", "Pack files and folders (recursively) into an archive or an installer");
  createCommand->add_option("-c,--comment", comment, "Archive comment (installer script) file")
      ->check(CLI::ExistingFile);
  createCommand->add_flag("--sfx", sfx,
                          "Write an installer: the module followed by the archive, executable");
  createCommand
      ->add_option("--module", module,
                   "Installer module for --sfx (default: zubsfx beside zubpack)")
      ->check(CLI::ExistingFile);
  create.level = 3;
  createCommand
      ->add_option("-m,--level", create.level,
                   "Compression level: 0 stores, 1 is the fastest, 5 the best (default 3)")
      ->check(CLI::Range(0, 5));
  std::string method = "auto";
  createCommand
      ->add_option("--method", method,
                   "Compression method: lz, ppmd, or auto, which from level 3 on tries both "
                   "on the start of each file (default auto)")
      ->check(CLI::IsMember({"auto", "lz", "ppmd"}));
  createCommand
      ->add_option("--ppmd-order", create.method.ppmdOrder,
                   "PPMd model order, 2 to 64 (default by level)")
      ->check(CLI::Range(2, 64));
  createCommand
      ->add_option("--ppmd-mem", create.method.ppmdMemoryMiB,
                   "PPMd model memory in MiB, 1 to 256 (default by level); extraction "
                   "needs as much")
      ->check(CLI::Range(1, 256));
  createCommand->add_flag("-s,--solid", create.solid,
                          "Solid archive: each file continues the compression of the files "
                          "before it (smaller, but the files are extracted together)");
  createCommand->add_option("OUTPUT", output, "Archive or installer to write")->required();
  createCommand->add_option("INPUT", inputs, "Files and folders to pack")->required();

  std::string archive;
  CLI::App* listCommand =
      app.add_subcommand("list", "List the entries of an archive or an installer");
  listCommand->add_option("ARCHIVE", archive, "Archive or installer")->required();

  zub::ExtractCommandOptions extract;
  bool overwrite = false, keep = false;
  CLI::App* extractCommand = app.add_subcommand(
      "extract", "Extract an archive or an installer with full paths into a folder");
  extractCommand->add_option("ARCHIVE", extract.archive, "Archive or installer")->required();
  extractCommand->add_option("DIR", extract.destination,
                             "Folder to extract into (default: the current folder; created "
                             "when missing)");
  CLI::Option* overwriteOption =
      extractCommand->add_flag("-o,--overwrite", overwrite, "Replace existing files");
  extractCommand->add_flag("-k,--keep", keep, "Keep existing files")->excludes(overwriteOption);
  CLI::App* testCommand = app.add_subcommand(
      "test", "Decode every entry of an archive or installer and check its CRC; writes nothing");
  testCommand->add_option("ARCHIVE", extract.archive, "Archive or installer")->required();

  try {
    app.parse(Arguments(argc, argv));
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*createCommand) {
      create.output = output;
      create.method.method = method == "lz"     ? zub::PackMethod::kLz
                             : method == "ppmd" ? zub::PackMethod::kPpmd
                                                : zub::PackMethod::kAuto;
      for (const std::string& input : inputs) create.inputs.emplace_back(input);
      if (!comment.empty()) create.commentFile = comment;
      if (!module.empty() && !sfx) throw zub::PackError("--module needs --sfx");
      if (sfx)
        create.module =
            module.empty() ? zub::DefaultModulePath(argv[0]) : std::filesystem::path(module);
      zub::CreateSummary s = zub::CreateArchive(create);
      std::cout << output << ": " << s.files << " files, " << s.folders << " folders, " << s.bytes
                << " bytes" << (sfx ? " (installer)" : "") << ", " << s.packed << " packed\n";
      return 0;
    }
    if (*extractCommand || *testCommand) {
      extract.test = testCommand->parsed();
      extract.replace = overwrite ? zub::ReplacePolicy::ReplaceAll
                        : keep    ? zub::ReplacePolicy::KeepAll
                                  : zub::ReplacePolicy::Ask;
      return zub::RunExtractCommand(extract);
    }
    zub::Listing listing = zub::ListArchive(archive);
    zub::PrintListing(listing, std::cout);
    return listing.damaged ? 3 : 0;
  } catch (const zub::PackError& e) {
    std::cerr << "zubpack: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "zubpack: " << e.what() << "\n";
    return 1;
  }
}
