// The Win32 view of the installer run. The controller (Installer) owns every
// decision; this file turns its calls into dialogs from the module's
// resources and turns button presses back into controller calls.
//
// The start window runs modally. Install runs the whole extraction inside
// the button's command handler; the extraction keeps the window alive by
// pumping one message at a time (PumpWindowMessage), so Cancel can be
// pressed while it works.
#include "frontend/win32/win32_view.h"

#include <windows.h>
// After windows.h:
#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/charset.h"
#include "common/messages.h"
#include "common/shown_text.h"
#include "common/times.h"
#include "frontend/win32/win32_html_view.h"

namespace zub {
namespace {

// Resource ids of the picture and the icon.
constexpr int kIconId = 100;
constexpr int kPictureId = 101;

// Controls of the licence window.
constexpr int kIdLicenseText = 101;
constexpr int kIdLicensePicture = 102;
// Controls of the prompts.
constexpr int kIdPasswordEdit = 101;
constexpr int kIdPasswordFileName = 102;
constexpr int kIdVolumeEdit = 101;
constexpr int kIdVolumeBrowse = 102;
constexpr int kIdReplaceName = 101;
constexpr int kIdReplaceOldIcon = 102;
constexpr int kIdReplaceNewIcon = 103;
constexpr int kIdReplaceOldSize = 104;
constexpr int kIdReplaceNewSize = 105;
constexpr int kIdReplaceOldTime = 106;
constexpr int kIdReplaceNewTime = 107;
constexpr int kIdReplaceYes = 108;
constexpr int kIdReplaceNo = 109;
constexpr int kIdReplaceRename = 110;
constexpr int kIdReplaceYesToAll = 111;
constexpr int kIdReplaceNoToAll = 112;
constexpr int kIdReplaceCancel = 113;
constexpr int kIdRenameFrom = 101;
constexpr int kIdRenameTo = 102;

// The log holds up to this many characters (the rich-edit default is 32K).
constexpr LPARAM kLogTextLimit = 0x400000;
// A selection start beyond any text puts the caret at the end.
constexpr WPARAM kPastTheEnd = 100000000;
constexpr COLORREF kErrorLineColour = RGB(160, 0, 0);
// Folder picker: file-system folders only, the resizable new style.
constexpr UINT kFolderPickerFlags = 0x41;
// Auto-completion of file-system folders.
constexpr DWORD kCompleteFolders = 0x10;
// Next-volume file dialog: no read-only box, current folder unchanged, the
// path must exist, no test creation.
constexpr DWORD kVolumeDialogFlags = 0x1080C;
// The common-controls classes asked for: all of them.
constexpr DWORD kAllControlClasses = 0x7FF;

// The start window while it exists: the message pump lets it handle its
// keyboard navigation.
HWND pumpDialog = nullptr;

void Wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

void* ProcAddress(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

// Loads a DLL of the system from the system folder, whatever lies beside
// the installer.
HMODULE LoadSystemLibrary(const char* name) {
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // Systems that do not know the search flag: name the system folder.
  char path[MAX_PATH + 32];
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || StrLength(name) > 30) return nullptr;
  StrAppend(path, "\\");
  StrAppend(path, name);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool IsNtFamilyFrom(DWORD major) {
  const DWORD version = GetVersion();
  return (version & 0x80000000u) == 0 && (version & 0xFF) >= major;
}

void ToSystemTime(const TimeFields& t, SYSTEMTIME& out) {
  out.wYear = WORD(t.year);
  out.wMonth = WORD(t.month);
  out.wDayOfWeek = WORD(t.weekday);
  out.wDay = WORD(t.day);
  out.wHour = WORD(t.hour);
  out.wMinute = WORD(t.minute);
  out.wSecond = WORD(t.second);
  out.wMilliseconds = 0;
}

// "modified on" with the user's short date and the time without seconds.
void FormatModified(const SYSTEMTIME& when, char* out) {
  char date[80];
  char time[80];
  if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, sizeof date) == 0) {
    date[0] = 0;
  }
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &when, nullptr, time, sizeof time) == 0) {
    time[0] = 0;
  }
  FormatText(out, "%s %s %s", messageText(kMsgModifiedOn), date, time);
}

