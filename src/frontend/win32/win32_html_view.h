// The text view of the start and licence windows: HTML or plain text shown
// in the system's web-browser control, hosted in a child window laid over a
// window's text pane. Where the browser control cannot be had (old systems,
// no control, no document within ten seconds, a failed load), the text is
// turned into plain text and put into the pane itself.
#pragma once

#include <windows.h>
// After windows.h:
#include <ole2.h>

namespace zub {

class BrowserHost;

// Handles at most one pending window message of the thread; never blocks.
// Defined by the start window, which knows which dialog to navigate.
bool PumpWindowMessage();

class HtmlView {
 public:
  HtmlView() = default;
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // Shows `text` over `pane` (a child of a dialog). The text is not kept
  // beyond the call.
  void show(HINSTANCE module, HWND pane, const char* text);
  // Destroys the view's window, if any (the pane stays as it is).
  void removeWindow();
  // Undoes the OLE initialisation of the first show.
  void end();

  // The window procedure's half of the view.
  void onCreate(HWND window);
  void onSize();
  void onDestroy();

 private:
  void setUpBrowser();
  bool loadText();
  void releaseBrowser();

  HWND window_ = nullptr;
  BrowserHost* host_ = nullptr;
  IUnknown* browser_ = nullptr;  // the control's automation interface
  const char* text_ = nullptr;   // only during show
  bool oleInitialised_ = false;
  bool loaded_ = false;
  bool browserDisabled_ = false;  // nothing sets it; kept as a switch for ports
};

}  // namespace zub
