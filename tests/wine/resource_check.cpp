// Checks the module's compiled resources against the code that uses them:
// every message of the string table equals the built-in text, every id
// without a built-in text has no string, the six windows can be created
// from their templates with the controls the code addresses, and the icon,
// picture and manifest are present. Linked with the module's resources and
// run under Wine (or Windows); the exit code is the number of failures.
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "frontend/resource_ids.h"

namespace {

int failures = 0;

void Fail(const char* what, const char* detail) {
  std::printf("FAIL %s: %s\n", what, detail);
  failures++;
}

void CheckStrings() {
  const HINSTANCE module = GetModuleHandleA(nullptr);
  int checked = 0;
  // The table's ids and a few past them: a string without a built-in text
  // is caught too.
  for (int id = zub::kMsgSelectDestination; id <= zub::kMsgInstructions6 + 5; id++) {
    char loaded[zub::kMessageBufferCapacity];
    const int length = LoadStringA(module, UINT(id), loaded, sizeof loaded);
    const char* builtIn = zub::builtInMessageText(id);
    char label[32];
    std::snprintf(label, sizeof label, "string %d", id);
    if (builtIn == nullptr) {
      if (length != 0) Fail(label, "present in the table but has no built-in text");
      continue;
    }
    if (length == 0) {
      Fail(label, "missing from the table");
    } else if (std::strcmp(loaded, builtIn) != 0) {
      Fail(label, loaded);
    }
    checked++;
  }
  std::printf("strings: %d compared\n", checked);
}

struct DialogExpectation {
  const char* name;
  const char* title;
  int ids[20];  // ended by 0
};

// The controls each window's code addresses by id.
const DialogExpectation kDialogs[] = {
    {zub::kStartDialog,
     "Tolvex self-extracting archive",
     {zub::kIdDefaultButton, zub::kIdCancelButton, zub::kIdDestinationBox, zub::kIdBrowseButton,
      zub::kIdTextPane, zub::kIdProgressBar, zub::kIdPicture}},
    {zub::kLicenseDialog, "License", {IDOK, IDCANCEL, zub::kIdLicenseText, zub::kIdLicensePicture}},
    {zub::kPasswordDialog,
     "Enter password",
     {IDOK, IDCANCEL, zub::kIdPasswordEdit, zub::kIdPasswordFileName}},
    {zub::kNextVolumeDialog,
     "Next volume is required",
     {IDOK, IDCANCEL, zub::kIdVolumeEdit, zub::kIdVolumeBrowse}},
    {zub::kReplaceDialog,
     "Confirm file replace",
     {zub::kIdReplaceName, zub::kIdReplaceOldIcon, zub::kIdReplaceNewIcon, zub::kIdReplaceOldSize,
      zub::kIdReplaceNewSize, zub::kIdReplaceOldTime, zub::kIdReplaceNewTime, zub::kIdReplaceYes,
      zub::kIdReplaceNo, zub::kIdReplaceRename, zub::kIdReplaceYesToAll, zub::kIdReplaceNoToAll,
      zub::kIdReplaceCancel}},
    {zub::kRenameDialog, "Rename", {IDOK, IDCANCEL, zub::kIdRenameFrom, zub::kIdRenameTo}},
};

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

void CheckDialogs() {
  const HINSTANCE module = GetModuleHandleA(nullptr);
  for (const DialogExpectation& dialog : kDialogs) {
    const HWND window = CreateDialogParamA(module, dialog.name, nullptr, QuietProc, 0);
    if (window == nullptr) {
      Fail(dialog.name, "cannot be created");
      continue;
    }
    char title[128];
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(title, dialog.title) != 0) Fail(dialog.name, title);
    for (const int* id = dialog.ids; *id != 0; id++) {
      if (GetDlgItem(window, *id) == nullptr) {
        char detail[32];
        std::snprintf(detail, sizeof detail, "no control %d", *id);
        Fail(dialog.name, detail);
      }
    }
    DestroyWindow(window);
  }
  std::printf("dialogs: %d created\n", int(sizeof kDialogs / sizeof kDialogs[0]));
}

void CheckImages() {
  const HINSTANCE module = GetModuleHandleA(nullptr);
  const HICON icon = LoadIconA(module, MAKEINTRESOURCEA(zub::kModuleIconId));
  if (icon == nullptr) Fail("icon", "missing");
  const HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(zub::kPictureBitmapId));
  if (picture == nullptr) {
    Fail("bitmap", "missing");
  } else {
    BITMAP info = {};
    GetObjectA(picture, sizeof info, &info);
    std::printf("bitmap %d: %ld x %ld\n", zub::kPictureBitmapId, long(info.bmWidth),
                long(info.bmHeight));
    DeleteObject(picture);
  }
  const HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (manifest == nullptr) Fail("manifest", "missing");
}

}  // namespace

int main() {
  InitCommonControls();
  CheckStrings();
  CheckDialogs();
  CheckImages();
  if (failures == 0) {
    std::printf("all resource checks passed\n");
  } else {
    std::printf("%d failures\n", failures);
  }
  return failures;
}
