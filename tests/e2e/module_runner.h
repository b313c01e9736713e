// Runs the built installer module as a user would: an installer file made of
// the module and an appended archive, started in a destination folder with
// its standard streams connected to pipes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace zub::test {

// The module built next to the tests.
std::string ModulePath();
// Bytes of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// The largest offset at which the archive search still finds a marker, plus
// the marker's length: the archive must start within this many bytes.
inline constexpr uint64_t kArchiveSearchLimit = 524279;

// Writes module + archive to `path` and makes it executable.
void WriteInstaller(const std::string& path, const std::vector<uint8_t>& archive);

struct ModuleRun {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out, err;
  bool timedOut = false;
  long peakKb = -1;  // the module's peak resident memory, when measured (RunModuleMeasured)
  // Standard output split into lines.
  std::vector<std::string> OutLines() const;
};

// Starts `program` with `args` in `folder`, feeds `input` to its standard
// input (then closes it) and collects both output streams until it ends.
// `onOutput` sees standard output as it grows, with the child's process id;
// it is also called once right after the start, with nothing output yet.
ModuleRun RunModule(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder, const std::string& input = "",
                    const std::function<void(const std::string&, int)>& onOutput = {},
                    int timeoutSeconds = 120);

// Starts `program` like RunModule through /usr/bin/time and sets peakKb to
// the program's own peak resident memory (a process started straight from
// the test would count the test's pages up to the exec). False when the
// timer is not installed.
bool RunModuleMeasured(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder, ModuleRun& run);

// Starts `program` like RunModule, but answers as a user at a terminal does:
// whenever either output stream has grown, `reply` sees what the program
// wrote so far (standard output, standard error) and returns what to type
// next ("" types nothing). Standard input stays open until the program ends,
// so a question waits for its answer.
// Waits (at most `seconds`) until process `pid` catches `signal` instead of
// dying of it; false when it never did.
bool WaitUntilCaught(int pid, int signal, int seconds = 10);

using Responder = std::function<std::string(const std::string& out, const std::string& err)>;
ModuleRun RunModuleTalking(const std::string& program, const std::vector<std::string>& args,
                           const std::string& folder, const Responder& reply,
                           int timeoutSeconds = 120);

}  // namespace zub::test
