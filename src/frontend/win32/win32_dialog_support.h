// What the installer's dialog procedures share: their context in the
// dialog's user field, and the ending of a dialog by OK or Cancel.
#pragma once

#include <windows.h>

namespace zub {

// The dialog procedures keep their context in the dialog's user field: the
// parameter of DialogBoxParamA, stored when WM_INITDIALOG brings it. Null
// for the few messages before that one.
template <typename Context>
Context* DialogContext(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  return reinterpret_cast<Context*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// OK ends a dialog with 1, after copying the text of control `answerId`
// into `answer` when one is given; Cancel (also Escape and the close box)
// ends it with 0. Returns whether the command was one of the two.
INT_PTR EndOnOkOrCancel(HWND dialog, WPARAM wParam, int answerId = 0, char* answer = nullptr,
                        int capacity = 0);

}  // namespace zub
