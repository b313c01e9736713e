// The actions' system services on POSIX desktops: programs started with
// posix_spawn (never through a shell), documents handed to xdg-open,
// shortcuts as desktop entry files, and saved destinations in a small file
// of the user's configuration folder.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "frontend/action_system.h"
#include "platform/posix/native_names.h"

extern char** environ;

namespace zub {
namespace {

constexpr size_t kPathCapacity = 4096;
// At most this many arguments reach a started program; the rest are dropped.
constexpr int kMaxArguments = 256;
// The saved destinations: one line per scripted path, "name<TAB>destination".
constexpr char kSavedFolder[] = "zubsfx";
constexpr char kSavedFile[] = "destinations";
constexpr size_t kSavedFileLimit = 1 << 20;
// How long a helper of the desktop (xdg-user-dir, gio) may take.
constexpr int kHelperWaitMs = 3000;

bool ToSystem(const char* name, char* out, size_t capacity = kPathCapacity) {
  return ToNativeName(name, out, capacity);
}

bool FromSystem(const char* path, char* out, uint32_t capacity) {
  return FromNativeName(path, out, capacity);
}

void SleepMs(uint32_t ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Cuts parameters into arguments as a command line is cut: blanks and tabs
// separate, double quotes group (and are dropped), "" inside quotes is one
// quote. The words are written into storage, which holds the whole text.
int SplitArguments(const char* text, char* storage, char** argv, int capacity) {
  int count = 0;
  const char* p = text;
  char* out = storage;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0 || count == capacity) break;
    argv[count++] = out;
    bool quoted = false;
    for (; *p != 0 && (quoted || (*p != ' ' && *p != '\t')); p++) {
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          *out++ = '"';
          p++;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      *out++ = *p;
    }
    *out++ = 0;
  }
  return count;
}

bool Spawn(const char* program, char* const argv[], bool searchPath, pid_t* pid,
           posix_spawn_file_actions_t* actions = nullptr) {
  const int error = searchPath ? posix_spawnp(pid, program, actions, nullptr, argv, environ)
                               : posix_spawn(pid, program, actions, nullptr, argv, environ);
  return error == 0;
}

// Waits at most ms for pid; true once it has ended (and been reaped).
bool WaitPid(pid_t pid, uint32_t ms) {
  for (uint32_t waited = 0;; waited += 10) {
    int status;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (waited >= ms) return false;
    SleepMs(10);
  }
}

// Runs a helper of the desktop with its standard output into out (may be
// null); false when it could not run or failed.
bool RunHelper(const char* const* argv, char* out, size_t capacity) {
  int pipeEnds[2] = {-1, -1};
  if (out != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const bool started = Spawn(argv[0], const_cast<char* const*>(argv), true, &pid, &actions);
  posix_spawn_file_actions_destroy(&actions);
  size_t length = 0;
  if (out != nullptr) {
    close(pipeEnds[1]);
    if (started) {
      for (;;) {
        const ssize_t n = read(pipeEnds[0], out + length, capacity - 1 - length);
        if (n > 0 && length + size_t(n) < capacity - 1) {
          length += size_t(n);
          continue;
        }
        if (n > 0) length += size_t(n);
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      out[length] = 0;
    }
    close(pipeEnds[0]);
  }
  if (!started) return false;
  if (!WaitPid(pid, kHelperWaitMs)) return false;  // left to end by itself
  return true;
}

// $XDG_<kind>_HOME when absolute, otherwise $HOME/<fallback>.
bool BaseFolder(const char* variable, const char* fallback, char* out, size_t capacity) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') {
    return snprintf(out, capacity, "%s", value) < int(capacity);
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  return snprintf(out, capacity, "%s/%s", home, fallback) < int(capacity);
}

bool DesktopFolder(char* out, size_t capacity) {
  const char* const argv[] = {"xdg-user-dir", "DESKTOP", nullptr};
  const char* home = getenv("HOME");
  if (RunHelper(argv, out, capacity)) {
    size_t length = strlen(out);
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) out[--length] = 0;
    // Without a desktop folder of its own the helper names the home folder.
    if (out[0] == '/' && (home == nullptr || strcmp(out, home) != 0)) return true;
  }
  if (home == nullptr || home[0] != '/') return false;
  return snprintf(out, capacity, "%s/Desktop", home) < int(capacity);
}

// Writes text to path through a fresh file beside it that replaces path at
// once: readers see the old file or the new one, never a part.
bool WriteAtomically(const char* path, const char* text, size_t length, mode_t mode) {
  char temporary[kPathCapacity];
  if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= int(sizeof temporary)) {
    return false;
  }
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < length;) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}

