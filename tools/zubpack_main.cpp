// Entry point of the packer: thin command-line handling over src/pack.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pack/aes_encryptor.h"
#include "pack/lang_template.h"
#include "pack/pack_extract.h"
#include "pack/packer.h"
#include "pack/volume_splitter.h"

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
                   "Compression level (default 3). Against 3 on text, roughly: 0 stores; 1 "
                   "takes 0.7 times its time for 10 % more bytes, 2 0.8 times for 7 % more, "
                   "4 13 times for 15 % fewer, 5 20 times for 23 % fewer (LZ; with --method "
                   "auto, text that suits PPMd packs smaller still)")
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
  createCommand
      ->add_option("-T,--threads", create.threads,
                   "Threads that compress the files of a non-solid archive (default: one per "
                   "processor; 1 packs on one thread); the archive is the same for any count")
      ->check(CLI::Range(1, 1024));
  createCommand->add_flag("-s,--solid", create.solid,
                          "Solid archive: each file continues the compression of the files "
                          "before it (smaller, but the files are extracted together)");
  std::string volumeSize, volumeNames = "numbered";
  createCommand->add_option("--volume-size", volumeSize,
                            "Split into volumes of at most SIZE bytes (k, M, G suffixes); with "
                            "--sfx the first volume is the installer");
  createCommand
      ->add_option("--volume-names", volumeNames,
                   "Volume names: numbered (name.part1.exe, name.part2.zub, ...) or extension "
                   "(name.exe, name.z00, ...)")
      ->check(CLI::IsMember({"numbered", "extension"}));
  bool noFilters = false;
  createCommand->add_flag("--no-filters", noFilters,
                          "Do not filter executable code or fixed-width records (levels 3 to 5 "
                          "filter them by default)");
  bool askPassword = false, encryptHeaders = false, olderEncryption = false;
  std::string createPasswordFile;
  CLI::Option* askOption = createCommand->add_flag(
      "--password", askPassword,
      "Encrypt the files' data; the password is asked twice on the terminal, without echo");
  createCommand
      ->add_option("--password-file", createPasswordFile,
                   "Encrypt with the password on the first line of this file")
      ->check(CLI::ExistingFile)
      ->excludes(askOption);
  createCommand->add_flag("--encrypt-headers", encryptHeaders,
                          "Encrypt the headers too (names and sizes); needs a password");
  createCommand->add_flag("--older-encryption", olderEncryption,
                          "Write the older encryption version (29) instead of 36");
  createCommand->add_option("OUTPUT", output, "Archive or installer to write")->required();
  createCommand->add_option("INPUT", inputs, "Files and folders to pack")->required();

  std::string archive;
  CLI::App* listCommand =
      app.add_subcommand("list", "List the entries of an archive or an installer");
  listCommand->add_option("ARCHIVE", archive, "Archive or installer")->required();
  std::string readPasswordFile;
  const char* passwordFileHelp =
      "Password for encrypted archives, on the first line of this file (otherwise it is asked "
      "on the terminal)";
  listCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);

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
  extractCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);
  testCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);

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
      create.method.method = method == "lz"     ? zub::PackMethod::kLz
                             : method == "ppmd" ? zub::PackMethod::kPpmd
                                                : zub::PackMethod::kAuto;
      for (const std::string& input : inputs) create.inputs.emplace_back(input);
      if (!comment.empty()) create.commentFile = comment;
      create.filters = !noFilters;
      if (!module.empty() && !sfx) throw zub::PackError("--module needs --sfx");
      if (askPassword && !zub::AskNewPassword(create.password)) return 1;
      if (!createPasswordFile.empty() &&
          !zub::ReadPasswordFile(createPasswordFile, create.password))
        return 1;
      create.encryptHeaders = encryptHeaders;
      if (encryptHeaders && create.password.empty())
        throw zub::PackError("--encrypt-headers needs --password or --password-file");
      if (olderEncryption) create.cryptVersion = zub::kOlderCryptVersion;
      if (!lang.empty() && !sfx) throw zub::PackError("--lang needs --sfx");
      if (!lang.empty()) create.langFile = lang;
      if (sfx)
        create.module =
            module.empty() ? zub::DefaultModulePath(argv[0]) : std::filesystem::path(module);
      if (!volumeSize.empty()) create.volumeSize = zub::ParseVolumeSize(volumeSize);
      create.numberedVolumes = volumeNames == "numbered";
      zub::CreateSummary s = zub::CreateArchive(create);
      for (const std::filesystem::path& volume : s.volumes) std::cout << volume.string() << "\n";
      std::cout << output << ": " << s.files << " files, " << s.folders << " folders, " << s.bytes
                << " bytes" << (sfx ? " (installer)" : "") << ", " << s.packed << " packed\n";
      return 0;
    }
    if (!readPasswordFile.empty() && !zub::ReadPasswordFile(readPasswordFile, extract.password))
      return 1;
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
    zub::Listing listing = zub::ListArchive(archive, extract.password);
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