// The size grouped by threes with the user's thousands separator, then "bytes".
void FormatSize(uint64_t size, char* out) {
  static char separator[2] = {};
  static bool separatorRead = false;
  if (!separatorRead) {
    char locale[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale) > 0) {
      separator[0] = locale[0];
    }
    separatorRead = true;
  }
  char digits[24];
  int n = sizeof digits - 1;
  digits[n] = 0;
  do {
    digits[--n] = char('0' + size % 10);
    size /= 10;
  } while (size != 0);
  static char decimal[] = ".";
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  char grouped[64];
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits + n, &format, grouped, sizeof grouped) == 0) {
    StrCopy(grouped, digits + n);
  }
  FormatText(out, "%s %s", grouped, messageText(kMsgBytes));
}

// ---- The prompts -------------------------------------------------------

// The dialog procedures keep their context in the dialog's user field.
template <typename Context>
Context* DialogContext(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  return reinterpret_cast<Context*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// OK ends a dialog with 1, after copying the text of control `answerId`
// into `answer` when one is given; Cancel (also Escape and the close box)
// ends it with 0. Returns whether the command was one of the two.
INT_PTR EndOnOkOrCancel(HWND dialog, WPARAM wParam, int answerId = 0, char* answer = nullptr,
                        int capacity = 0) {
  switch (LOWORD(wParam)) {
    case IDOK:
      if (answer != nullptr) GetDlgItemTextA(dialog, answerId, answer, capacity);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

struct PasswordPrompt {
  const char* fileName;
  char entered[kPasswordCapacity];
};

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PasswordPrompt* prompt = DialogContext<PasswordPrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kIdPasswordFileName, prompt->fileName);
      SendDlgItemMessageA(dialog, kIdPasswordEdit, EM_LIMITTEXT, kPasswordCapacity - 1, 0);
      return TRUE;
    case WM_COMMAND:
      return EndOnOkOrCancel(dialog, wParam, kIdPasswordEdit, prompt->entered, kPasswordCapacity);
    default:
      return FALSE;
  }
}

struct VolumePrompt {
  char path[kNameCapacity];
};

// The file-open dialog over the volume's name: only that exact file is
// listed first, then all files.
void BrowseForVolume(HWND dialog) {
  char file[kNameCapacity];
  GetDlgItemTextA(dialog, kIdVolumeEdit, file, kNameCapacity);
  const char* namePart = FindByteLast(file, '\\');
  const bool hasFolder = namePart != nullptr || FindByte(file, ':') != nullptr;
  namePart = namePart != nullptr ? namePart + 1 : file;

  // Display name and pattern pairs, ended by an empty name.
  char filter[2 * kNameCapacity + kMessageBufferCapacity + 8];
  size_t n = 0;
  auto put = [&](const char* text) {
    const size_t length = StrLength(text);
    if (n + length + 2 > sizeof filter) return;
    CopyBytes(filter + n, text, length + 1);
    n += length + 1;
  };
  char name[kNameCapacity];
  StrCopy(name, namePart);
  put(name);
  put(name);
  put(messageText(kMsgAllFiles));
  put("*");
  filter[n] = 0;

  char currentFolder[kNameCapacity];
  if (GetCurrentDirectoryA(kNameCapacity, currentFolder) >= DWORD(kNameCapacity)) {
    currentFolder[0] = 0;
  }
  OPENFILENAMEA dialogSetup = {};
  dialogSetup.lStructSize = sizeof dialogSetup;
  dialogSetup.hwndOwner = dialog;
  dialogSetup.lpstrFilter = filter;
  dialogSetup.lpstrFile = file;
  dialogSetup.nMaxFile = kNameCapacity;
  dialogSetup.lpstrTitle = messageText(kMsgNextVolume);
  dialogSetup.lpstrInitialDir = hasFolder ? nullptr : currentFolder;
  dialogSetup.Flags = kVolumeDialogFlags;
  BOOL chosen = GetOpenFileNameA(&dialogSetup);
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameA(&dialogSetup);
  }
  if (chosen) SetDlgItemTextA(dialog, kIdVolumeEdit, file);
}

