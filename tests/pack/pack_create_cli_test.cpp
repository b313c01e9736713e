// zubpack create, check-script and info as an author runs them: the script's
// warnings, links and names the archive cannot hold, reproducible output,
// what is said on the terminal, and what info tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "pack/packer_run.h"

namespace zub {
namespace {

// Sets an environment variable for the runs of one scope.
class EnvSetting {
 public:
  // Both calls copy the value into the environment, so passing the c_str() of a temporary is fine;
  // only the name is kept, as a pointer.
  EnvSetting(const char* name, const char* value) : name_(name) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
  }
  // On Windows, setting a variable to an empty value removes it; elsewhere unsetenv does. The
  // variable is therefore gone after the scope, not restored to a value it had before.
  ~EnvSetting() {
#ifdef _WIN32
    _putenv_s(name_, "");
#else
    unsetenv(name_);
#endif
  }

 private:
  // The name is not copied, so the caller's string must outlive this object; every use here passes
  // a literal.
  const char* name_;
};

// Plain substring search, so a short part such as "script.txt:2:" matches wherever it appears in
// the output.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(PackCli, ScriptWarningsCarryLineNumbersAndStrictWritesNothing) {
  WriteAll(root_ / "script.txt",
           "Title=Acme\r\nTitel=Acme\r\nSetup=app/bin/missing.sh\r\nSetup=app/readme.txt\r\n");
  WriteAll(root_ / "clean.txt", "Title=Acme\r\nSetup=app/readme.txt\r\n");
  const std::string input = (source_ / "app").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;     // on standard error
    std::vector<std::string> notSaid;  // not on standard error
  };
  const Case cases[] = {
      // Without the inputs only the script itself is checked.
      {{"check-script", "script.txt"},
       0,
       {"warning: script.txt:2: unknown command \"Titel\" (did you mean Title?)"},
       {"missing.sh"}},
      {{"check-script", "--input", input, "script.txt"},
       0,
       {"script.txt:2:", "script.txt:3: Setup runs \"app/bin/missing.sh\""},
       {"script.txt:4:"}},
      {{"check-script", "--strict", "--input", input, "script.txt"},
       1,
       {"error: script.txt:3:"},
       {}},
      {{"check-script", "--strict", "--input", input, "clean.txt"}, 0, {}, {"clean.txt"}},
      {{"create", "-q", "-c", "script.txt", "out.zub", input},
       0,
       {"warning: script.txt:2:", "script.txt:3:"},
       {"script.txt:4:"}},
      {{"create", "-q", "--strict", "-c", "script.txt", "strict.zub", input},
       1,
       {"error: script.txt:2:", "2 warnings with --strict: nothing written"},
       {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    // Each case runs from root_, so the relative script and archive names resolve there.
    const PackerRun run = Packer(c.args, root_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& text : c.said)
      EXPECT_TRUE(Has(run.err, text)) << text << "\n" << run.err;
    for (const std::string& text : c.notSaid) EXPECT_FALSE(Has(run.err, text)) << run.err;
    // Only the clean-script case has no expected text and a single forbidden one, and for it all
    // of standard error must be empty, not just free of "clean.txt".
    if (c.notSaid.size() == 1 && c.said.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
  // out.zub comes from the non-strict create above, showing that warnings alone still write the
  // archive.
  EXPECT_TRUE(fs::exists(root_ / "out.zub"));
  EXPECT_FALSE(fs::exists(root_ / "strict.zub"));
}

#ifndef _WIN32
TEST_F(PackCli, SymbolicLinksAreSkippedStoredOrFollowedAndNeverLoop) {
  // Three kinds of link: a relative one to a file, a folder link to ".." that would lead back to
  // app and loop, and one whose target does not exist.
  fs::create_symlink("readme.txt", source_ / "app" / "link.txt");
  fs::create_directory_symlink("..", source_ / "app" / "data" / "up");
  fs::create_symlink("nowhere", source_ / "app" / "dangling");
  const std::string link = (source_ / "app" / "link.txt").string();
  const std::string up = (source_ / "app" / "data" / "up").string();
  const std::string dangling = (source_ / "app" / "dangling").string();
  struct Case {
    std::string links;
    std::vector<std::string> warned;  // paths named on standard error
    std::vector<std::string> listed;  // listing lines' parts
    std::vector<std::string> notListed;
  };
  const Case cases[] = {
      {"skip",
       {link, up, dangling},
       {"app\\readme.txt"},
       {"link.txt", "app\\data\\up", "dangling"}},
      {"store",
       {},
       {"lrwxrwxrwx  app\\link.txt", "lrwxrwxrwx  app\\data\\up", "lrwxrwxrwx  app\\dangling"},
       {}},
      // Followed: the file link is a copy of its file; the folder link would
      // lead back into its own folder and the dangling one nowhere.
      {"follow", {up, dangling}, {"app\\link.txt"}, {"lrwx", "app\\data\\up", "dangling"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links);
    const fs::path archive = root_ / (c.links + ".zub");
    const PackerRun run =
        Packer({"create", "--links", c.links, archive.string(), (source_ / "app").string()}, root_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& path : c.warned) {
      EXPECT_TRUE(Has(run.err, "warning: skipped the symbolic link " + path)) << run.err;
    }
    // Only "store" warns about nothing, and then standard error must be empty.
    if (c.warned.empty()) {
      EXPECT_EQ(run.err, "");
    }
    const PackerRun list = Packer({"list", archive.string()}, root_);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const std::string& line : c.listed) EXPECT_TRUE(Has(list.out, line)) << line << list.out;
    for (const std::string& name : c.notListed) EXPECT_FALSE(Has(list.out, name)) << list.out;
    // Every mode must also give an archive that passes the packer's own test command.
    EXPECT_EQ(Packer({"test", archive.string()}, root_).exitCode, 0);
  }
  // A stored link holds its target's text as its data.
  const fs::path work = Folder("work");
  ASSERT_EQ(Packer({"extract", (root_ / "store.zub").string()}, work).exitCode, 0);
  EXPECT_EQ(ReadAll(work / "app" / "link.txt"), "readme.txt");

  // The links made above are still in the tree, so a create with --strict and no --links choice
  // must end with exit 1 and leave no file.
  const PackerRun strict = Packer(
      {"create", "--strict", (root_ / "strict.zub").string(), (source_ / "app").string()}, root_);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_FALSE(fs::exists(root_ / "strict.zub"));
}

TEST_F(PackCli, NameThatIsNoUtf8IsSkippedWithItsBytesShown) {
  // Byte 0xff can never occur in UTF-8, so the name cannot be stored as it is.
  WriteAll(source_ / "app" / "bad\xff\x01name.txt", "x");
  // The warning spells each raw byte as a \x escape after the input path and a forward slash.
  const std::string shown = (source_ / "app").string() + "/bad\\xff\\x01name.txt";
  const fs::path archive = root_ / "app.zub";
  const PackerRun run = Packer({"create", archive.string(), (source_ / "app").string()}, root_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "warning: the name of " + shown + " is not valid UTF-8")) << run.err;
  const PackerRun list = Packer({"list", archive.string()}, root_);
  EXPECT_TRUE(Has(list.out, "app\\readme.txt")) << list.out;
  // The bad name is skipped while the rest of the folder is still packed.
  EXPECT_FALSE(Has(list.out, "name.txt")) << list.out;

  const PackerRun strict = Packer(
      {"create", "--strict", (root_ / "strict.zub").string(), (source_ / "app").string()}, root_);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_TRUE(Has(strict.err, shown)) << strict.err;
  EXPECT_FALSE(fs::exists(root_ / "strict.zub"));
}
#endif

// The same tree, made twice in opposite orders (so the system lists it in
// other orders and its folders have other times), packed into folders of
// other times, gives the same installer byte for byte.
TEST_F(PackCli, SameInputsGiveTheSameInstaller) {
#ifdef _WIN32
  GTEST_SKIP() << "compares the packer's output under the POSIX file calls only";
#endif
  const std::vector<std::pair<std::string, std::string>> files = {
      {"app/readme.txt", "read me"},       {"app/b/zeta.txt", std::string(5000, 'z')},
      {"app/b/alpha.txt", Noise(3000, 1)}, {"app/a/Beta.txt", "beta"},
      {"app/a/gamma.txt", "gamma"},        {"app/empty/", ""},
  };
  // All files get one time, 30 days before the source folder's own time, so that none falls in the
  // minute that the epoch check below counts.
  const auto fileTime = fs::last_write_time(source_) - std::chrono::hours(24 * 30);
  const auto make = [&](const fs::path& root, bool reversed, std::chrono::hours folderShift) {
    std::vector<std::pair<std::string, std::string>> order = files;
    if (reversed) std::reverse(order.begin(), order.end());
    // The reversed order creates the same entries in the opposite sequence, so the system lists
    // them differently.
    for (const auto& [name, content] : order) {
      if (name.back() == '/') {
        fs::create_directories(root / name);
      } else {
        WriteAll(root / name, content);
      }
    }
    // Times are set only after every entry exists, because creating an entry inside a folder
    // changes that folder's time.
    for (const auto& [name, content] : files) {
      if (name.back() != '/') fs::last_write_time(root / name, fileTime);
    }
    // Folder times are set last, and the shift differs per tree: one hour for "one" and seven for
    // "two".
    for (const char* folder : {"app", "app/a", "app/b", "app/empty"})
      fs::last_write_time(root / folder, fileTime + folderShift);
  };
  make(root_ / "one", false, std::chrono::hours(1));
  make(root_ / "two", true, std::chrono::hours(7));
  WriteAll(root_ / "script.txt", "Title=Same\r\nSetup=app/readme.txt\r\n");
  WriteAll(root_ / "module.bin", Noise(4000, 9));
  const auto pack = [&](const std::string& tree, const std::string& out) {
    fs::create_directories((root_ / out).parent_path());
    // Output names are relative to root_, where the packer runs.
    const PackerRun run =
        Packer({"create", "-q", "-m3", "-s", "-c", "script.txt",
                "--sfx=" + (root_ / "module.bin").string(), out, (root_ / tree / "app").string()},
               root_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadAll(root_ / out);
  };
  // The output folders' own times differ.
  Folder("out1");
  Folder("out2");
  fs::last_write_time(root_ / "out1", fileTime - std::chrono::hours(100));

  // Without SOURCE_DATE_EPOCH the folders keep their own times.
  const std::string first = pack("one", "out1/setup");
  // Same tree into an output folder with another time: the bytes must match, so the output
  // folder's time must not reach the installer.
  EXPECT_EQ(pack("one", "out2/setup"), first);
  // Tree "two" differs only in folder times (and creation order), and without the variable those
  // times are stored, so the bytes differ.
  EXPECT_NE(pack("two", "out2/other"), first);

  const int64_t epoch = 1700000000;
  // From here on, folder times are replaced by the epoch, so both trees must give one result,
  // which differs from the earlier one.
  EnvSetting setting("SOURCE_DATE_EPOCH", std::to_string(epoch).c_str());
  const std::string fixed = pack("one", "out1/fixed");
  EXPECT_EQ(pack("two", "out2/fixed"), fixed);
  EXPECT_NE(fixed, first);
  // The folders carry that time; the files keep their own.
  const std::time_t t = static_cast<std::time_t>(epoch);
  char when[32];
  // localtime is used because the expected string must match what list prints for that time, down
  // to the minute.
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
  const PackerRun list = Packer({"list", (root_ / "out1" / "fixed").string()}, root_);
  size_t folders = 0;
  // Each match of the formatted time counts one entry. Exactly 4 means the folders app, app/a,
  // app/b and app/empty carry the epoch and no file does.
  for (size_t p = list.out.find(when); p != std::string::npos; p = list.out.find(when, p + 1))
    folders++;
  EXPECT_EQ(folders, 4u) << when << "\n" << list.out;

  // Replaces the value while the earlier setting is still alive; destruction in reverse order
  // unsets it twice, which does no harm.
  EnvSetting bad("SOURCE_DATE_EPOCH", "yesterday");
  const PackerRun refused = Packer({"create", "x.zub", (root_ / "one" / "app").string()}, root_);
  // A value that is not a number stops the run with exit 2 before anything is packed.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(Has(refused.err, "SOURCE_DATE_EPOCH")) << refused.err;
}

TEST_F(PackCli, VerboseNamesEachEntryQuietSaysNothing) {
  const fs::path archive = root_ / "app.zub";
  const std::string input = (source_ / "app").string();
  const PackerRun verbose = Packer({"create", "-v", archive.string(), input}, root_);
  EXPECT_EQ(verbose.exitCode, 0);
  // "Adding app\" is the top folder itself, named with a trailing backslash.
  for (const char* name :
       {"Adding app\\\n", "Adding app\\data\\numbers.txt\n", "Adding app\\readme.txt\n"})
    EXPECT_TRUE(Has(verbose.out, name)) << verbose.out;
  EXPECT_TRUE(Has(verbose.out, "4 files, 2 folders")) << verbose.out;

  struct Case {
    std::vector<std::string> args;
    std::string out;  // exactly
  };
  // Each case's standard output must match exactly: only test without -q prints anything ("All
  // OK"), and extract stays silent even without -q.
  const Case cases[] = {
      {{"create", "-q", (root_ / "q.zub").string(), input}, ""},
      {{"test", "-q", archive.string()}, ""},
      {{"test", archive.string()}, "All OK\n"},
      {{"extract", "-q", archive.string(), "quiet"}, ""},
      {{"extract", archive.string(), "plain"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const PackerRun run = Packer(c.args, root_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  // The quiet extraction must still reproduce the whole source tree.
  EXPECT_EQ(Tree(root_ / "quiet"), Tree(source_));
}

TEST_F(PackCli, InfoTellsWhatTheArchiveIsMadeOf) {
  // 40000 + 20000 bytes, so the module is 60000 bytes long and the archive starts at offset 60000.
  WriteAll(root_ / "module.bin", std::string(40000, 'M') + Noise(20000, 3));
  // 8 + 12 + 12 + 22 = 54 bytes in 4 lines. The leading "; Acme" line is shown as the first line
  // but is not counted among the commands.
  const std::string script = "; Acme\r\nTitle=Acme\r\nText=Hello\r\nSetup=app/readme.txt\r\n";
  WriteAll(root_ / "script.txt", script);
  WriteAll(root_ / "pw", "secret\n");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{},
       {"Installer module: none", "Archive offset: 0\n", "Volumes: 1\n", "Solid: no\n",
        "Encrypted: no\n", "Entries: 4 files, 2 folders\n", "Methods: LZ 1, stored 3\n",
        "Levels: -m3 1\n", "Comment: none\n"}},
      {{"--sfx=" + (root_ / "module.bin").string(), "-c", "script.txt", "--method", "ppmd"},
       {"Installer module: 60000 bytes\n", "Archive offset: 60000\n", "Methods: PPMd 1, stored 3\n",
        "Comment: " + std::to_string(script.size()) + " bytes, 4 lines\n", "first line: ; Acme\n",
        "commands: Title, Text, Setup\n"}},
      {{"-s"}, {"Solid: yes\n", "Methods: solid continuation 1, stored 3\n"}},
      {{"--password-file", "pw"},
       {"Encrypted: data of 4 entries\n", "Methods: encrypted 1, stored 3\n"}},
      {{"--password-file", "pw", "--encrypt-headers"}, {"Encrypted: headers and data\n"}},
      {{"--volume-size", "64k", "-m1"}, {"Entries: 4 files, 2 folders\n"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "info" + std::to_string(n++) + ".zub";
    std::vector<std::string> options = c.options;
    // The default method is pinned to lz unless a case names its own, as the ppmd case does, so
    // the Methods line can be compared.
    if (std::find(options.begin(), options.end(), "--method") == options.end()) {
      options.push_back("--method");
      options.push_back("lz");
    }
    // Archives are named info0.zub, info1.zub and so on, after each case's position in the table.
    const fs::path archive = Pack(name, options);
    // The volume case is the sixth, so its name is info5.zub and its first part is
    // info5.part1.zub: dropping the 4 characters of ".zub" gives info5, to which ".part1.zub" is
    // added.
    const fs::path first = c.options.size() > 1 && c.options[0] == "--volume-size"
                               ? root_ / (name.substr(0, name.size() - 4) + ".part1.zub")
                               : archive;
    SCOPED_TRACE(name);
    // The password file is given to info for every archive, encrypted or not.
    const PackerRun info = Packer({"info", "--password-file", "pw", first.string()}, root_);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    if (first != archive) {
      size_t volumes = 0;
      for (const auto& item : fs::directory_iterator(root_))
        volumes += item.path().filename().string().rfind("info5.part", 0) == 0;
      EXPECT_GE(volumes, 2u);
      // info, given only the first part, must count as many volumes as lie on disk.
      EXPECT_TRUE(Has(info.out, "Volumes: " + std::to_string(volumes) + "\n")) << info.out;
    }
    for (const std::string& text : c.said)
      EXPECT_TRUE(Has(info.out, text)) << text << "\n" << info.out;
  }
}

#ifndef _WIN32
// The progress line, with its rate and time left, is drawn on standard error
// when that is a terminal, and not with -q.
TEST_F(PackCli, ProgressIsDrawnOnATerminal) {
  std::string words;
  // Numbers repeat every 9973 words, and the loop stops at the first size of at least 24,000,000
  // bytes, which the progress line shows as "24.0 MB".
  for (uint32_t i = 0; words.size() < 24000000; i++)
    words += "word" + std::to_string(i % 9973) + " ";
  WriteAll(root_ / "big" / "words.txt", words);
  const auto runOnTerminal = [&](const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string program = std::string(ZUB_BUILD_DIR) + "/zubpack";
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into "all", which must stay alive until execv.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    // In the child, only standard error goes to the terminal; standard input and output go to
    // /dev/null, so everything read from the master side is what the packer drew there.
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(slave, 2);
      close(master);
      if (chdir(root_.c_str()) != 0) _exit(127);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The parent must drop its copy of the terminal side, or the read below would never see the
    // end once the child has exited.
    close(slave);
    std::string seen;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      // Everything the child wrote before exiting has been gathered by this point.
      if (n <= 0) break;  // EIO once the program has ended
      seen.append(buffer, size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed chdir or execv shows here as exit status 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    return seen;
  };
  const std::string drawn = runOnTerminal({"create", "-m1", "a.zub", "big"});
  EXPECT_TRUE(Has(drawn, "24.0 MB")) << drawn;
  EXPECT_TRUE(Has(drawn, "B/s")) << drawn;
  EXPECT_TRUE(Has(drawn, " left")) << drawn;
  // With -q nothing at all may reach the terminal, not even a final line.
  EXPECT_EQ(runOnTerminal({"create", "-q", "-m1", "b.zub", "big"}), "");
}
#endif

}  // namespace
}  // namespace zub
