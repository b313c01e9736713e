// Drives an installer's windows the way a user would, for the GUI checks run
// under Wine: starts the installer, waits for its windows by title, reads the
// texts of their controls by dialog id, types into edit fields and presses
// buttons, and checks the installer's exit code.
//
// Usage: gui_driver.exe STEP...   with the steps, run in order:
//   run=COMMAND LINE    start the installer (in the driver's current folder)
//   window=TITLE        wait for a visible window of the installer with this
//                       exact title, other than the current one; it becomes
//                       the current window
//   windowpart=TEXT     the same for a window whose title contains TEXT
//   expect=ID:TEXT      the text of control ID of the current window contains
//                       TEXT (ID 0: the window's title)
//   lacks=ID:TEXT       ... does not contain TEXT
//   owner=TITLE         the current window is owned by a window with this title
//   masked=ID           edit control ID hides what is typed into it
//   set=ID:TEXT         put TEXT into control ID (an edit or combo box)
//   click=ID            press button ID; it must exist and be enabled
//   until=ID:TEXT       wait until control ID's text contains TEXT
//   sleep=MS            wait
//   signal=FILE         create FILE (an empty file)
//   await=FILE          wait until FILE exists
//   exit=CODE           wait for the installer to end; its exit code is CODE
//   layout=FILE         write the current window's client size and every
//                       child's rectangle (client coordinates) into FILE
//   scaled=FILE:W*H     the current window and its children are those of
//                       the layout in FILE scaled by W and H percent
//   exstyle=HEX         the current window's extended style has these bits
// Every step prints one line; the first failing step ends the driver with
// exit code 1 (the installer is ended too). All steps passed: exit code 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr DWORD kWaitLimitMs = 60000;

PROCESS_INFORMATION installer = {};
HWND current = nullptr;

[[noreturn]] void Fail(const char* step, const char* detail) {
  std::printf("FAIL %s: %s\n", step, detail);
  std::fflush(stdout);
  if (installer.hProcess != nullptr) {
    DWORD code = 0;
    if (GetExitCodeProcess(installer.hProcess, &code) && code == STILL_ACTIVE) {
      TerminateProcess(installer.hProcess, 99);
      WaitForSingleObject(installer.hProcess, 5000);
    }
  }
  std::exit(1);
}

struct WindowSearch {
  DWORD processId;
  const char* title;
  bool part;  // the title contains `title`
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || !IsWindowVisible(window)) return TRUE;
  if (window == current) return TRUE;  // a new window is awaited, not the one in use
  char title[512];
  GetWindowTextA(window, title, sizeof title);
  const bool matches = search->part ? std::strstr(title, search->title) != nullptr
                                    : std::strcmp(title, search->title) == 0;
  if (!matches) return TRUE;
  search->found = window;
  return FALSE;
}

// The text of a control of another process (WM_GETTEXT crosses processes).
void ControlText(const char* step, int id, char* out, int capacity) {
  HWND control = id == 0 ? current : GetDlgItem(current, id);
  if (control == nullptr) Fail(step, "no such control");
  out[0] = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, WPARAM(capacity), LPARAM(out), SMTO_BLOCK, 10000,
                      nullptr);
  out[capacity - 1] = 0;
}

// Splits "ID:TEXT".
int SplitIdText(const char* step, const char* argument, const char** text) {
  const char* colon = std::strchr(argument, ':');
  if (colon == nullptr) Fail(step, "expected ID:TEXT");
  *text = colon + 1;
  return std::atoi(argument);
}

struct Box {
  int x, y, width, height;
};

// The client size, then every child in window order, in client coordinates;
// pictures are left out.
int ReadLayout(Box* boxes, int capacity) {
  RECT client;
  GetClientRect(current, &client);
  boxes[0] = {0, 0, int(client.right), int(client.bottom)};
  int count = 1;
  for (HWND child = GetWindow(current, GW_CHILD); child != nullptr && count < capacity;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // A picture control takes the size of its image when the image is set.
    char kind[16];
    GetClassNameA(child, kind, sizeof kind);
    const LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
    if (lstrcmpiA(kind, "Static") == 0 && (type == SS_BITMAP || type == SS_ICON)) continue;
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, current, reinterpret_cast<POINT*>(&r), 2);
    // Mirrored windows map right to left: keep left below right.
    if (r.left > r.right) std::swap(r.left, r.right);
    boxes[count++] = {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
  }
  return count;
}

constexpr int kLayoutCapacity = 64;