INT_PTR CALLBACK VolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  VolumePrompt* prompt = DialogContext<VolumePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kIdVolumeEdit, prompt->path);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdVolumeBrowse) {
        BrowseForVolume(dialog);
        return TRUE;
      }
      return EndOnOkOrCancel(dialog, wParam, kIdVolumeEdit, prompt->path, kNameCapacity);
    default:
      return FALSE;
  }
}

struct ReplacePrompt {
  const char* existingName;
  const TimeFields* newTime;
  uint64_t newSize;
  HICON icon;
};

void InitReplacePrompt(HWND dialog, ReplacePrompt& prompt) {
  char path[kNameCapacity];
  BoundedCopy(path, prompt.existingName, kNameCapacity - 1);
  path[kNameCapacity - 1] = 0;
  for (char* p = path; *p != 0; p++) {
    if (*p == '/') *p = '\\';
  }
  SetDlgItemTextA(dialog, kIdReplaceName, path);

  SHFILEINFOA info = {};
  if (SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_ICON) != 0) prompt.icon = info.hIcon;
  SendDlgItemMessageA(dialog, kIdReplaceOldIcon, STM_SETICON, WPARAM(prompt.icon), 0);

  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(path, &found);
  // Not found: only the name and the icon are shown.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  char line[kLogLineCapacity];
  FILETIME local;
  SYSTEMTIME when;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &when)) {
    FormatModified(when, line);
    SetDlgItemTextA(dialog, kIdReplaceOldTime, line);
  }
  if (!folder) {
    FormatSize((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow, line);
    SetDlgItemTextA(dialog, kIdReplaceOldSize, line);
  }
  SendDlgItemMessageA(dialog, kIdReplaceNewIcon, STM_SETICON, WPARAM(prompt.icon), 0);

  // The archived time is shown as stored, without a time-zone conversion.
  if (prompt.newTime->year != 0) {
    ToSystemTime(*prompt.newTime, when);
    FormatModified(when, line);
    SetDlgItemTextA(dialog, kIdReplaceNewTime, line);
  }
  if (!folder || prompt.newSize != 0) {
    FormatSize(prompt.newSize, line);
    SetDlgItemTextA(dialog, kIdReplaceNewSize, line);
  }
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ReplacePrompt* prompt = DialogContext<ReplacePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    InitReplacePrompt(dialog, *prompt);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  ReplaceChoice choice;
  switch (LOWORD(wParam)) {
    case kIdReplaceYes:
      choice = ReplaceChoice::Yes;
      break;
    case kIdReplaceYesToAll:
      choice = ReplaceChoice::YesToAll;
      break;
    case kIdReplaceRename:
      choice = ReplaceChoice::Rename;
      break;
    case kIdReplaceNo:
      choice = ReplaceChoice::No;
      break;
    case kIdReplaceNoToAll:
      choice = ReplaceChoice::NoToAll;
      break;
    case kIdReplaceCancel:
    case IDCANCEL:
      choice = ReplaceChoice::Cancel;
      break;
    default:
      return FALSE;
  }
  EndDialog(dialog, INT_PTR(choice));
  return TRUE;
}

struct RenamePrompt {
  char* name;
  int capacity;
};

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  RenamePrompt* prompt = DialogContext<RenamePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      SetDlgItemTextA(dialog, kIdRenameFrom, prompt->name);
      SetDlgItemTextA(dialog, kIdRenameTo, prompt->name);
      const HWND target = GetDlgItem(dialog, kIdRenameTo);
      SetFocus(target);
      SendMessageA(target, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      return EndOnOkOrCancel(dialog, wParam, kIdRenameTo, prompt->name, prompt->capacity);
    default:
      return FALSE;
  }
}

