/*
 * Runs the built module, the packer or any program as a child process for end-to-end tests. On
 * POSIX, Start forks a child whose standard streams are pipes, writes the given input, then polls
 * both output pipes until both close or the deadline passes. While it polls, it calls either a
 * watcher on each growth of standard output or a responder whose answers are typed back. RunModule
 * and RunModuleTalking only pick one of those two modes, and RunModuleMeasured wraps RunModule in
 * /usr/bin/time. On Windows every runner returns a default result with exit code -1, and
 * WaitUntilCaught returns false.
 */
#include "e2e/module_runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#endif

namespace zub::test {

std::string ModulePath() {
#ifdef _WIN32
  return std::string(ZUB_BUILD_DIR) + "/zubsfx.exe";
#else
  return std::string(ZUB_BUILD_DIR) + "/zubsfx";
#endif
}

// An unreadable file and an empty one both give "", so callers cannot tell them apart.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteInstaller(const std::string& path, const std::vector<uint8_t>& archive) {
  const std::string module = ReadWholeFile(ModulePath());
  std::ofstream out(path, std::ios::binary);
  out.write(module.data(), std::streamsize(module.size()));
  out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  out.close();
  // owner_all replaces all permission bits with read, write and execute for the owner, which is
  // what lets the installer be started.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::vector<std::string> ModuleRun::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

#ifndef _WIN32
namespace {

// Partial writes resume from `done`; the first failed or zero-length write drops the rest.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // The child may have ended already; its result tells.
    if (n <= 0) return;
    done += size_t(n);
  }
}

ModuleRun Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& folder, const std::string& input,
                const std::function<void(const std::string&, int)>& onOutput,
                const Responder& reply, int timeoutSeconds) {
  ModuleRun run;
  int in[2], out[2], err[2];
  // When a pipe cannot be made, the returned run keeps exit code -1 and no output.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child keeps only descriptors 0 to 2; a stray copy of in[1] here would keep its standard
    // input from ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // 126 and 127 reach the parent as exit codes, marking a folder that cannot be entered and a
    // program that cannot be started.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends, or reads on out[0] and err[0] never see end of file
  // after the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A broken pipe (the child ended without reading) must not end the test.
  signal(SIGPIPE, SIG_IGN);
  // Small inputs fit the pipe; the child reads them line by line.
  WriteAll(in[1], input);
  if (onOutput) onOutput(run.out, int(pid));
  // Closing standard input gives the child end of input unless a responder still has to type; -1
  // marks it closed for the checks below.
  if (!reply) {
    close(in[1]);
    in[1] = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int* streams[2] = {&out[0], &err[0]};
  std::string* texts[2] = {&run.out, &run.err};
  while (out[0] >= 0 || err[0] >= 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // The 200 ms wait lets the deadline be checked even while the child is silent.
    const int ready = poll(fds, 2, 200);
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < 2; k++) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      // End of file or a read error closes that stream and sets out[0] or err[0] to -1 through
      // `streams`; the loop ends once both are -1.
      if (n <= 0) {
        close(fds[k].fd);
        *streams[k] = -1;
        continue;
      }
      texts[k]->append(buffer, size_t(n));
      if (k == 0 && onOutput) onOutput(run.out, int(pid));
      // The responder sees both whole texts after every chunk from either stream.
      if (reply && in[1] >= 0) WriteAll(in[1], reply(run.out, run.err));
    }
  }
  for (int* fd : streams) {
    if (*fd >= 0) close(*fd);
  }
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // After the timeout's SIGKILL, or any other deadly signal, WIFEXITED is false and exitCode stays
  // -1.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace

bool RunModuleMeasured(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder, ModuleRun& run) {
  constexpr const char* kTimer = "/usr/bin/time";
  constexpr const char* kMark = "peak-kb ";
  if (access(kTimer, X_OK) != 0) return false;
  // With "-f peak-kb %M", time ends standard error with a line like "peak-kb 5120", the peak
  // resident size in kilobytes.
  std::vector<std::string> timed = {"-f", std::string(kMark) + "%M", program};
  timed.insert(timed.end(), args.begin(), args.end());
  run = RunModule(kTimer, timed, folder);
  // The timer's line ends standard error.
  const size_t at = run.err.rfind(kMark);
  if (at == std::string::npos) return false;
  run.peakKb = std::strtol(run.err.c_str() + at + std::strlen(kMark), nullptr, 10);
  // Erasing from the mark to the end leaves only the program's own standard error.
  run.err.erase(at);
  return true;
}

bool WaitUntilCaught(int pid, int signal, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Signal n is bit n-1 of the mask: SIGINT, 2, is bit 1, value 0x2.
  const uint64_t bit = uint64_t{1} << (signal - 1);
  while (std::chrono::steady_clock::now() < until) {
    // The mask of caught signals, as the kernel shows it for the process.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      // substr(7) skips "SigCgt:"; stoull skips the tab before the hex digits. A process that has
      // gone leaves no file to read, so the loop retries until time runs out.
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
        return true;
    }
    usleep(1000);
  }
  return false;
}

ModuleRun RunModule(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder, const std::string& input,
                    const std::function<void(const std::string&, int)>& onOutput,
                    int timeoutSeconds) {
  // An empty responder makes Start close standard input right after writing `input`.
  return Start(program, args, folder, input, onOutput, {}, timeoutSeconds);
}

ModuleRun RunModuleTalking(const std::string& program, const std::vector<std::string>& args,
                           const std::string& folder, const Responder& reply, int timeoutSeconds) {
  return Start(program, args, folder, "", {}, reply, timeoutSeconds);
}
#else
bool WaitUntilCaught(int, int, int) {
  return false;
}
ModuleRun RunModule(const std::string&, const std::vector<std::string>&, const std::string&,
                    const std::string&, const std::function<void(const std::string&, int)>&, int) {
  return ModuleRun();
}
ModuleRun RunModuleTalking(const std::string&, const std::vector<std::string>&, const std::string&,
                           const Responder&, int) {
  return ModuleRun();
}
bool RunModuleMeasured(const std::string&, const std::vector<std::string>&, const std::string&,
                       ModuleRun&) {
  return false;
}
#endif

}  // namespace zub::test
