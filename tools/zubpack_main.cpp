// Entry point of the packer: thin command-line handling over src/pack.
//
// Exit codes (docs/zubpack.md): 0 done; 1 the command failed (a file that
// cannot be read or written, no archive, warnings under --strict); 2 a usage
// error (an unknown option, a missing argument, options that exclude each
// other); extract and test end with the installer's own codes (3 damaged
// data, 6 cannot open, 9 cannot create, 255 stopped, ...).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/console_terminal.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_info.h"
#include "pack/lang_template.h"
#include "pack/pack_extract.h"
#include "pack/packer.h"
#include "pack/progress_line.h"
#include "pack/script_check.h"
#include "pack/volume_splitter.h"

namespace {

// Printed by the --version flag and nothing else.
constexpr char kVersion[] = "zubpack 1.1";
// Returned when a command itself fails: a PackError or any other std::exception, a password that
// cannot be read or entered, and check-script warnings under --strict.
constexpr int kExitFailed = 1;
// Returned for parser complaints other than --help and --version, and for each UsageError thrown
// after parsing.
constexpr int kExitUsage = 2;

// A command line that asks for something that cannot be done as asked.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only prints, to standard error; the exit code is decided by the caller. Create hands strict on
// through its options, and check-script counts the warnings itself.
void Warn(const std::string& text, bool strict) {
  std::cerr << "zubpack: " << (strict ? "error: " : "warning: ") << text << "\n";
}

// SOURCE_DATE_EPOCH, when set: a whole number of seconds since 1970.
std::optional<int64_t> SourceDateEpoch() {
  // Unset and empty are treated alike: no value, so create.sourceDateEpoch stays empty.
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || value[0] == 0) return std::nullopt;
  int64_t seconds = 0;
  for (const char* p = value; *p != 0; p++) {
    // Anything but a digit is refused, including a sign, a space or a decimal point. The bound
    // checks, before multiplying, that seconds * 10 + 9 still fits in int64_t:
    // (9223372036854775807 - 9) / 10 is 922337203685477579, and that times 10 plus 9 is
    // 9223372036854775799.
    if (*p < '0' || *p > '9' || seconds > (INT64_MAX - 9) / 10)
      throw UsageError("SOURCE_DATE_EPOCH must be a whole number of seconds, not \"" +
                       std::string(value) + "\"");
    // Accumulates decimal digits from the left: "172" gives 1, then 17, then 172.
    seconds = seconds * 10 + (*p - '0');
  }
  return seconds;
}

