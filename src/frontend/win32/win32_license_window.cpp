// The licence window, a modal dialog over the start window. At its
// initialisation the text view lays its own window over the text area (or,
// falling back, fills the area with plain text, on the button-face colour);
// the view's window goes with the dialog.
#include "frontend/win32/win32_license_window.h"

#include "frontend/resource_ids.h"
#include "frontend/win32/win32_dialog_support.h"
#include "frontend/win32/win32_localize.h"

namespace zub {
namespace {

INT_PTR CALLBACK LicenseWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialog(window, message, kLicenseDialog);
  const LicenseWindow* license = DialogContext<const LicenseWindow>(window, message, lParam);
  if (license == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      if (license->title[0] != 0) SetWindowTextA(window, license->title);
      if (license->picture != nullptr) {
        SendDlgItemMessageA(window, kIdLicensePicture, STM_SETIMAGE, IMAGE_BITMAP,
                            LPARAM(license->picture));
      }
      license->view->show(license->module, GetDlgItem(window, kIdLicenseText), license->text);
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
      license->view->removeWindow();
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

bool RunLicenseWindow(const LicenseWindow& window) {
  const INT_PTR result = DialogBoxParamA(window.module, kLicenseDialog, window.owner,
                                         LicenseWindowProc, LPARAM(&window));
  return result == 1;
}

}  // namespace zub