// ---- The view ----------------------------------------------------------

class Win32View final : public StartView {
 public:
  Win32View() : module_(GetModuleHandleA(nullptr)) {}

  void runStartWindow(Installer& installer) override;
  void endWindow(int result) override;
  void showWindow() override;
  void postDefaultButton() override;
  bool pumpOneMessage() override { return PumpWindowMessage(); }
  void waitForMessage() override;
  void* nativeWindow() override { return window_; }

  void getControlText(int id, char* out, int capacity) override;
  void setControlText(int id, const char* text) override;
  void enableControl(int id, bool enable) override;

  void showText(const char* text) override;
  void startLog() override;
  void clearTextPane() override;
  void focusTextPane() override;
  void appendLog(const char* line, bool error) override;
  void setProgress(int percent) override;

  void messageBox(const char* text, const char* caption) override;
  bool showLicense(const char* text) override;
  void setStartTitle(const char* title) override;
  void setLicenseTitle(const char* title) override;
  void addDestinationChoice(const char* text) override;
  bool askYesNo(const char* question, const char* title) override;

  bool askPassword(const char* fileName, char* password, int capacity) override;
  bool askNextVolume(char* volumeName) override;
  ReplaceChoice askReplace(const char* existingName, const TimeFields& newTime,
                           uint64_t newSize) override;
  bool askRename(char* name, int capacity) override;

  INT_PTR startWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR licenseWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void prepareProcess();
  void releaseProcess();
  void initStartWindow(HWND window);
  void useRichEditPane();
  void completeFolders();
  void browseForFolder();
  void setCharFormat(HWND pane, bool bold, bool errorColour);

  HINSTANCE module_;
  Installer* installer_ = nullptr;
  HWND window_ = nullptr;
  bool ended_ = false;
  HICON icon_ = nullptr;
  HBITMAP picture_ = nullptr;
  HMODULE richEdit1_ = nullptr;
  HMODULE richEdit2_ = nullptr;
  HMODULE commonControls_ = nullptr;
  bool oleInitialised_ = false;
  HtmlView startView_;
  HtmlView licenseView_;
  const char* licenseText_ = nullptr;      // during the licence window's initialisation
  char licenseTitle_[kNameCapacity] = {};  // the script's title for the licence window
};

INT_PTR CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32View* view = DialogContext<Win32View>(window, message, lParam);
  return view != nullptr ? view->startWindowMessage(window, message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK LicenseWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32View* view = DialogContext<Win32View>(window, message, lParam);
  return view != nullptr ? view->licenseWindowMessage(window, message, wParam, lParam) : FALSE;
}

// Icon, picture, rich-edit DLLs, common controls and OLE for the run.
void Win32View::prepareProcess() {
  icon_ = LoadIconA(module_, MAKEINTRESOURCEA(kIconId));
  picture_ = LoadBitmapA(module_, MAKEINTRESOURCEA(kPictureId));
  richEdit1_ = LoadSystemLibrary("riched32.dll");
  richEdit2_ = LoadSystemLibrary("riched20.dll");
  commonControls_ = LoadSystemLibrary("COMCTL32.DLL");
  using PlainInit = void(WINAPI*)();
  using ExtendedInit = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (auto init = reinterpret_cast<PlainInit>(ProcAddress(commonControls_, "InitCommonControls"))) {
    init();
  }
  if (auto initEx =
          reinterpret_cast<ExtendedInit>(ProcAddress(commonControls_, "InitCommonControlsEx"))) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, kAllControlClasses};
    initEx(&classes);
  }
  // The folder picker and the auto-completion of the destination box are
  // COM objects: OLE must be up before the start window's initialisation.
  oleInitialised_ = SUCCEEDED(OleInitialize(nullptr));
}