// "--sfx=MODULE" is short for "--sfx --module MODULE".
std::vector<std::string> Arguments(int argc, char** argv) {
  // Skips argv[0]; CLI11 is given only the arguments.
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // A prefix test, because rfind starting at position 0 can only match there. "--sfx=setup"
    // becomes three arguments, and substr(6) drops the six characters of "--sfx=".
    if (arg.rfind("--sfx=", 0) == 0) {
      args.push_back("--sfx");
      args.push_back("--module");
      args.push_back(arg.substr(6));
    } else {
      args.push_back(arg);
    }
  }
  // The vector form of parse takes its arguments from the back, so the list is reversed to keep
  // the user's order.
  std::reverse(args.begin(), args.end());  // CLI11 takes them in reverse order
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zubpack: makes Zub archives and self-extracting installers", "zubpack"};
  // Exactly one subcommand must be given, so exactly one of the branches below runs after parsing.
  app.require_subcommand(1);
  app.set_version_flag("--version", kVersion, "Print the version and exit");

  // The option objects and the plain variables are filled in by the parser and only read after
  // parse returns, in the matching branch.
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
  // Set before the option is bound, so 3 stays when -m is not given.
  create.level = 3;
  createCommand
      ->add_option("-m,--level", create.level,
                   "Compression level (default 3). Against 3 on text, roughly: 0 stores; 1 "
                   "takes 0.5 times its time for 10 % more bytes, 2 0.6 times for 7 % more, "
                   "4 11 times for 15 % fewer, 5 19 times for 23 % fewer (LZ; with --method "
                   "auto, text that suits PPMd packs some 24 % smaller at 3 for about 4 times "
                   "the time, and 5 then takes about 2.7 times 3's time)")
      ->check(CLI::Range(0, 5));
  // Kept as text and mapped to a PackMethod in the create branch; IsMember limits it to the three
  // names.
  std::string method = "auto";
  createCommand
      ->add_option("--method", method,
                   "Compression method: lz, ppmd, or auto, which from level 3 on tries both "
                   "on the start of each file and of every further MiB, switching where the "
                   "other codes clearly smaller; programs (x86 ELF and PE images) take LZ "
                   "untried (default auto)")
      ->check(CLI::IsMember({"auto", "lz", "ppmd"}));
  // Bound straight into create.method, so an unset option leaves the level's default untouched.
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
                   "Threads (default: one per processor; 1 packs on one thread): a non-solid "
                   "archive's files are compressed in parallel; a solid archive's are read and "
                   "tried ahead of its one stream, whose match finder (level 5) searches beside "
                   "the parse. The archive is the same for any count")
      ->check(CLI::Range(1, 1024));
  createCommand->add_flag("-s,--solid", create.solid,
                          "Solid archive: each file continues the compression of the files "
                          "before it (smaller, but the files are extracted together)");
  // The size stays a string until ParseVolumeSize reads its suffix in the create branch.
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
  // Kept as a pointer so --password-file can exclude it; the parser then refuses a command that
  // gives both.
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
  // Shared by create and check-script, so either fills it and one mapping after parsing serves
  // both.
  std::string links = "skip";
  createCommand
      ->add_option("--links", links,
                   "Symbolic links: skip (with a warning naming each; the default), store (as "
                   "link entries of the Unix host: the installer writes each as a small file "
                   "holding its target), or follow (pack what they point to; links that lead "
                   "back into their own folders are skipped)")
      ->check(CLI::IsMember({"skip", "store", "follow"}));
  // Also shared: for create it makes warnings into errors, for check-script it turns them into
  // exit code 1.
  bool strict = false;
  createCommand->add_flag("--strict", strict,
                          "Treat warnings (the script's, skipped links and names) as errors: "
                          "nothing is written");
  bool quiet = false, verbose = false;
  // Kept so that --verbose can exclude --quiet.
  CLI::Option* createQuiet =
      createCommand->add_flag("-q,--quiet", quiet, "No progress and no summary line");
  createCommand->add_flag("-v,--verbose", verbose, "Name each entry as it is packed")
      ->excludes(createQuiet);
  // OUTPUT is filled first, and every remaining positional goes into INPUT.
  createCommand->add_option("OUTPUT", output, "Archive or installer to write")->required();
  createCommand->add_option("INPUT", inputs, "Files and folders to pack")->required();

  std::string scriptFile;
  std::vector<std::string> scriptInputs;
  CLI::App* checkCommand = app.add_subcommand(
      "check-script",
      "Check an installer script: unknown commands, ignored values, unbalanced blocks, and "
      "(with --input) files named by Setup, Presetup and Shortcut; see docs/script.md");
  checkCommand->add_option("FILE", scriptFile, "The script (the comment file)")
      ->required()
      ->check(CLI::ExistingFile);
  // Each --input takes one value; more inputs need the option repeated.
  checkCommand
      ->add_option("--input", scriptInputs,
                   "A file or folder that will be packed with the script (repeatable)")
      ->allow_extra_args(false);
  checkCommand->add_option("--links", links, "Symbolic links among the inputs, as for create")
      ->check(CLI::IsMember({"skip", "store", "follow"}));
  checkCommand->add_flag("--strict", strict, "Exit with 1 when there is any warning");

  std::string infoArchive;
  CLI::App* infoCommand = app.add_subcommand(
      "info",
      "Show what an archive or installer is made of: module, offset, volumes, solid, "
      "encryption, methods, comment");
  infoCommand->add_option("ARCHIVE", infoArchive, "Archive or installer")->required();

  std::string archive;
  CLI::App* listCommand =
      app.add_subcommand("list", "List the entries of an archive or an installer");
  listCommand->add_option("ARCHIVE", archive, "Archive or installer")->required();
  // One file variable serves list, extract, test and info, and it is read once, after the create
  // and check-script branches have returned.
  std::string readPasswordFile;
  const char* passwordFileHelp =
      "Password for encrypted archives, on the first line of this file (otherwise it is asked "
      "on the terminal)";
  listCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);

  // Extract and test bind the same struct, so the archive, quiet and listing flags land in one
  // place whichever of them was given.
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
  // The same quiet and verbose pair is added to both commands, each with verbose excluding quiet.
  for (CLI::App* command : {extractCommand, testCommand}) {
    CLI::Option* quietOption = command->add_flag(
        "-q,--quiet", extract.quiet, "Nothing but errors and questions: no progress, no summary");
    command->add_flag("-v,--verbose", extract.listEntries, "Name each entry")
        ->excludes(quietOption);
  }
  extractCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);
  testCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);
  infoCommand->add_option("--password-file", readPasswordFile, passwordFileHelp)
      ->check(CLI::ExistingFile);

  std::string templateOutput;
  CLI::App* templateCommand = app.add_subcommand(
      "lang-template",
      "Write a translation block with every text of the installer module, to translate");
  templateCommand->add_option("OUTPUT", templateOutput, "File to write (default: standard output)");

  try {
    // app.exit prints the help, the version or the complaint and returns 0 only for the first two,
    // so every other error becomes kExitUsage.
    app.parse(Arguments(argc, argv));
  } catch (const CLI::ParseError& e) {
    // --help and --version end well; every other complaint about the
    // command line is a usage error, whatever number the parser gives it.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  // IsMember has already limited the text to three names, so the last arm only ever sees "skip".
  const zub::LinkPolicy linkPolicy = links == "store"    ? zub::LinkPolicy::Store
                                     : links == "follow" ? zub::LinkPolicy::Follow
                                                         : zub::LinkPolicy::Skip;

  try {
    // A subcommand converts to true only when it was parsed.
    if (*createCommand) {
      create.output = output;
      create.method.method = method == "lz"     ? zub::PackMethod::kLz
                             : method == "ppmd" ? zub::PackMethod::kPpmd
                                                : zub::PackMethod::kAuto;
      for (const std::string& input : inputs) create.inputs.emplace_back(input);
      if (!comment.empty()) create.commentFile = comment;
      create.filters = !noFilters;
      // Rules the option table does not express are checked here and become usage errors (exit 2)
      // before anything is read or written.
      if (!module.empty() && !sfx) throw UsageError("--module needs --sfx");
      if (encryptHeaders && !askPassword && createPasswordFile.empty())
        throw UsageError("--encrypt-headers needs --password or --password-file");
      if (!lang.empty() && !sfx) throw UsageError("--lang needs --sfx");
      // Read only for create; a malformed value throws UsageError and ends with exit 2.
      create.sourceDateEpoch = SourceDateEpoch();
      // The two password sources exclude each other, so at most one of these fills
      // create.password. A failure returns 1 without a message from here.
      if (askPassword && !zub::AskNewPassword(create.password)) return kExitFailed;
      if (!createPasswordFile.empty() &&
          !zub::ReadPasswordFile(createPasswordFile, create.password))
        return kExitFailed;
      create.encryptHeaders = encryptHeaders;
      if (olderEncryption) create.cryptVersion = zub::kOlderCryptVersion;
      if (!lang.empty()) create.langFile = lang;
      // Without --module the default path is worked out from argv[0].
      if (sfx)
        create.module =
            module.empty() ? zub::DefaultModulePath(argv[0]) : std::filesystem::path(module);
      if (!volumeSize.empty()) {
        // A bad size is the user's input, so the packer's PackError is rethrown as a UsageError:
        // exit 2 instead of 1.
        try {
          create.volumeSize = zub::ParseVolumeSize(volumeSize);
        } catch (const zub::PackError& e) {
          throw UsageError(e.what());
        }
      }
      // "extension" is the only other accepted value, and it gives false.
      create.numberedVolumes = volumeNames == "numbered";
      create.links = linkPolicy;
      create.strict = strict;
      // Progress is drawn only when stderr is a terminal and --quiet is absent; verbose naming is
      // passed on either way.
      zub::CreateReporter reporter(verbose, !quiet && zub::ConsoleIsTerminal(zub::kConsoleErr));
      create.progress = &reporter;
      // Erases the progress line before each warning so the two texts do not share a line. The
      // lambda captures reporter by reference, which is valid while CreateArchive runs within this
      // scope.
      create.warn = [&](const std::string& text) {
        reporter.erase();
        Warn(text, strict);
      };
      zub::CreateSummary s = zub::CreateArchive(create);
      // Under --quiet both the volume names and the summary are left out.
      if (quiet) return 0;
      for (const std::filesystem::path& volume : s.volumes) std::cout << volume.string() << "\n";
      std::cout << output << ": " << s.files << " files, " << s.folders << " folders, " << s.bytes
                << " bytes" << (sfx ? " (installer)" : "") << ", " << s.packed << " packed\n";
      return 0;
    }
    if (*checkCommand) {
      // Read in binary, so the checker sees the script's bytes unchanged.
      std::ifstream in(scriptFile, std::ios::binary);
      const zub::Bytes bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      // Reading to the end sets eof together with fail, so only a failure without eof, such as a
      // file that will not open, counts as an error here.
      if (!in && !in.eof()) throw zub::PackError("cannot read " + scriptFile);
      uint32_t warnings = 0;
      zub::PackedNames packed;
      // The inputs are walked only when --input was given; otherwise CheckScript gets null and
      // does not check the named files.
      if (!scriptInputs.empty()) {
        zub::SourceWalkOptions walk;
        walk.links = linkPolicy;
        std::vector<std::filesystem::path> paths(scriptInputs.begin(), scriptInputs.end());
        packed = zub::PackedNames(zub::WalkSources(paths, walk));
      }
      for (const zub::ScriptNotice& notice :
           zub::CheckScript(bytes, scriptInputs.empty() ? nullptr : &packed)) {
        Warn(scriptFile + ":" + std::to_string(notice.line) + ": " + notice.text, strict);
        warnings++;
      }
      // Without --strict, warnings are printed but the exit code stays 0.
      return strict && warnings > 0 ? kExitFailed : 0;
    }
    // Placed after the create and check-script branches, which have already returned;
    // lang-template never sets this variable.
    if (!readPasswordFile.empty() && !zub::ReadPasswordFile(readPasswordFile, extract.password))
      return kExitFailed;
    if (*infoCommand) {
      const zub::ArchiveInfo info = zub::ReadArchiveInfo(infoArchive, extract.password);
      zub::PrintArchiveInfo(info, std::cout);
      // Damaged data exits with 3, the same code the installer uses for it.
      return info.damaged ? 3 : 0;
    }
    if (*templateCommand) {
      const std::string text = zub::TranslationTemplate();
      if (templateOutput.empty()) {
        std::cout << text;
        return 0;
      }
      // trunc replaces any earlier content of the file.
      std::ofstream out(templateOutput, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      // The stream is tested after close, so a failure to open, write or close all end as a
      // PackError and exit 1.
      if (!out) throw zub::PackError("cannot write " + templateOutput);
      return 0;
    }
    if (*extractCommand || *testCommand) {
      // Extract and test share one runner; only this flag tells them apart.
      extract.test = testCommand->parsed();
      // --overwrite and --keep exclude each other; with neither given, each existing file is asked
      // about.
      extract.replace = overwrite ? zub::ReplacePolicy::ReplaceAll
                        : keep    ? zub::ReplacePolicy::KeepAll
                                  : zub::ReplacePolicy::Ask;
      return zub::RunExtractCommand(extract);
    }
    // With exactly one subcommand required and every other one returned above, only list reaches
    // this point.
    zub::Listing listing = zub::ListArchive(archive, extract.password);
    zub::PrintListing(listing, std::cout);
    return listing.damaged ? 3 : 0;
  } catch (const UsageError& e) {
    std::cerr << "zubpack: " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  } catch (const zub::PackError& e) {
    std::cerr << "zubpack: " << e.what() << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "zubpack: " << e.what() << "\n";
    return kExitFailed;
  }
}
