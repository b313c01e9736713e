/*
 * Translates each dialog's title and control texts through the message catalogue. It also resizes
 * the dialog and its children by percent factors that the catalogue keeps under the empty text.
 * LocalizeDialog dispatches on the message: WM_SETFONT, which arrives before WM_INITDIALOG,
 * mirrors the layout. WM_INITDIALOG translates and scales, but only when the catalogue has a
 * block.
 */
#include "frontend/win32/win32_localize.h"

#include <cstring>

#include "common/message_catalog.h"

namespace zub {
namespace {

constexpr LONG kLayoutRightToLeft = 0x00400000;
constexpr int kChildLimit = 512;
constexpr int kFullSize = 100;

// Decimal digits from the start of text; none give 0.
int LeadingNumber(const char* text) {
  // Example: for "120*90" it gives 120, and for "*90" it gives 0.
  int value = 0;
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + (*text - '0');
  return value;
}

void TranslateWindowText(HWND window, const char* dialogName, bool skipEmpty) {
  char text[kDialogTextCapacity];
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  // Empty control texts are skipped, since the empty text's translation holds the size factors,
  // not a label.
  if (skipEmpty && text[0] == 0) return;
  Catalog().Translate(text, text, sizeof text, dialogName, kKindDialog);
  SetWindowTextA(window, text);
}

void LocalizeAndScale(HWND dialog, const char* dialogName) {
  // Size factors in percent, "WIDTH*HEIGHT", under the empty text.
  char factors[kDialogTextCapacity];
  Catalog().Translate("", factors, sizeof factors, dialogName, kKindDialog);
  int widthFactor = kFullSize;
  int heightFactor = kFullSize;
  // Without a star both factors stay at 100 and nothing is resized.
  if (const char* star = std::strchr(factors, '*')) {
    widthFactor = LeadingNumber(factors);
    heightFactor = LeadingNumber(star + 1);
  }
  const bool scaling = widthFactor != kFullSize || heightFactor != kFullSize;

  RECT window;
  RECT client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  const int clientWidth = client.right - client.left;
  const int clientHeight = client.bottom - client.top;
  // The frame sizes keep the scaling to the client area: a client 400 wide at 120 percent becomes
  // 480 plus the unchanged frame.
  const int horizontalFrame = window.right - window.left + 1 - clientWidth;
  int verticalFrame = window.bottom - window.top + 1 - clientHeight;
  constexpr UINT kResizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER;
  if (scaling) {
    SetWindowPos(dialog, nullptr, 0, 0, clientWidth * widthFactor / 100 + horizontalFrame,
                 clientHeight * heightFactor / 100 + verticalFrame, kResizeOnly);
  }
  TranslateWindowText(dialog, dialogName, false);
  verticalFrame -= GetSystemMetrics(SM_CYDLGFRAME);

  const HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // At most kChildLimit children are visited, and the walk also stops if the sibling chain leads
  // back to the first child.
  for (int n = 0; child != nullptr && n < kChildLimit; n++) {
    TranslateWindowText(child, dialogName, true);
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      // Positions are measured from the window corner less the frame and scaled like the sizes: a
      // child 50 pixels into the client at 120 percent moves to 60.
      const int x = (r.left - window.left - horizontalFrame / 2) * widthFactor / 100;
      const int y = (r.top - window.top - verticalFrame) * heightFactor / 100;
      const int width = (r.right - r.left + 1) * widthFactor / 100;
      const int height = (r.bottom - r.top + 1) * heightFactor / 100;
      SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void LocalizeDialog(HWND dialog, UINT message, const char* dialogName) {
  if (message == WM_SETFONT) {
    if (Catalog().rightToLeft()) {
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | kLayoutRightToLeft);
    }
    return;
  }
  // Without a block every text is the resource's own and nothing is scaled.
  if (message == WM_INITDIALOG && Catalog().HasBlock()) LocalizeAndScale(dialog, dialogName);
}

void ApplyResourceLayout(HINSTANCE module) {
  // Resource type 5 is a dialog; one under the name kRightToLeft forces mirroring even without a
  // translation block.
  if (FindResourceA(module, kRightToLeft, MAKEINTRESOURCEA(5)) != nullptr) {
    Catalog().forceRightToLeft();
  }
}

}  // namespace zub
