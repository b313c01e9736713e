// The prompts of the Win32 view. The extraction side asks its three
// questions (password, next volume, replace with its rename) through the
// controller, which hands them here; each prompt is a modal dialog from the
// module's templates whose procedure keeps the prompt's context in the
// dialog's user field and ends the dialog with the answer.
#include "frontend/win32/win32_prompts.h"

// After windows.h:
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include "common/charset.h"
#include "common/messages.h"
#include "common/path_rules.h"
#include "common/times.h"
#include "frontend/resource_ids.h"
#include "frontend/win32/win32_dialog_support.h"
#include "frontend/win32/win32_localize.h"

namespace zub {
namespace {

// Next-volume file dialog: no read-only box, current folder unchanged, the
// path must exist, no test creation.
constexpr DWORD kVolumeDialogFlags = 0x1080C;

// ---- The replace prompt's size and time lines ----------------------------

void ToSystemTime(const TimeFields& t, SYSTEMTIME& out) {
  // Each field is narrowed to a WORD; the archived time carries no milliseconds.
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
  // A part that cannot be formatted is left empty and the line is still built.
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
  // The separator is read from the locale on the first call only and kept for later calls. Only
  // its first character is used; a failed read leaves it empty, so the digits are not separated.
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
  // Digits are written backwards from the end of the buffer; 24 bytes hold the 20 digits of the
  // largest 64-bit value. Example: 1234567 gives "1234567", which is grouped to "1,234,567" with a
  // comma separator.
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
  // With no decimal digits the decimal separator never appears; if formatting fails, the ungrouped
  // digits are used.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits + n, &format, grouped, sizeof grouped) == 0) {
    StrCopy(grouped, digits + n);
  }
  FormatText(out, "%s %s", grouped, messageText(kMsgBytes));
}

// ---- The password prompt -------------------------------------------------

void Wipe(char* p, size_t n) {
  // The writes go through volatile so that the clearing is carried out even though the buffer is
  // never read again.
  volatile char* v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

// The dialog's context: the file named in the prompt, and the buffer that OK fills from the edit
// control.
struct PasswordPrompt {
  const char* fileName;
  char entered[kPasswordCapacity];
};

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(dialog, message, kPasswordDialog);
  PasswordPrompt* prompt = DialogContext<PasswordPrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kIdPasswordFileName, prompt->fileName);
      // The edit takes one byte less than the buffer, so the terminator always fits.
      SendDlgItemMessageA(dialog, kIdPasswordEdit, EM_LIMITTEXT, kPasswordCapacity - 1, 0);
      return TRUE;
    case WM_COMMAND:
      return EndOnOkOrCancel(dialog, wParam, kIdPasswordEdit, prompt->entered, kPasswordCapacity);
    default:
      return FALSE;
  }
}

// ---- The next-volume prompt ----------------------------------------------

struct VolumePrompt {
  // Holds the proposed name on the way in and the edited name after OK.
  char path[kNameCapacity];
};

// The file-open dialog over the volume's name: only that exact file is
// listed first, then all files.
void BrowseForVolume(HWND dialog) {
  // The chosen file replaces the edit control's text; on Cancel the edit keeps what it had.
  char file[kNameCapacity];
  GetDlgItemTextA(dialog, kIdVolumeEdit, file, kNameCapacity);
  // The file-name part after either separator or a drive, stepping over
  // double-byte characters.
  const char* namePart = NamePart(file);
  const bool hasFolder = namePart != file;

  // Display name and pattern pairs, ended by an empty name.
  char filter[2 * kNameCapacity + kMessageBufferCapacity + 8];
  size_t n = 0;
  // Each text goes in with its terminator, and a text that would leave no room for the closing
  // terminator is left out. Example: for "data.r01" the list is that name twice, the all-files
  // text and "*", then the closing empty name.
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
  // GetCurrentDirectoryA returns the size it needs when the buffer is too small; the initial
  // folder is then left empty.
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
  // A name with its own folder makes the dialog start in that folder; a bare name starts in the
  // current folder.
  dialogSetup.lpstrInitialDir = hasFolder ? nullptr : currentFolder;
  dialogSetup.Flags = kVolumeDialogFlags;
  BOOL chosen = GetOpenFileNameA(&dialogSetup);
  // If the dialog rejects the name, the name is dropped and the dialog opens once more with an
  // empty name.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameA(&dialogSetup);
  }
  if (chosen) SetDlgItemTextA(dialog, kIdVolumeEdit, file);
}

INT_PTR CALLBACK VolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(dialog, message, kNextVolumeDialog);
  VolumePrompt* prompt = DialogContext<VolumePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kIdVolumeEdit, prompt->path);
      return TRUE;
    case WM_COMMAND:
      // Browse only refills the edit control, and the dialog stays open.
      if (LOWORD(wParam) == kIdVolumeBrowse) {
        BrowseForVolume(dialog);
        return TRUE;
      }
      return EndOnOkOrCancel(dialog, wParam, kIdVolumeEdit, prompt->path, kNameCapacity);
    default:
      return FALSE;
  }
}

// ---- The replace and rename prompts --------------------------------------