void Win32View::releaseProcess() {
  startView_.end();
  licenseView_.end();
  if (oleInitialised_) OleUninitialize();
  oleInitialised_ = false;
  HMODULE* const modules[] = {&richEdit1_, &richEdit2_, &commonControls_};
  for (HMODULE* module : modules) {
    if (*module != nullptr) FreeLibrary(*module);
    *module = nullptr;
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = nullptr;
  if (picture_ != nullptr) DeleteObject(picture_);
  picture_ = nullptr;
}

void Win32View::runStartWindow(Installer& installer) {
  installer_ = &installer;
  ended_ = false;
  prepareProcess();
  const INT_PTR result =
      DialogBoxParamA(module_, "STARTDLG", nullptr, StartWindowProc, LPARAM(this));
  if (result == -1 && window_ == nullptr) {
    // Without its window the run cannot ask for anything: nothing is
    // installed and nothing runs afterwards.
    installer.state.stopState = StopState::StopRequested;
  }
  window_ = nullptr;
  pumpDialog = nullptr;
  releaseProcess();
}

void Win32View::initStartWindow(HWND window) {
  window_ = window;
  pumpDialog = window;
  if (icon_ != nullptr) SendMessageA(window, WM_SETICON, ICON_BIG, LPARAM(icon_));
  if (picture_ != nullptr) {
    SendDlgItemMessageA(window, kIdPicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(picture_));
  }
  SendDlgItemMessageA(window, kIdProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  useRichEditPane();
  completeFolders();
  installer_->prepareStartWindow();
}

// The plain edit of the template becomes a rich-edit pane with the same id,
// so that error lines can be bold and coloured. Without the rich-edit DLL
// the plain edit stays.
void Win32View::useRichEditPane() {
  const HWND plain = GetDlgItem(window_, kIdTextPane);
  if (plain == nullptr) return;
  RECT area;
  GetWindowRect(plain, &area);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
  SetWindowLongPtrA(plain, GWLP_ID, 0);
  const HWND rich =
      CreateWindowExA(0, "RichEdit", "",
                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                          ES_MULTILINE | ES_AUTOVSCROLL,
                      area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1,
                      window_, reinterpret_cast<HMENU>(INT_PTR(kIdTextPane)), module_, nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(plain, GWLP_ID, kIdTextPane);
    return;
  }
  SetWindowPos(rich, plain, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(plain);
  const LRESULT font = SendMessageA(window_, WM_GETFONT, 0, 0);
  if (font != 0) SendMessageA(rich, WM_SETFONT, WPARAM(font), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kLogTextLimit);
}

// Folder names complete as they are typed, where the system offers it. The
// function is only taken from an already loaded DLL, never loaded for this.
void Win32View::completeFolders() {
  using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoComplete complete = nullptr;
  static bool lookedUp = false;
  if (!IsNtFamilyFrom(5)) return;
  if (!lookedUp) {
    complete = reinterpret_cast<AutoComplete>(
        ProcAddress(GetModuleHandleA("shlwapi.dll"), "SHAutoComplete"));
    lookedUp = true;
  }
  if (complete == nullptr) return;
  const HWND box = GetDlgItem(window_, kIdDestinationBox);
  if (box == nullptr) return;
  char className[16];
  if (GetClassNameA(box, className, sizeof className) == 0) className[0] = 0;
  const HWND edit =
      CompareNoCase(className, "EDIT") == 0 ? box : FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit != nullptr) complete(edit, kCompleteFolders);
}

void Win32View::browseForFolder() {
  char display[MAX_PATH];
  BROWSEINFOA picker = {};
  picker.hwndOwner = window_;
  picker.pszDisplayName = display;
  picker.lpszTitle = messageText(kMsgSelectDestination);
  picker.ulFlags = kFolderPickerFlags;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&picker);
  if (chosen == nullptr) return;
  char path[MAX_PATH];
  if (SHGetPathFromIDListA(chosen, path)) SetDlgItemTextA(window_, kIdDestinationBox, path);
  CoTaskMemFree(chosen);
}

INT_PTR Win32View::startWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      initStartWindow(window);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // The button is disabled while extracting, but Enter still
          // reaches the dialog; the install sequence must not start twice.
          if (!installer_->state.extracting) installer_->installPressed();
          return TRUE;
        case IDCANCEL:
          installer_->cancelPressed();
          return TRUE;
        case kIdBrowseButton:
          if (HIWORD(wParam) == BN_CLICKED && !installer_->state.extracting) browseForFolder();
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void Win32View::endWindow(int result) {
  ended_ = true;
  if (window_ != nullptr) EndDialog(window_, result);
}

void Win32View::showWindow() {
  // An ended window does not come back.
  if (window_ == nullptr || ended_) return;
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

// Returns when a message arrives, or after a short while in any case.
void Win32View::waitForMessage() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
}

void Win32View::postDefaultButton() {
  if (window_ != nullptr) PostMessageA(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void Win32View::getControlText(int id, char* out, int capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  if (window_ != nullptr) GetDlgItemTextA(window_, id, out, capacity);
}

void Win32View::setControlText(int id, const char* text) {
  if (window_ != nullptr) SetDlgItemTextA(window_, id, text);
}

void Win32View::enableControl(int id, bool enable) {
  if (window_ != nullptr) EnableWindow(GetDlgItem(window_, id), enable);
}

void Win32View::showText(const char* text) {
  const HWND pane = window_ != nullptr ? GetDlgItem(window_, kIdTextPane) : nullptr;
  if (pane != nullptr) startView_.show(module_, pane, text);
}

void Win32View::startLog() {
  startView_.removeWindow();
  const HWND pane = window_ != nullptr ? GetDlgItem(window_, kIdTextPane) : nullptr;
  if (pane == nullptr) return;
  ShowWindow(pane, SW_SHOW);
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(""));
}

void Win32View::clearTextPane() {
  if (window_ != nullptr) SetDlgItemTextA(window_, kIdTextPane, "");
}

void Win32View::focusTextPane() {
  const HWND pane = window_ != nullptr ? GetDlgItem(window_, kIdTextPane) : nullptr;
  if (pane != nullptr) SetFocus(pane);
}

// Applies the pane's default format at the caret, made bold and dark red for
// an error line. A plain edit ignores the message.
void Win32View::setCharFormat(HWND pane, bool bold, bool errorColour) {
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&format));
  format.dwMask = CFM_BOLD | (errorColour ? CFM_COLOR : 0);
  if (bold) format.dwEffects |= CFE_BOLD;
  if (errorColour) {
    format.dwEffects &= ~DWORD(CFE_AUTOCOLOR);
    format.crTextColor = kErrorLineColour;
  }
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
}

