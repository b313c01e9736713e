// The Win32 view of the installer run: the start window with its text pane
// (the shown text, later the log), destination box and progress bar. The
// controller (Installer) owns every decision; this file turns its calls
// into the start window's messages and turns button presses back into
// controller calls, and hands the licence window and the prompts to their
// own files.
//
// The start window runs modally. Install runs the whole extraction inside
// the button's command handler; the extraction keeps the window alive by
// pumping one message at a time (PumpWindowMessage), so Cancel can be
// pressed while it works.
#include "frontend/win32/win32_view.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include "common/charset.h"
#include "common/messages.h"
#include "common/shown_text.h"
#include "frontend/resource_ids.h"
#include "frontend/win32/win32_dialog_support.h"
#include "frontend/win32/win32_html_view.h"
#include "frontend/win32/win32_license_window.h"
#include "frontend/win32/win32_localize.h"
#include "frontend/win32/win32_prompts.h"

namespace zub {
namespace {

// Enter and Escape reach the start window as the system's OK and Cancel.
static_assert(kIdDefaultButton == IDOK && kIdCancelButton == IDCANCEL);

// The log holds up to this many characters (the rich-edit default is 32K).
constexpr LPARAM kLogTextLimit = 0x400000;
// A selection start beyond any text puts the caret at the end.
constexpr WPARAM kPastTheEnd = 100000000;
constexpr COLORREF kErrorLineColour = RGB(160, 0, 0);
// Folder picker: file-system folders only, the resizable new style.
constexpr UINT kFolderPickerFlags = 0x41;
// Auto-completion of file-system folders.
constexpr DWORD kCompleteFolders = 0x10;
// The common-controls classes asked for: all of them.
constexpr DWORD kAllControlClasses = 0x7FF;

// The start window while it exists: the message pump lets it handle its
// keyboard navigation.
HWND pumpDialog = nullptr;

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
  char licenseTitle_[kNameCapacity] = {};  // the script's title for the licence window
};

INT_PTR CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(window, message, kStartDialog);
  Win32View* view = DialogContext<Win32View>(window, message, lParam);
  return view != nullptr ? view->startWindowMessage(window, message, wParam, lParam) : FALSE;
}

// Icon, picture, rich-edit DLLs, common controls and OLE for the run.
void Win32View::prepareProcess() {
  icon_ = LoadIconA(module_, MAKEINTRESOURCEA(kModuleIconId));
  picture_ = LoadBitmapA(module_, MAKEINTRESOURCEA(kPictureBitmapId));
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
  ApplyResourceLayout(module_);
  const INT_PTR result =
      DialogBoxParamA(module_, kStartDialog, nullptr, StartWindowProc, LPARAM(this));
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
        case kIdDefaultButton:
          // The button is disabled while extracting, but Enter still
          // reaches the dialog; the install sequence must not start twice.
          if (!installer_->state.extracting) installer_->installPressed();
          return TRUE;
        case kIdCancelButton:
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
  if (window_ != nullptr)
    PostMessageA(window_, WM_COMMAND, MAKEWPARAM(kIdDefaultButton, BN_CLICKED), 0);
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
  ShowExclamationBox(window_, text, caption);
}

bool Win32View::showLicense(const char* text) {
  LicenseWindow license;
  license.module = module_;
  license.owner = window_;
  license.view = &licenseView_;
  license.picture = picture_;
  license.title = licenseTitle_;
  license.text = text;
  return RunLicenseWindow(license);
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
  return AskYesNoBox(window_, question, title);
}

bool Win32View::askPassword(const char* fileName, char* password, int capacity) {
  return RunPasswordPrompt(module_, window_, fileName, password, capacity);
}

bool Win32View::askNextVolume(char* volumeName) {
  return RunNextVolumePrompt(module_, window_, volumeName);
}

ReplaceChoice Win32View::askReplace(const char* existingName, const TimeFields& newTime,
                                    uint64_t newSize) {
  return RunReplacePrompt(module_, window_, existingName, newTime, newSize);
}

bool Win32View::askRename(char* name, int capacity) {
  return RunRenamePrompt(module_, window_, name, capacity);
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
