// The licence window: the script's licence text over the window's text
// area, the side picture, and Accept or Decline.
#pragma once

#include <windows.h>

#include "frontend/win32/win32_html_view.h"

namespace zub {

struct LicenseWindow {
  HINSTANCE module = nullptr;
  HWND owner = nullptr;         // the start window
  HtmlView* view = nullptr;     // shows the text; its window goes with the licence window
  HBITMAP picture = nullptr;    // the side picture, or none
  const char* title = nullptr;  // the script's title, or empty for the template's
  const char* text = nullptr;   // HTML or plain; not kept beyond the call
};

// Runs the licence window modally; true when the licence was accepted. A
// window that cannot be shown counts as declined.
bool RunLicenseWindow(const LicenseWindow& window);

}  // namespace zub