// A text for a desktop entry's string value: control characters become
// blanks, a backslash is doubled.
void AppendEntryString(char* out, size_t capacity, size_t* length, const char* text) {
  for (const char* p = text; *p != 0 && *length + 3 < capacity; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\') out[(*length)++] = '\\';
    out[(*length)++] = c < 0x20 ? ' ' : *p;
  }
  out[*length] = 0;
}

// One argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, and "%" doubled for the field codes; then escaped
// again as a string value.
void AppendExecArgument(char* out, size_t capacity, size_t* length, const char* argument) {
  char quoted[kPathCapacity * 2];
  size_t n = 0;
  quoted[n++] = '"';
  for (const char* p = argument; *p != 0 && n + 4 < sizeof quoted; p++) {
    if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') quoted[n++] = '\\';
    if (*p == '%') quoted[n++] = '%';
    quoted[n++] = *p;
  }
  quoted[n++] = '"';
  quoted[n] = 0;
  AppendEntryString(out, capacity, length, quoted);
}

void AppendText(char* out, size_t capacity, size_t* length, const char* text) {
  for (const char* p = text; *p != 0 && *length + 1 < capacity; p++) out[(*length)++] = *p;
  out[*length] = 0;
}

}  // namespace

bool ActionLaunch(const char* file, const char* parameters, const char*, bool,
                  ActionProcess& process) {
  process = ActionProcess{};
  char path[kPathCapacity];
  if (!ToSystem(file, path)) return false;
  const size_t parameterLength = parameters != nullptr ? strlen(parameters) : 0;
  char* storage = static_cast<char*>(malloc(parameterLength + kPathCapacity + 1));
  char** argv = static_cast<char**>(malloc(sizeof(char*) * (kMaxArguments + 3)));
  bool started = false;
  pid_t pid = -1;
  if (storage != nullptr && argv != nullptr) {
    struct stat info;
    const bool exists = stat(path, &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || access(path, X_OK) != 0)) {
      // A file that is no program is opened by the program for its kind.
      argv[0] = const_cast<char*>("xdg-open");
      argv[1] = path;
      argv[2] = nullptr;
      started = Spawn("xdg-open", argv, true, &pid);
      process.document = true;
    } else {
      argv[0] = path;
      const int count =
          SplitArguments(parameters != nullptr ? parameters : "", storage, argv + 1, kMaxArguments);
      argv[count + 1] = nullptr;
      // A bare name that is not in the destination is looked for on the PATH.
      started = Spawn(path, argv, !exists && strchr(path, '/') == nullptr, &pid);
    }
  }
  free(storage);
  free(argv);
  if (started) process.handle = pid;
  return started;
}

void ActionWaitForInputIdle(const ActionProcess&, uint32_t) {
  // A console program has no input queue to become idle; the wait for its
  // end follows.
}

bool ActionWaitForEnd(const ActionProcess& process, uint32_t ms) {
  return process.handle == kNoProcess || WaitPid(static_cast<pid_t>(process.handle), ms);
}

void ActionCloseProcess(ActionProcess&) {
  // A program not waited for is reaped by the system once the installer ends.
}

bool ActionWantsPause(const char*, const ActionProcess& process) {
  return process.document;
}

void ActionDropOneMessage() {}

void ActionSleep(uint32_t ms) {
  SleepMs(ms);
}

bool ActionHideWindow(void*) {
  return false;
}

void ActionShowWindow(void*) {}

bool ActionFoldersAreFiles() {
  return false;
}

bool ActionDeleteAtRestart(const char*) {
  // No such service: the file stays under its fallback name.
  return false;
}

