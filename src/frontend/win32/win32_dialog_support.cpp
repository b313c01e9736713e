/*
 * Ends a dialog on OK, after reading the answer control's text into the caller's buffer, or on
 * Cancel; any other command is left unhandled for the caller's procedure.
 */
#include "frontend/win32/win32_dialog_support.h"

namespace zub {

INT_PTR EndOnOkOrCancel(HWND dialog, WPARAM wParam, int answerId, char* answer, int capacity) {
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

}  // namespace zub
