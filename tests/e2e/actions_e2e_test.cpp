// The script's actions outside the installer, through the built module: the
// Setup and Presetup programs, Delete before extraction, shortcuts as
// desktop entries, saved destinations, and the temp folder of the temp mode.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "pack/archive_writer.h"

namespace zub::test {
namespace {

using ActionsE2E = InstallerE2E;

// The Unix host and the attributes 0100000 | 0755 mark a regular file with mode rwxr-xr-x, so the
// extracted copy can be executed.
EntryShape ProgramEntry(std::string name, const std::string& content) {
  EntryShape e = StoredFile(std::move(name), content);
  e.hostSystem = kHostUnix;
  e.attributes = 0100000 | 0755;
  return e;
}

// Returns only lines ended by '\n'. Text after the last newline is dropped, and an empty file
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// lstat reports a symbolic link's own mode, not its target's. Only permission bits are kept, and
// 0xFFFFFFFF, which no real mode can equal, means the path could not be read.
uint32_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFFFFFu;
}

// The program the installers run, from the build.
std::string MarkerProgram() {
  // The marker program writes the folder it ran in, then each argument on its own line, to the
  // file named by ZUB_MARKER.
  return ReadWholeFile(ZUB_MARKER_PROGRAM);
}

TEST_F(ActionsE2E, SetupRunsWithTheCommandTailAndTempModeWaitsForIt) {
  const std::string tmp = temp_.Native("tmp");
  fs::create_directory(tmp);
  // TMPDIR points into the test's own folder, so the temp-mode folder ZubSFX0 can be found and
  // shown to be removed.
  EnvOverride tmpdir("TMPDIR", tmp);
  const std::string marker = temp_.Native("marker.txt");
  EnvOverride markerFile("ZUB_MARKER", marker);
  const std::string program = MarkerProgram();
  ASSERT_FALSE(program.empty());

  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> args;
    std::string ranIn;
    std::vector<std::string> arguments;
    bool waited;
  } cases[] = {
      {"temp mode, silent switch from the command line",
       "TempMode\r\nSetup=bin\\setup first\r\n",
       {"-s"},
       tmp + "/ZubSFX0",
       {"first", "-s"},
       true},
      {"quoted program and grouped arguments, the tail after them",
       "Silent=1\r\nTempMode\r\nSetup=\"bin\\setup\" \"two words\" x\r\n",
       {"/S", "tail"},
       tmp + "/ZubSFX0",
       {"two words", "x", "/S", "tail"},
       true},
      {"outside temp mode Setup is started, not waited for",
       "Silent=1\r\nSetup=bin\\setup\r\n",
       {},
       Dest(),
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    Build([&](ArchiveWriter& w) {
      w.Comment(c.script);
      w.Entry(ProgramEntry("bin\\setup", program), AsBytes(program));
    });
    const ModuleRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The program writes its marker half a second after it started.
    EXPECT_EQ(fs::exists(marker), c.waited);
    for (int i = 0; i < 100 && !fs::exists(marker); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> expected{c.ranIn};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Lines(ReadWholeFile(marker)), expected);
    // The temp folder is gone once the program it ran has ended.
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

TEST_F(ActionsE2E, PresetupRunsBeforeExtractionAndAMissingOneIsSkipped) {
  const std::string marker = temp_.Native("marker.txt");
  EnvOverride markerFile("ZUB_MARKER", marker);
  EnvOverride delay("ZUB_MARKER_DELAY_MS", "0");
  // A program of that name is on the search path, but not in the
  // destination: a Presetup that is not there is skipped, not looked for.
  const std::string path = temp_.Native("path");
  fs::create_directory(path);
  // The test's folder goes first on PATH, so a search of the path would find "onpath".
  fs::copy_file(ZUB_MARKER_PROGRAM, path + "/onpath");
  char oldPath[4096] = {};
  OsGetEnv("PATH", oldPath, sizeof oldPath);
  EnvOverride searchPath("PATH", path + ":" + oldPath);
  const std::string installed = temp_.Native("installed");
  fs::create_directory(installed);
  // The script names this copy by its absolute path, written with backslashes.
  fs::copy_file(ZUB_MARKER_PROGRAM, installed + "/pre");

  const struct {
    const char* what;
    std::string script;
    bool ran;
  } cases[] = {
      {"missing, also with .exe", "Presetup=onpath\r\n", false},
      {"an absolute program, waited for", "Presetup=" + temp_.Name("installed\\pre") + " p\r\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    Build([&](ArchiveWriter& w) {
      w.Comment("Silent=1\r\n" + c.script);
      w.File("a.txt", "alpha");
    });
    const ModuleRun run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");
    if (c.ran) {
      // The Presetup program ran in the destination folder with its one argument, "p".
      EXPECT_EQ(Lines(ReadWholeFile(marker)), (std::vector<std::string>{Dest(), "p"}));
    } else {
      EXPECT_FALSE(fs::exists(marker));
      // Skipping a missing Presetup also writes nothing to the error output.
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST_F(ActionsE2E, DeleteRemovesMatchesInsideTheDestinationOnly) {
  const std::string outside = temp_.Native("outside");
  fs::create_directories(outside + "/inner");
  temp_.WriteFile("outside/victim.txt", "keep");
  temp_.WriteFile("outside/inner/deep.txt", "keep");
  // Builds a destination with files, nested folders and two directory links to a folder outside
  // it, whose files must survive every Delete line.
  const auto prepare = [&] {
    fs::remove_all(Dest());
    fs::create_directories(Dest("sub/deeper"));
    fs::create_directories(Dest("other"));
    temp_.WriteFile("dest/old.txt", "old");
    temp_.WriteFile("dest/keep.dat", "keep");
    temp_.WriteFile("dest/sub/deeper/x", "x");
    temp_.WriteFile("dest/other/y.txt", "y");
    fs::create_directory_symlink(outside, Dest("link"));
    fs::create_directory_symlink(outside + "/inner", Dest("innerlink"));
  };
  prepare();
  Build([](ArchiveWriter& w) {
    w.Comment(
        "Silent=1\r\n"
        "Delete=*.txt\r\n"                    // a mask: old.txt, before a.txt arrives
        "Delete=sub\r\n"                      // a folder with everything in it
        "Delete=other\\y.txt\r\n"             // a file in a subfolder
        "Delete=..\\outside\\victim.txt\r\n"  // out of the destination: refused
        "Delete=link\\*\r\n"                  // through a link: refused
        "Delete=innerlink\r\n");              // the link itself goes, not its folder
    w.File("a.txt", "alpha");
  });
  const ModuleRun run = Run({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> left;
  // The iterator does not follow directory links, so "link" is listed as a single entry and the
  // outside files never appear.
  for (const auto& entry : fs::recursive_directory_iterator(Dest())) {
    left.push_back(entry.path().lexically_relative(Dest()).generic_string());
  }
  std::sort(left.begin(), left.end());
  // "link" and "other" remain: the link was not followed, and "other" lost only y.txt. a.txt was
  // extracted after the Delete lines ran.
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "keep.dat", "link", "other"}));
  EXPECT_EQ(temp_.ReadFile("outside/victim.txt"), "keep");
  EXPECT_EQ(temp_.ReadFile("outside/inner/deep.txt"), "keep");

  // A mask at the user's home removes files there but never a folder.
  for (const bool home : {false, true}) {
    SCOPED_TRACE(home ? "destination is the home folder" : "destination is a subfolder");
    EnvOverride homeFolder("HOME", home ? Dest() : temp_.Native("home"));
    fs::remove_all(Dest());
    fs::create_directories(Dest("folder"));
    temp_.WriteFile("dest/folder/f", "f");
    Build([](ArchiveWriter& w) {
      w.Comment("Silent=1\r\nDelete=*\r\n");
      w.File("a.txt", "alpha");
    });
    const ModuleRun masked = Run({});
    EXPECT_EQ(masked.exitCode, 0) << masked.err;
    // "folder" survives only when HOME is the destination; in a subfolder Delete=* removes it
    // along with its file.
    EXPECT_EQ(fs::exists(Dest("folder/f")), home);
  }
}

TEST_F(ActionsE2E, ShortcutsBecomeDesktopEntries) {
  // HOME, XDG_DATA_HOME and XDG_CONFIG_HOME all point into the test's folder, so every desktop
  // entry lands where the test can list it.
  const std::string home = temp_.Native("home");
  const std::string data = temp_.Native("data");
  const std::string config = temp_.Native("config");
  fs::create_directories(config);
  // The desktop folder is the one the user's folder settings name.
  temp_.WriteFile("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
  EnvOverride homeFolder("HOME", home);
  EnvOverride dataHome("XDG_DATA_HOME", data);
  EnvOverride configHome("XDG_CONFIG_HOME", config);
  const std::string desktop = home + "/Arbeitsfläche";

  Build([](ArchiveWriter& w) {
    w.Comment(
        "Silent=1\r\n"
        "Shortcut=D,bin\\app --flag \"\"a b\"\",,Starts 100% of it,,bin\\app.png\r\n"
        "Shortcut=P,bin\\app,My Suite,,Tool.lnk\r\n"
        "Shortcut=s,bin\\app,,,Menu Entry\r\n"
        "Shortcut=T,\"\"bin\\app\"\" -q,,,\r\n"
        // Climbing out of the special folder ends inside it.
        "Shortcut=P,bin\\app,..\\..\\..\\escape,,x\r\n"
        "Shortcut=D,bin\\app,,,..\\..\\escape\r\n"
        "Shortcut=D,bin\\app,sub\\..,,refused\r\n");
    w.Entry(ProgramEntry("bin\\app", "#!/bin/sh\n"), AsBytes("#!/bin/sh\n"));
    w.File("bin\\app.png", "icon");
  });
  const ModuleRun run = Run({});
  EXPECT_EQ(run.exitCode, 0) << run.err;

  const std::string target = Dest("bin/app");
  // With no name field, the name is the source as written, with doubled quotes collapsed: bin\app
  // --flag ""a b"" gives app --flag "a b". Exec quotes the target and each argument separately,
  // and Path is the target's folder.
  const std::string onDesktop = desktop + "/app --flag \"a b\".desktop";
  EXPECT_EQ(ReadWholeFile(onDesktop),
            "[Desktop Entry]\nType=Application\nName=app --flag \"a b\"\n"
            "Comment=Starts 100% of it\n"
            "Exec=\"" +
                target + "\" \"--flag\" \"a b\"\nPath=" + Dest("bin") +
                "\nIcon=" + Dest("bin/app.png") + "\nTerminal=false\n");
  EXPECT_EQ(ModeOf(onDesktop), 0755u);
  // P entries go under applications/<group> with mode 0644, s entries go straight into
  // applications, and T entries go into autostart.
  const std::string tool = data + "/applications/My Suite/Tool.desktop";
  EXPECT_TRUE(Has(ReadWholeFile(tool), "Name=Tool\nExec=\"" + target + "\"\n"));
  EXPECT_EQ(ModeOf(tool), 0644u);
  EXPECT_TRUE(Has(ReadWholeFile(data + "/applications/Menu Entry.desktop"), "Name=Menu Entry\n"));
  // A quoted target keeps what follows as its arguments; the name is the
  // source's last part as written.
  EXPECT_TRUE(Has(ReadWholeFile(config + "/autostart/app\" -q.desktop"),
                  "Exec=\"" + target + "\" \"-q\"\n"));
  // Nothing was written anywhere else, and no temporary file was left.
  std::vector<std::string> files;
  // Collects every regular file outside the destination, except the folder settings and the module
  // itself. This catches stray or temporary files, and it shows that "sub\.." with the name
  // "refused" wrote nothing.
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Native())) {
    const std::string name = entry.path().string();
    if (entry.is_regular_file() && name.find("/dest/") == std::string::npos &&
        name.find("/config/user-dirs.dirs") == std::string::npos && name != temp_.Native("setup")) {
      files.push_back(fs::relative(entry.path(), temp_.Native()).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(
      files,
      (std::vector<std::string>{
          "config/autostart/app\" -q.desktop", "data/applications/Menu Entry.desktop",
          "data/applications/My Suite/Tool.desktop", "data/applications/escape/x.desktop",
          "home/Arbeitsfläche/app --flag \"a b\".desktop", "home/Arbeitsfläche/escape.desktop"}));
}

TEST_F(ActionsE2E, SavePathRemembersTheChosenDestinationForTheNextRun) {
  const std::string config = temp_.Native("config");
  EnvOverride configHome("XDG_CONFIG_HOME", config);
  const std::string scripted = temp_.Native("apps/tool");
  const std::string saved = config + "/zubsfx/destinations";
  Build([&](ArchiveWriter& w) {
    w.Comment("SavePath\r\nPath=" + temp_.Name("apps\\tool") + "\r\n");
    w.File("a.txt", "alpha");
  });

  const std::string chosen = temp_.Native("chosen");
  // The extra text is given as the answer at the destination prompt, which first offers the
  // scripted path.
  const ModuleRun first = Run({}, chosen + "\n");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(Has(first.err, "Destination folder [" + scripted + "]")) << first.err;
  EXPECT_EQ(ReadWholeFile(chosen + "/a.txt"), "alpha");
  // One line: the scripted path with "/" (and ":" and "\") as "%", a tab,
  // the destination.
  std::string name = temp_.Name("apps\\tool");
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':') c = '%';
  }
  EXPECT_EQ(ReadWholeFile(saved), name + "\t" + temp_.Name("chosen") + "\n");
  // Mode 0600 leaves the saved destinations readable and writable by their owner alone.
  EXPECT_EQ(ModeOf(saved), 0600u);

  // The next run offers it; Enter installs there again.
  fs::remove_all(chosen);
  // An empty answer accepts the offered folder, which is now the one saved by the first run.
  const ModuleRun second = Run({}, "\n");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(Has(second.err, "Destination folder [" + chosen + "]")) << second.err;
  EXPECT_EQ(ReadWholeFile(chosen + "/a.txt"), "alpha");
  // The entry for the same scripted path is replaced, not added as a second line.
  EXPECT_EQ(Lines(ReadWholeFile(saved)).size(), 1u);
}

}  // namespace
}  // namespace zub::test
#endif