void Win32View::appendLog(const char* line, bool error) {
  const HWND pane = window_ != nullptr ? GetDlgItem(window_, kIdTextPane) : nullptr;
  if (pane == nullptr) return;
  // A log line stays one line, whatever the names in it hold.
  static char shown[kLogLineCapacity * kShownGrowth];
  EscapeControls(line, StrLength(line), ShownLayout::OneLine, ShownCharset::Ansi, shown,
                 sizeof shown);
  SendMessageA(pane, EM_SETSEL, kPastTheEnd, kPastTheEnd);
  setCharFormat(pane, error, error);
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(shown));
  SendMessageA(pane, EM_SETSEL, kPastTheEnd, kPastTheEnd);
  if (error) {
    // The line end already carries the plain style.
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    format.dwEffects = CFE_AUTOCOLOR;
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM("\r\n"));
}

void Win32View::setProgress(int percent) {
  if (window_ != nullptr) SendDlgItemMessageA(window_, kIdProgressBar, PBM_SETPOS, percent, 0);
}

void Win32View::messageBox(const char* text, const char* caption) {
  MessageBoxA(window_, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

INT_PTR Win32View::licenseWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (licenseTitle_[0] != 0) SetWindowTextA(window, licenseTitle_);
      if (picture_ != nullptr) {
        SendDlgItemMessageA(window, kIdLicensePicture, STM_SETIMAGE, IMAGE_BITMAP,
                            LPARAM(picture_));
      }
      licenseView_.show(module_, GetDlgItem(window, kIdLicenseText), licenseText_);
      // The answer buttons, not the text, take the keyboard: a focused text
      // would show all selected.
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != kIdLicenseText) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      return EndOnOkOrCancel(window, wParam);
    case WM_DESTROY:
      licenseView_.removeWindow();
      return FALSE;
    default:
      return FALSE;
  }
}

