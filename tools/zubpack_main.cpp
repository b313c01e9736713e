// Entry point of the packer: thin command-line handling over src/pack.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pack/lang_template.h"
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
  std::string output, comment, module, lang;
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
  createCommand
      ->add_option("--lang", lang,
                   "Translation block (see lang-template) put between the module and the "
                   "archive; needs --sfx")
      ->check(CLI::ExistingFile);
  create.level = 3;
  createCommand
      ->add_option("-m,--level", create.level,
                   "Compression level: 0 stores, 1 is the fastest, 5 the best (default 3)")
      ->check(CLI::Range(0, 5));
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

  std::string templateOutput;
  CLI::App* templateCommand = app.add_subcommand(
      "lang-template",
      "Write a translation block with every text of the installer module, to translate");
  templateCommand->add_option("OUTPUT", templateOutput, "File to write (default: standard output)");

  try {
    app.parse(Arguments(argc, argv));
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*createCommand) {
      create.output = output;
      for (const std::string& input : inputs) create.inputs.emplace_back(input);
      if (!comment.empty()) create.commentFile = comment;
      if (!module.empty() && !sfx) throw zub::PackError("--module needs --sfx");
      if (!lang.empty() && !sfx) throw zub::PackError("--lang needs --sfx");
      if (!lang.empty()) create.langFile = lang;
      if (sfx)
        create.module =
            module.empty() ? zub::DefaultModulePath(argv[0]) : std::filesystem::path(module);
      zub::CreateSummary s = zub::CreateArchive(create);
      std::cout << output << ": " << s.files << " files, " << s.folders << " folders, " << s.bytes
                << " bytes" << (sfx ? " (installer)" : "") << ", " << s.packed << " packed\n";
      return 0;
    }
    if (*templateCommand) {
      const std::string text = zub::TranslationTemplate();
      if (templateOutput.empty()) {
        std::cout << text;
        return 0;
      }
      std::ofstream out(templateOutput, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      if (!out) throw zub::PackError("cannot write " + templateOutput);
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