void WriteLayout(const char* step, const char* name) {
  Box boxes[kLayoutCapacity];
  const int count = ReadLayout(boxes, kLayoutCapacity);
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) Fail(step, "cannot write the layout");
  for (int i = 0; i < count; i++) {
    std::fprintf(file, "%d %d %d %d\n", boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
  }
  std::fclose(file);
}

// Each coordinate within a few pixels of the baseline's times the factor:
// the scaling works on window rectangles and frames, which round.
void CheckScaled(const char* step, const char* argument) {
  const char* colon = std::strrchr(argument, ':');
  if (colon == nullptr) Fail(step, "expected FILE:W*H");
  char name[MAX_PATH];
  lstrcpynA(name, argument, int(colon - argument) + 1);
  const int widthFactor = std::atoi(colon + 1);
  const char* star = std::strchr(colon, '*');
  const int heightFactor = star != nullptr ? std::atoi(star + 1) : 0;
  Box expected[kLayoutCapacity];
  int expectedCount = 0;
  FILE* file = std::fopen(name, "r");
  if (file == nullptr) Fail(step, "cannot read the layout");
  Box b;
  while (expectedCount < kLayoutCapacity &&
         std::fscanf(file, "%d %d %d %d", &b.x, &b.y, &b.width, &b.height) == 4) {
    expected[expectedCount++] = b;
  }
  std::fclose(file);
  Box seen[kLayoutCapacity];
  const int count = ReadLayout(seen, kLayoutCapacity);
  if (count != expectedCount || count < 2) Fail(step, "another number of controls");
  constexpr int kSlack = 3;
  for (int i = 0; i < count; i++) {
    const Box want = {expected[i].x * widthFactor / 100, expected[i].y * heightFactor / 100,
                      expected[i].width * widthFactor / 100,
                      expected[i].height * heightFactor / 100};
    const Box& got = seen[i];
    if (std::abs(got.x - want.x) > kSlack || std::abs(got.y - want.y) > kSlack ||
        std::abs(got.width - want.width) > kSlack || std::abs(got.height - want.height) > kSlack) {
      char detail[160];
      std::snprintf(detail, sizeof detail, "box %d is %d,%d %dx%d, scaled baseline %d,%d %dx%d", i,
                    got.x, got.y, got.width, got.height, want.x, want.y, want.width, want.height);
      Fail(step, detail);
    }
  }
  // The check must see a change: the baseline is not the scaled window.
  if (expected[0].width == seen[0].width && widthFactor != 100)
    Fail(step, "the window is unscaled");
}

bool InstallerEnded() {
  return installer.hProcess != nullptr && WaitForSingleObject(installer.hProcess, 0) == 0;
}

void Run(const char* step, const char* commandLine) {
  static char line[4096];
  lstrcpynA(line, commandLine, sizeof line);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // A busy machine sometimes refuses a start for a moment (the program's
  // file still held by the run before): a few tries, then the reason.
  for (int attempt = 1;; attempt++) {
    if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &installer))
      break;
    if (attempt == 5) {
      char detail[64];
      wsprintfA(detail, "cannot start the installer (error %lu)", GetLastError());
      Fail(step, detail);
    }
    Sleep(1000);
  }
  WaitForInputIdle(installer.hProcess, 10000);
}

void AwaitWindow(const char* step, const char* title, bool part) {
  const DWORD start = GetTickCount();
  for (;;) {
    WindowSearch search = {installer.dwProcessId, title, part, nullptr};
    EnumWindows(MatchWindow, LPARAM(&search));
    if (search.found != nullptr) {
      current = search.found;
      Sleep(300);  // let the window finish drawing before it is used
      return;
    }
    if (InstallerEnded()) {
      DWORD code = 0;
      GetExitCodeProcess(installer.hProcess, &code);
      char detail[64];
      std::snprintf(detail, sizeof detail, "the installer ended first, exit code %lu",
                    static_cast<unsigned long>(code));
      Fail(step, detail);
    }
    if (GetTickCount() - start > kWaitLimitMs) Fail(step, "no such window");
    Sleep(100);
  }
}

void Click(const char* step, int id) {
  HWND button = GetDlgItem(current, id);
  if (button == nullptr) Fail(step, "no such button");
  if (!IsWindowEnabled(button)) Fail(step, "the button is disabled");
  PostMessageA(current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}

void AwaitText(const char* step, int id, const char* text) {
  const DWORD start = GetTickCount();
  static char seen[65536];
  for (;;) {
    ControlText(step, id, seen, sizeof seen);
    if (std::strstr(seen, text) != nullptr) return;
    if (GetTickCount() - start > kWaitLimitMs) Fail(step, seen);
    Sleep(100);
  }
}

void AwaitFile(const char* step, const char* name) {
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > kWaitLimitMs) Fail(step, "the file did not appear");
    Sleep(100);
  }
}