bool Win32View::showLicense(const char* text) {
  licenseText_ = text;
  const INT_PTR result =
      DialogBoxParamA(module_, "LICENSEDLG", window_, LicenseWindowProc, LPARAM(this));
  licenseText_ = nullptr;
  // A licence that could not be shown was not accepted.
  return result == 1;
}

void Win32View::setStartTitle(const char* title) {
  if (window_ != nullptr) SetWindowTextA(window_, title);
}

void Win32View::setLicenseTitle(const char* title) {
  BoundedCopy(licenseTitle_, title, kNameCapacity - 1);
  licenseTitle_[kNameCapacity - 1] = 0;
}

void Win32View::addDestinationChoice(const char* text) {
  if (window_ != nullptr)
    SendDlgItemMessageA(window_, kIdDestinationBox, CB_ADDSTRING, 0, LPARAM(text));
}

bool Win32View::askYesNo(const char* question, const char* title) {
  return MessageBoxA(window_, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool Win32View::askPassword(const char* fileName, char* password, int capacity) {
  PasswordPrompt prompt = {};
  prompt.fileName = fileName;
  const INT_PTR result =
      DialogBoxParamA(module_, "GETPASSWORD1", window_, PasswordProc, LPARAM(&prompt));
  password[0] = 0;
  if (result == 1 && capacity > 0) {
    BoundedCopy(password, prompt.entered, size_t(capacity - 1));
    password[capacity - 1] = 0;
  }
  Wipe(prompt.entered, sizeof prompt.entered);
  return result == 1;
}

bool Win32View::askNextVolume(char* volumeName) {
  VolumePrompt prompt;
  BoundedCopy(prompt.path, volumeName, kNameCapacity - 1);
  prompt.path[kNameCapacity - 1] = 0;
  const INT_PTR result =
      DialogBoxParamA(module_, "ASKNEXTVOL", window_, VolumeProc, LPARAM(&prompt));
  if (result != 1) return false;
  StrCopy(volumeName, prompt.path);
  return true;
}

ReplaceChoice Win32View::askReplace(const char* existingName, const TimeFields& newTime,
                                    uint64_t newSize) {
  ReplacePrompt prompt = {existingName, &newTime, newSize, nullptr};
  const INT_PTR result =
      DialogBoxParamA(module_, "REPLACEFILEDLG", window_, ReplaceProc, LPARAM(&prompt));
  if (prompt.icon != nullptr) DestroyIcon(prompt.icon);
  if (result >= INT_PTR(ReplaceChoice::Yes) && result <= INT_PTR(ReplaceChoice::NoToAll)) {
    return ReplaceChoice(result);
  }
  // The prompt could not be shown: asking again would fail the same way.
  return ReplaceChoice::Cancel;
}

bool Win32View::askRename(char* name, int capacity) {
  RenamePrompt prompt = {name, capacity};
  return DialogBoxParamA(module_, "RENAMEDLG", window_, RenameProc, LPARAM(&prompt)) == 1;
}

}  // namespace

bool PumpWindowMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    // Not ours to take: the loop that waits for it must still see it.
    PostQuitMessage(int(message.wParam));
    return true;
  }
  if (pumpDialog == nullptr || !IsDialogMessageA(pumpDialog, &message)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

void RestrictDllSearch() {
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDirectories>(
      ProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Also takes the current folder out of the older search order.
  SetDllDirectoryA("");
}

StartView& CreatePlatformView() {
  static bool restricted = false;
  if (!restricted) {
    RestrictDllSearch();
    restricted = true;
  }
  static Win32View view;
  return view;
}

}  // namespace zub