struct ReplacePrompt {
  const char* existingName;
  const TimeFields* newTime;
  uint64_t newSize;
  // Set by InitReplacePrompt, shown for both files, and destroyed by RunReplacePrompt once the
  // dialog is gone.
  HICON icon;
};

// The name and icon are always shown. The old file's time and size appear only when the file can
// be found, and the new file's time and size come from the archive entry.
void InitReplacePrompt(HWND dialog, ReplacePrompt& prompt) {
  char path[kNameCapacity];
  BoundedCopy(path, prompt.existingName, kNameCapacity - 1);
  path[kNameCapacity - 1] = 0;
  // Forward slashes become backslashes before the path goes to the shell and to FindFirstFileA.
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
  // A folder gets no old size line.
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
  // The new size shows unless the existing item is a folder and the new size is 0.
  if (!folder || prompt.newSize != 0) {
    FormatSize(prompt.newSize, line);
    SetDlgItemTextA(dialog, kIdReplaceNewSize, line);
  }
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(dialog, message, kReplaceDialog);
  ReplacePrompt* prompt = DialogContext<ReplacePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    InitReplacePrompt(dialog, *prompt);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Each button gives its own choice, and IDCANCEL (Escape or the close box) counts as the Cancel
  // button; any other command is left unhandled.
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
  // The choice's value becomes the dialog's result, which RunReplacePrompt turns back into a
  // ReplaceChoice.
  EndDialog(dialog, INT_PTR(choice));
  return TRUE;
}

struct RenamePrompt {
  // The caller's buffer: it is shown as the old name, and OK overwrites it with the new one.
  char* name;
  int capacity;
};

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(dialog, message, kRenameDialog);
  RenamePrompt* prompt = DialogContext<RenamePrompt>(dialog, message, lParam);
  if (prompt == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      // Both fields start with the current name; the new one gets the focus and a full selection,
      // so typing replaces it.
      SetDlgItemTextA(dialog, kIdRenameFrom, prompt->name);
      SetDlgItemTextA(dialog, kIdRenameTo, prompt->name);
      const HWND target = GetDlgItem(dialog, kIdRenameTo);
      SetFocus(target);
      SendMessageA(target, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      // OK writes straight into the caller's buffer, and Cancel leaves it as it was.
      return EndOnOkOrCancel(dialog, wParam, kIdRenameTo, prompt->name, prompt->capacity);
    default:
      return FALSE;
  }
}

}  // namespace

bool RunPasswordPrompt(HINSTANCE module, HWND owner, const char* fileName, char* password,
                       int capacity) {
  PasswordPrompt prompt = {};
  prompt.fileName = fileName;
  const INT_PTR result =
      DialogBoxParamA(module, kPasswordDialog, owner, PasswordProc, LPARAM(&prompt));
  // Emptied first, so that Cancel or a dialog that fails gives an empty password.
  password[0] = 0;
  if (result == 1 && capacity > 0) {
    BoundedCopy(password, prompt.entered, size_t(capacity - 1));
    password[capacity - 1] = 0;
  }
  // The typed password is cleared from the stack copy whatever the answer.
  Wipe(prompt.entered, sizeof prompt.entered);
  return result == 1;
}

bool RunNextVolumePrompt(HINSTANCE module, HWND owner, char* volumeName) {
  VolumePrompt prompt;
  BoundedCopy(prompt.path, volumeName, kNameCapacity - 1);
  prompt.path[kNameCapacity - 1] = 0;
  const INT_PTR result =
      DialogBoxParamA(module, kNextVolumeDialog, owner, VolumeProc, LPARAM(&prompt));
  if (result != 1) return false;
  // Up to kNameCapacity bytes with the terminator come back, so volumeName needs that much room.
  StrCopy(volumeName, prompt.path);
  return true;
}

ReplaceChoice RunReplacePrompt(HINSTANCE module, HWND owner, const char* existingName,
                               const TimeFields& newTime, uint64_t newSize) {
  ReplacePrompt prompt = {existingName, &newTime, newSize, nullptr};
  const INT_PTR result =
      DialogBoxParamA(module, kReplaceDialog, owner, ReplaceProc, LPARAM(&prompt));
  // The icon belongs to this call whether or not the dialog reached an answer.
  if (prompt.icon != nullptr) DestroyIcon(prompt.icon);
  // Values from Yes through NoToAll come back as they are; any other result, such as the -1 of a
  // dialog that could not be created, gives Cancel.
  if (result >= INT_PTR(ReplaceChoice::Yes) && result <= INT_PTR(ReplaceChoice::NoToAll)) {
    return ReplaceChoice(result);
  }
  // The prompt could not be shown: asking again would fail the same way.
  return ReplaceChoice::Cancel;
}

bool RunRenamePrompt(HINSTANCE module, HWND owner, char* name, int capacity) {
  RenamePrompt prompt = {name, capacity};
  // True only for OK, and the new name is then in name.
  return DialogBoxParamA(module, kRenameDialog, owner, RenameProc, LPARAM(&prompt)) == 1;
}

void ShowExclamationBox(HWND owner, const char* text, const char* caption) {
  MessageBoxA(owner, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

bool AskYesNoBox(HWND owner, const char* question, const char* title) {
  // Any answer but Yes gives false.
  return MessageBoxA(owner, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace zub