void AwaitExit(const char* step, const char* expected) {
  if (installer.hProcess == nullptr) Fail(step, "nothing was started");
  if (WaitForSingleObject(installer.hProcess, kWaitLimitMs) != WAIT_OBJECT_0) {
    Fail(step, "the installer is still running");
  }
  DWORD code = 0;
  GetExitCodeProcess(installer.hProcess, &code);
  if (code != DWORD(std::atoi(expected))) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "exit code %lu", static_cast<unsigned long>(code));
    Fail(step, detail);
  }
  CloseHandle(installer.hProcess);
  CloseHandle(installer.hThread);
  installer = {};
}

void RunStep(const char* step) {
  const char* equals = std::strchr(step, '=');
  if (equals == nullptr) Fail(step, "expected NAME=ARGUMENT");
  const int nameLength = int(equals - step);
  const char* argument = equals + 1;
  auto is = [&](const char* name) {
    return int(std::strlen(name)) == nameLength && std::strncmp(step, name, nameLength) == 0;
  };
  if (!is("run") && !is("window") && !is("windowpart") && !is("sleep") && !is("signal") &&
      !is("await") && !is("exit") && current == nullptr) {
    Fail(step, "no current window");
  }
  const char* text = nullptr;
  static char seen[65536];
  if (is("run")) {
    Run(step, argument);
  } else if (is("window") || is("windowpart")) {
    AwaitWindow(step, argument, is("windowpart"));
  } else if (is("expect") || is("lacks")) {
    const int id = SplitIdText(step, argument, &text);
    ControlText(step, id, seen, sizeof seen);
    const bool found = std::strstr(seen, text) != nullptr;
    if (found != is("expect")) Fail(step, seen);
  } else if (is("owner")) {
    HWND owner = GetWindow(current, GW_OWNER);
    if (owner == nullptr) Fail(step, "the window has no owner");
    GetWindowTextA(owner, seen, sizeof seen);
    if (std::strcmp(seen, argument) != 0) Fail(step, seen);
  } else if (is("masked")) {
    HWND control = GetDlgItem(current, std::atoi(argument));
    if (control == nullptr) Fail(step, "no such control");
    DWORD_PTR maskChar = 0;
    SendMessageTimeoutA(control, EM_GETPASSWORDCHAR, 0, 0, SMTO_BLOCK, 10000, &maskChar);
    if (maskChar == 0) Fail(step, "the text is shown as typed");
  } else if (is("set")) {
    const int id = SplitIdText(step, argument, &text);
    HWND control = GetDlgItem(current, id);
    if (control == nullptr) Fail(step, "no such control");
    SendMessageTimeoutA(control, WM_SETTEXT, 0, LPARAM(text), SMTO_BLOCK, 10000, nullptr);
  } else if (is("click")) {
    Click(step, std::atoi(argument));
  } else if (is("until")) {
    const int id = SplitIdText(step, argument, &text);
    AwaitText(step, id, text);
  } else if (is("sleep")) {
    Sleep(DWORD(std::atoi(argument)));
  } else if (is("signal")) {
    HANDLE file = CreateFileA(argument, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail(step, "cannot create the file");
    CloseHandle(file);
  } else if (is("await")) {
    AwaitFile(step, argument);
  } else if (is("exit")) {
    AwaitExit(step, argument);
  } else if (is("layout")) {
    WriteLayout(step, argument);
  } else if (is("scaled")) {
    CheckScaled(step, argument);
  } else if (is("exstyle")) {
    const DWORD bits = DWORD(std::strtoul(argument, nullptr, 16));
    const DWORD style = DWORD(GetWindowLongA(current, GWL_EXSTYLE));
    if ((style & bits) != bits) {
      std::snprintf(seen, sizeof seen, "extended style %08lx", static_cast<unsigned long>(style));
      Fail(step, seen);
    }
  } else {
    Fail(step, "unknown step");
  }
  std::printf("ok   %s\n", step);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) RunStep(argv[i]);
  if (installer.hProcess != nullptr) Fail("end", "the installer was not waited for (exit=CODE)");
  return 0;
}