bool ActionIsProtectedRoot(const char* folder) {
  char path[kPathCapacity];
  if (!ToSystem(folder, path)) return true;
  size_t length = strlen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = 0;
  // "/" and a folder right below it ("/home", "/usr", "/tmp").
  if (strchr(path + 1, '/') == nullptr) return true;
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == 0) return false;
  char homePath[kPathCapacity];
  if (snprintf(homePath, sizeof homePath, "%s", home) >= int(sizeof homePath)) return false;
  size_t homeLength = strlen(homePath);
  while (homeLength > 1 && homePath[homeLength - 1] == '/') homePath[--homeLength] = 0;
  return strcmp(path, homePath) == 0;
}

bool ActionShortcutFolder(char kind, char* out, uint32_t capacity) {
  char folder[kPathCapacity];
  bool found;
  switch (kind) {
    case 'P':
    case 'S':
      found = BaseFolder("XDG_DATA_HOME", ".local/share", folder, sizeof folder) &&
              strlen(folder) + 14 < sizeof folder;
      if (found) strcat(folder, "/applications");
      break;
    case 'T':
      found = BaseFolder("XDG_CONFIG_HOME", ".config", folder, sizeof folder) &&
              strlen(folder) + 11 < sizeof folder;
      if (found) strcat(folder, "/autostart");
      break;
    default:
      found = DesktopFolder(folder, sizeof folder);
      break;
  }
  if (!found) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  return FromSystem(folder, out, capacity);
}

const char* ActionShortcutExtension() {
  return ".desktop";
}

bool ActionCreateShortcut(const ShortcutFile& shortcut) {
  char path[kPathCapacity];
  char target[kPathCapacity];
  char work[kPathCapacity];
  char icon[kPathCapacity];
  if (!ToSystem(shortcut.path, path) || !ToSystem(shortcut.target, target) ||
      !ToSystem(shortcut.workFolder, work) || !ToSystem(shortcut.icon, icon)) {
    return false;
  }
  // A relative icon would be taken for a name of the icon theme: an icon
  // file of the destination is named by its full path.
  struct stat iconInfo;
  if (icon[0] != 0 && icon[0] != '/' && stat(icon, &iconInfo) == 0) {
    char folder[kPathCapacity];
    char full[kPathCapacity];
    if (getcwd(folder, sizeof folder) != nullptr &&
        snprintf(full, sizeof full, "%s/%s", folder, icon) < int(sizeof full)) {
      strcpy(icon, full);
    }
  }
  // The entry's name: the file's name without its extension.
  char name[kPathCapacity];
  const char* slash = strrchr(path, '/');
  snprintf(name, sizeof name, "%s", slash != nullptr ? slash + 1 : path);
  char* dot = strrchr(name, '.');
  if (dot != nullptr && dot != name) *dot = 0;

  constexpr size_t kEntryCapacity = 5 * kPathCapacity + 8 * 1024;
  char* entry = static_cast<char*>(malloc(kEntryCapacity));
  if (entry == nullptr) return false;
  size_t n = 0;
  entry[0] = 0;
  AppendText(entry, kEntryCapacity, &n, "[Desktop Entry]\nType=Application\nName=");
  AppendEntryString(entry, kEntryCapacity, &n, name);
  if (shortcut.description[0] != 0) {
    AppendText(entry, kEntryCapacity, &n, "\nComment=");
    AppendEntryString(entry, kEntryCapacity, &n, shortcut.description);
  }
  AppendText(entry, kEntryCapacity, &n, "\nExec=");
  AppendExecArgument(entry, kEntryCapacity, &n, target);
  if (shortcut.arguments[0] != 0) {
    char* words = static_cast<char*>(malloc(strlen(shortcut.arguments) + 1));
    char* argv[kMaxArguments];
    const int count =
        words != nullptr ? SplitArguments(shortcut.arguments, words, argv, kMaxArguments) : 0;
    for (int i = 0; i < count; i++) {
      AppendText(entry, kEntryCapacity, &n, " ");
      AppendExecArgument(entry, kEntryCapacity, &n, argv[i]);
    }
    free(words);
  }
  if (work[0] != 0) {
    AppendText(entry, kEntryCapacity, &n, "\nPath=");
    AppendEntryString(entry, kEntryCapacity, &n, work);
  }
  if (icon[0] != 0) {
    AppendText(entry, kEntryCapacity, &n, "\nIcon=");
    AppendEntryString(entry, kEntryCapacity, &n, icon);
  }
  AppendText(entry, kEntryCapacity, &n, "\nTerminal=false\n");
  // Desktops start only entries on the desktop that are executable (and,
  // on some, marked trusted); the menus read them as they are.
  const bool onDesktop = shortcut.kind == 'D';
  const bool written =
      n + 1 < kEntryCapacity && WriteAtomically(path, entry, n, onDesktop ? 0755 : 0644);
  free(entry);
  if (written && onDesktop) {
    const char* const argv[] = {"gio", "set", path, "metadata::trusted", "true", nullptr};
    RunHelper(argv, nullptr, 0);
  }
  return written;
}

