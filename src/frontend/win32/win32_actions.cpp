// The actions' system services on Windows: the shell's launch, its file
// operations and special folders, the shell-link object, and the saved
// destinations under the user's registry key.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/charset.h"
#include "common/path_rules.h"
#include "frontend/action_system.h"

namespace zub {
namespace {

// The user's key under HKEY_CURRENT_USER holds one value for each scripted path, and each value is
// the saved destination.
constexpr char kSavedDestinationsKey[] = "Software\\Tolvex SFX";
// A stored value longer than this is not read, because the query does not succeed, and the lookup
// then reports no destination.
constexpr DWORD kSavedValueCapacity = 1024;

HANDLE ProcessHandle(const ActionProcess& process) {
  return reinterpret_cast<HANDLE>(process.handle);
}

// Any letter other than P, S or T, unknown ones included, selects the desktop folder.
int SpecialFolderId(char kind) {
  switch (kind) {
    case 'P':
      return CSIDL_PROGRAMS;
    case 'S':
      return CSIDL_STARTMENU;
    case 'T':
      return CSIDL_STARTUP;
    default:
      return CSIDL_DESKTOPDIRECTORY;
  }
}

}  // namespace

bool ActionLaunch(const char* file, const char* parameters, const char* verb, bool noUi,
                  ActionProcess& process) {
  process = ActionProcess{};
  SHELLEXECUTEINFOA launch = {};
  launch.cbSize = sizeof launch;
  // NOCLOSEPROCESS asks for a process handle, CONNECTNETDRV connects a network drive for a UNC
  // file, and DDEWAIT waits for any DDE conversation to finish before returning.
  launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (noUi) launch.fMask |= SEE_MASK_FLAG_NO_UI;
  launch.lpVerb = verb;
  launch.lpFile = file;
  launch.lpParameters = parameters;
  launch.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&launch)) return false;
  // The shell can succeed without a process handle, for example when an already running program
  // takes the file; process then stays kNoProcess and the waits below return at once.
  if (launch.hProcess != nullptr) process.handle = reinterpret_cast<intptr_t>(launch.hProcess);
  return true;
}

void ActionWaitForInputIdle(const ActionProcess& process, uint32_t ms) {
  if (process.handle != kNoProcess) WaitForInputIdle(ProcessHandle(process), ms);
}

bool ActionWaitForEnd(const ActionProcess& process, uint32_t ms) {
  if (process.handle == kNoProcess) return true;
  const DWORD result = WaitForSingleObject(ProcessHandle(process), ms);
  // Any result other than a timeout, a failed wait included, counts as ended.
  return result != WAIT_TIMEOUT;
}

void ActionCloseProcess(ActionProcess& process) {
  if (process.handle != kNoProcess) CloseHandle(ProcessHandle(process));
  process.handle = kNoProcess;
}

bool ActionWantsPause(const char* file, const ActionProcess&) {
  // The process is ignored; only the file's extension decides, and every file that is not an .exe
  // asks for a pause.
  return !ExtensionEquals(file, "exe");
}

void ActionDropOneMessage() {
  MSG message;
  // Removes whatever message is first in this thread's queue, if any, without dispatching it.
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

void ActionSleep(uint32_t ms) {
  Sleep(ms);
}

bool ActionHideWindow(void* window) {
  HWND handle = static_cast<HWND>(window);
  if (handle == nullptr || !IsWindowVisible(handle)) return false;
  ShowWindow(handle, SW_HIDE);
  return true;
}

void ActionShowWindow(void* window) {
  if (window != nullptr) ShowWindow(static_cast<HWND>(window), SW_SHOW);
}

bool ActionFoldersAreFiles() {
  const DWORD version = GetVersion();
  // GetVersion has the high bit clear on NT-family systems, and its low byte holds the major
  // version; both must match here.
  return (version & 0x80000000u) == 0 && (version & 0xFF) == 4;
}

bool ActionDeleteAtRestart(const char* name) {
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool ActionIsProtectedRoot(const char* folder) {
  char root[kNameCapacity];
  PathRootOf(folder, root);
  // A folder whose text is no longer than its root's, such as the root itself, counts as
  // protected.
  return StrLength(folder) <= StrLength(root);
}

bool ActionShortcutFolder(char kind, char* out, uint32_t capacity) {
  // Clearing out first means every failure leaves an empty string.
  if (capacity > 0) out[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, SpecialFolderId(kind), &list))) return false;
  char path[MAX_PATH] = {};
  const bool found = SHGetPathFromIDListA(list, path) != FALSE;
  IMalloc* shellMemory = nullptr;
  if (SUCCEEDED(SHGetMalloc(&shellMemory))) {
    // The ID list came from the shell's allocator, so it is freed there whether or not a path was
    // found.
    shellMemory->Free(list);
    shellMemory->Release();
  }
  // The path and its terminator must fit in capacity; a path that does not fit fails instead of
  // being cut.
  if (!found || StrLength(path) + 1 > capacity) return false;
  StrCopy(out, path);
  return true;
}

const char* ActionShortcutExtension() {
  return ".lnk";
}

bool ActionCreateShortcut(const ShortcutFile& shortcut) {
  // SUCCEEDED also covers OLE already being set up on this thread, which still needs its balancing
  // OleUninitialize below.
  const bool ole = SUCCEEDED(OleInitialize(nullptr));
  bool saved = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(shortcut.target);
    // Empty optional fields are left unset on the link, so the shell keeps its defaults for them.
    if (shortcut.description[0] != 0) link->SetDescription(shortcut.description);
    if (shortcut.icon[0] != 0) link->SetIconLocation(shortcut.icon, 0);
    if (shortcut.arguments[0] != 0) link->SetArguments(shortcut.arguments);
    if (shortcut.workFolder[0] != 0) link->SetWorkingDirectory(shortcut.workFolder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR widePath[MAX_PATH];
      // Save takes a wide path, so the name is converted from the ANSI code page; a name that does
      // not fit in MAX_PATH wide characters fails here and nothing is saved.
      if (MultiByteToWideChar(CP_ACP, 0, shortcut.path, -1, widePath, MAX_PATH) > 0) {
        saved = SUCCEEDED(file->Save(widePath, TRUE));
      }
      file->Release();
    }
    link->Release();
  }
  if (ole) OleUninitialize();
  return saved;
}

void ActionFolderChanged(const char* folder) {
  // Tells the shell that the folder's contents changed, so open views of it refresh.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

bool ActionSaveDestination(const char* valueName, const char* destination) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedDestinationsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result =
      RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                     static_cast<DWORD>(StrLength(destination) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool ActionLookupDestination(const char* valueName, char* out, uint32_t capacity) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDestinationsKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  char value[kSavedValueCapacity + 1] = {};
  // The query may fill at most kSavedValueCapacity bytes, one less than the buffer, so that a
  // terminator always fits after them.
  DWORD size = kSavedValueCapacity;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  // Expandable strings are accepted as well but come back as stored, with no %name% expanded.
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The stored string need not carry its terminator.
  value[size < kSavedValueCapacity ? size : kSavedValueCapacity] = 0;
  if (StrLength(value) + 1 > capacity) return false;
  StrCopy(out, value);
  return true;
}

}  // namespace zub