void ActionFolderChanged(const char*) {
  // Desktops watch their folders themselves.
}

namespace {

bool SavedFilePath(char* out, size_t capacity, bool createFolder) {
  char folder[kPathCapacity];
  if (!BaseFolder("XDG_CONFIG_HOME", ".config", folder, sizeof folder)) return false;
  if (createFolder) mkdir(folder, 0700);
  if (snprintf(out, capacity, "%s/%s", folder, kSavedFolder) >= int(capacity)) return false;
  if (createFolder) mkdir(out, 0700);
  return snprintf(out, capacity, "%s/%s/%s", folder, kSavedFolder, kSavedFile) < int(capacity);
}

// The whole saved-destinations file as a heap text (free), or null.
char* ReadSavedFile(const char* path, size_t* length) {
  *length = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  char* text = static_cast<char*>(malloc(kSavedFileLimit + 1));
  if (text != nullptr) {
    for (;;) {
      const ssize_t n = read(fd, text + *length, kSavedFileLimit - *length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      *length += size_t(n);
      if (*length == kSavedFileLimit) break;
    }
    text[*length] = 0;
  }
  close(fd);
  return text;
}

// The line of name in text: its start and the start of its destination.
const char* FindSavedLine(const char* text, const char* name, const char** destination) {
  const size_t nameLength = strlen(name);
  for (const char* line = text; *line != 0;) {
    const char* end = strchr(line, '\n');
    if (strncmp(line, name, nameLength) == 0 && line[nameLength] == '\t') {
      *destination = line + nameLength + 1;
      return line;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return nullptr;
}

}  // namespace

bool ActionSaveDestination(const char* valueName, const char* destination) {
  // A line break or a tab would make a second line or a second field.
  if (strpbrk(valueName, "\t\r\n") != nullptr || strpbrk(destination, "\r\n") != nullptr) {
    return false;
  }
  char path[kPathCapacity];
  if (!SavedFilePath(path, sizeof path, true)) return false;
  size_t length = 0;
  char* old = ReadSavedFile(path, &length);
  const size_t capacity = length + strlen(valueName) + strlen(destination) + 4;
  char* text = static_cast<char*>(malloc(capacity));
  if (text == nullptr) {
    free(old);
    return false;
  }
  size_t n = 0;
  // Every other line stays; the scripted path's own line is written anew.
  for (const char* line = old != nullptr ? old : ""; *line != 0;) {
    const char* end = strchr(line, '\n');
    const size_t lineLength = end != nullptr ? size_t(end - line) : strlen(line);
    const size_t nameLength = strlen(valueName);
    const bool same = strncmp(line, valueName, nameLength) == 0 && line[nameLength] == '\t';
    if (!same && lineLength > 0) {
      memcpy(text + n, line, lineLength);
      n += lineLength;
      text[n++] = '\n';
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  n += size_t(snprintf(text + n, capacity - n, "%s\t%s\n", valueName, destination));
  free(old);
  const bool written = WriteAtomically(path, text, n, 0600);
  free(text);
  return written;
}

bool ActionLookupDestination(const char* valueName, char* out, uint32_t capacity) {
  char path[kPathCapacity];
  if (!SavedFilePath(path, sizeof path, false)) return false;
  size_t length = 0;
  char* text = ReadSavedFile(path, &length);
  if (text == nullptr) return false;
  const char* destination = nullptr;
  bool found = FindSavedLine(text, valueName, &destination) != nullptr;
  if (found) {
    const char* end = strchr(destination, '\n');
    const size_t n = end != nullptr ? size_t(end - destination) : strlen(destination);
    found = n > 0 && n + 1 <= capacity;
    if (found) {
      memcpy(out, destination, n);
      out[n] = 0;
    }
  }
  free(text);
  return found;
}

}  // namespace zub
