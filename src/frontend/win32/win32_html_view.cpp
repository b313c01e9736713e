// The text view: a child window over a text pane that hosts the system's
// web-browser control, with the plain-text fallback.
//
// The host is the smallest OLE container the control accepts: one object
// that is the client site, the in-place site and the in-place frame, and
// answers every ambient-property question with "not found" so that the
// control keeps its defaults. The document is handed over as a stream, so
// nothing is written to disk and nothing is fetched from the network.
#include "frontend/win32/win32_html_view.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <new>

#include "common/charset.h"
#include "common/heap.h"
#include "frontend/html_text.h"

namespace zub {
namespace {

// Registered again on every show; once the class exists, each later registration fails and the
// class stays as first registered.
constexpr char kViewClassName[] = "ZubHtmlClassName";
// Double clicks, own device context, save bits.
constexpr UINT kViewClassStyle = 0x828;
// How long the control may take to produce its document.
constexpr DWORD kDocumentWaitMs = 10000;

// Also matched, without regard to case, at the start of the text to tell whether the text brings
// its own opening tag.
constexpr char kHtmlOpen[] = "<html>";
constexpr char kHtmlClose[] = "</html>";
// Together with kMetaEnd this declares the page as UTF-8; loadText writes both only when
// Utf8DocumentWanted holds.
constexpr char kMetaStart[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr char kMetaEnd[] = "utf-8\"></head>";
// Everything the document adds around the text.
constexpr size_t kWrapLength =
    sizeof kHtmlOpen + sizeof kHtmlClose + sizeof kMetaStart + sizeof kMetaEnd;

// Finds the view through the window's user data, which WM_CREATE fills from the creation parameter
// (the view that show passes to CreateWindowExA). Messages before WM_CREATE and after WM_DESTROY
// see null and get default handling or none.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      view = static_cast<HtmlView*>(create->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
      if (view != nullptr) view->onCreate(window);
      return 0;
    }
    case WM_SIZE:
      if (view != nullptr) view->onSize();
      return 0;
    case WM_DESTROY:
      if (view != nullptr) view->onDestroy();
      // Cleared so that messages arriving after the teardown no longer reach the view.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// NT 4 and older have no usable control.
bool BrowserUsableOnThisSystem() {
  // GetVersion keeps the major version in the low byte and sets the top bit on the 9x family.
  // Example: NT 4.0 gives nt with major 4, so false; a major version of 5 gives true; every 9x
  // system gives true.
  const DWORD version = GetVersion();
  const DWORD major = version & 0xFF;
  const bool nt = (version & 0x80000000u) == 0;
  return !(nt && major >= 1 && major <= 4);
}

// Windows 95 (the 9x family before build 1998) cannot take a UTF-8 document.
bool Utf8DocumentWanted() {
  // On 9x the build number sits in bits 16 to 30. A 9x build below 1998 gives false, and every NT
  // system gives true.
  const DWORD version = GetVersion();
  const bool nineX = (version & 0x80000000u) != 0;
  const DWORD build = (version >> 16) & 0x7FFF;
  return !(nineX && build < 1998);
}

// The "u" of the charset the page declares, or null.
const char* FindUtf8Charset(const char* page) {
  // Example: on a page holding charset=utf-8, p stops at its "c", and p + 8 steps over "charset="
  // to the "u", which loadText overwrites to spoil the declaration.
  static constexpr char kDeclared[] = "charset=utf-8";
  for (const char* p = page; *p != 0; p++) {
    if (CompareExactN(p, kDeclared, sizeof kDeclared - 1) == 0) return p + 8;
  }
  return nullptr;
}

}  // namespace

// The OLE container around one browser control.
class BrowserHost final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
 public:
  // The one window serves as the in-place window the control draws in and as the frame it reports.
  explicit BrowserHost(HWND window) : window_(window) {}

  // Set by setUpBrowser and released and cleared by releaseBrowser; while set, the host holds one
  // reference to the control.
  IOleObject* object = nullptr;  // the control's root interface, or null

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Each interface maps to exactly one base, so the same IID always yields the same pointer.
    // IUnknown goes through IOleClientSite, and IOleWindow goes through IOleInPlaceSite, because
    // several bases derive from each.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // A handed-out interface counts as a reference, which the caller gives back through Release.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // The count starts at one for host_. When the last reference goes, the object runs its
  // destructor and returns its MemAlloc memory with MemFree; this is why the destructor is private
  // and delete is never used.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      this->~BrowserHost();
      MemFree(this);
    }
    return left;
  }

  // IOleWindow (shared by the in-place site and the frame)
  STDMETHODIMP GetWindow(HWND* out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsWindow(window_) ? window_ : nullptr;
    return *out != nullptr ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  // There is no container object, but the out pointer is still set to null when one is given.
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Tells the control where to draw. It gets the host itself as frame, with a reference the caller
  // releases, and no separate document window. The whole client area serves as both position and
  // clip, and there is no accelerator table.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frame != nullptr) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document != nullptr) *document = nullptr;
    RECT area = {};
    GetClientRect(window_, &area);
    if (position != nullptr) *position = area;
    if (clip != nullptr) *clip = area;
    if (info != nullptr) {
      info->fMDIApp = FALSE;
      info->hwndFrame = window_;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch: every ambient property keeps its default.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Each name asked for is marked DISPID_UNKNOWN before the failure is reported.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids != nullptr && i < count; i++) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Private, so that only Release ends the object.
  ~BrowserHost() = default;

  HWND window_;
  // The initial one belongs to host_ and is dropped last by releaseBrowser.
  ULONG references_ = 1;
};

// Order matters here. text_ is set before CreateWindowExA because WM_CREATE runs setUpBrowser and
// loadText inside that call. loaded_ is reset first, so the browser window stays only when a load
// finishes in this call; otherwise the window is removed and the pane shows the text.
void HtmlView::show(HINSTANCE module, HWND pane, const char* text) {
  // OLE is initialised once, on the first show, and undone only by end.
  if (!oleInitialised_) {
    OleInitialize(nullptr);
    oleInitialised_ = true;
  }
  loaded_ = false;
  // The pane stays hidden while the browser shows the text; only the fallback shows it again.
  ShowWindow(pane, SW_HIDE);

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = kViewClassStyle;
  windowClass.lpfnWndProc = ViewWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kViewClassName;
  // A second registration fails harmlessly.
  RegisterClassExA(&windowClass);
  text_ = text;

  const HWND parent = GetParent(pane);
  RECT area = {};
  GetWindowRect(pane, &area);
  // The pane's screen rectangle is passed as its two corner points and becomes the parent's client
  // coordinates, where the child window is placed.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
  // Any earlier view window is destroyed, releasing its browser, before the new window takes
  // window_.
  removeWindow();
  // One pixel of the pane stays visible at each side.
  CreateWindowExA(0, kViewClassName, "", WS_CHILD, area.left + 1, area.top,
                  area.right - area.left - 2, area.bottom - area.top, parent, nullptr, module,
                  this);
  // window_ is set by onCreate during CreateWindowExA, not from its return value, and it stays
  // null when creation fails.
  if (window_ != nullptr) {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
  }
  if (!loaded_) {
    // No browser: the pane shows the text as plain text.
    removeWindow();
    ShowWindow(pane, SW_SHOW);
    // The plain form of the text is given back with MemFree after use; on null the pane keeps the
    // text it had.
    char* plain = PaneTextOf(text);
    if (plain != nullptr) {
      SetWindowTextA(pane, plain);
      MemFree(plain);
    }
  }
  text_ = nullptr;
}

// DestroyWindow sends WM_DESTROY, whose onDestroy releases the browser, before window_ is cleared
// here.
void HtmlView::removeWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  window_ = nullptr;
}

// After end, the next show initialises OLE again.
void HtmlView::end() {
  removeWindow();
  if (oleInitialised_) OleUninitialize();
  oleInitialised_ = false;
}

void HtmlView::onCreate(HWND window) {
  window_ = window;
  setUpBrowser();
}

// Keeps the control covering the whole client area after each resize; nothing happens while there
// is no control.
void HtmlView::onSize() {
  if (host_ == nullptr || host_->object == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (FAILED(host_->object->QueryInterface(IID_IOleInPlaceObject,
                                           reinterpret_cast<void**>(&inPlace)))) {
    return;
  }
  RECT area = {};
  GetClientRect(window_, &area);
  inPlace->SetObjectRects(&area, &area);
  inPlace->Release();
}

// Runs inside DestroyWindow, so the control is shut down while its window still exists.
void HtmlView::onDestroy() {
  releaseBrowser();
  window_ = nullptr;
}

// Shuts down in the reverse order of setUpBrowser. The automation interface goes first. Close and
// SetClientSite(nullptr) make the control drop the host, then the control is deactivated and its
// reference released. Last goes the host's initial reference, which frees the host unless the
// control still holds one.
void HtmlView::releaseBrowser() {
  if (browser_ != nullptr) browser_->Release();
  browser_ = nullptr;
  // Also reached after a setup that stopped partway; only the parts that were made are released.
  if (host_ == nullptr) return;
  if (IOleObject* object = host_->object) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(
            object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    object->Release();
    host_->object = nullptr;
  }
  host_->Release();
  host_ = nullptr;
}

// A failed step returns with what was made so far kept in host_, and releaseBrowser cleans it up
// when the window goes. loaded_ then stays false, and show falls back to the pane.
void HtmlView::setUpBrowser() {
  if (browserDisabled_ || !BrowserUsableOnThisSystem()) return;
  void* memory = MemAlloc(sizeof(BrowserHost));
  if (memory == nullptr) return;
  // Placement new on MemAlloc memory, matched by the destructor call and MemFree in Release.
  host_ = new (memory) BrowserHost(window_);

  CLSID classId;
  // CLSIDFromString also resolves a program identifier like this one through the registry.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &classId))) return;
  IOleObject* object = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    return;
  }
  // Stored at once so that releaseBrowser closes the control even if a later step fails.
  host_->object = object;
  IOleClientSite* site = static_cast<IOleClientSite*>(host_);
  if (FAILED(object->SetClientSite(site))) return;
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(
          object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    // Starts the control with a fresh, empty state.
    persist->InitNew();
    persist->Release();
  }

  RECT area = {};
  GetClientRect(window_, &area);
  // Activates the control in place within window_, then shows it, then activates its user
  // interface, each time over the whole client area.
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window_, &area);
  object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window_, &area);
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window_, &area);

  IWebBrowser2* web = nullptr;
  if (FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&web)))) return;
  browser_ = web;
  // Offline mode, so that the control does not turn to the network for the document.
  web->put_Offline(VARIANT_TRUE);
  loaded_ = loadText();
}

bool HtmlView::loadText() {
  // Navigates to a blank page to obtain a document object, builds the page from text_, and loads
  // it into that document through an in-memory stream. Any failure gives false, and show falls
  // back to the pane.
  IWebBrowser2* web = static_cast<IWebBrowser2*>(browser_);
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT none;
  VariantInit(&none);
  web->Navigate(blank, &none, &none, &none, &none);
  SysFreeString(blank);

  const char* text = text_;
  // Decided on the caller's text before any wrapping: plain text is converted further down, and
  // HTML is taken as it is.
  const bool html = IsHtmlText(text);
  // The wrapped text, and its plain-to-HTML form (blank runs can grow six-fold).
  const size_t wrapCapacity = StrLength(text) + kWrapLength + 1;
  const size_t pageCapacity = PlainToHtmlCapacity(wrapCapacity);
  char* wrapped = static_cast<char*>(MemAlloc(wrapCapacity));
  char* page = static_cast<char*>(MemAlloc(pageCapacity));
  // If either buffer could not be had, the load ends here with false.
  if (wrapped == nullptr || page == nullptr) {
    MemFree(wrapped);
    MemFree(page);
    return false;
  }
  // Without UTF-8 no charset is declared and the page stays in the ANSI code page.
  const bool utf8 = Utf8DocumentWanted();
  StrCopy(wrapped, kHtmlOpen);
  if (utf8) {
    StrAppend(wrapped, kMetaStart);
    StrAppend(wrapped, kMetaEnd);
  }
  // Leading spaces are skipped only for the test. A text starting with its own "<html>" loses
  // those spaces and that tag, because the wrapper has already opened one, and brings its own
  // close. Any other text is wrapped whole and closed here.
  const char* body = text;
  while (*body == ' ') body++;
  if (CompareNoCaseN(body, kHtmlOpen, sizeof kHtmlOpen - 1) == 0) {
    StrAppend(wrapped, body + sizeof kHtmlOpen - 1);
  } else {
    StrAppend(wrapped, text);
    StrAppend(wrapped, kHtmlClose);
  }
  // HTML is copied as built; plain text is escaped into page, whose capacity allows for the
  // growth.
  if (html) {
    StrCopy(page, wrapped);
  } else {
    PlainTextToHtml(wrapped, page, pageCapacity);
  }
  MemFree(wrapped);

  // The document bytes: UTF-8 with a byte-order mark, or the ANSI page with
  // the charset spoiled so that the control does not misread it.
  const char* bytes = page;
  size_t byteCount = StrLength(page);
  char* encoded = nullptr;
  if (utf8) {
    bool converted = false;
    // The -1 length makes the counts include the terminator. ANSI goes to UTF-16 and then to
    // UTF-8, which is written after three bytes kept free for the byte-order mark.
    const int wideCount = MultiByteToWideChar(CP_ACP, 0, page, -1, nullptr, 0);
    wchar_t* wide = wideCount > 0
                        ? static_cast<wchar_t*>(MemAlloc(size_t(wideCount) * sizeof(wchar_t)))
                        : nullptr;
    if (wide != nullptr && MultiByteToWideChar(CP_ACP, 0, page, -1, wide, wideCount) > 0) {
      const int utf8Count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
      encoded = utf8Count > 0 ? static_cast<char*>(MemAlloc(size_t(utf8Count) + 3)) : nullptr;
      if (encoded != nullptr &&
          WideCharToMultiByte(CP_UTF8, 0, wide, -1, encoded + 3, utf8Count, nullptr, nullptr) > 0) {
        encoded[0] = char(0xEF);
        encoded[1] = char(0xBB);
        encoded[2] = char(0xBF);
        bytes = encoded;
        // The count leaves the terminator out; a 100-byte UTF-8 body gives 103 with the mark.
        byteCount = StrLength(encoded + 3) + 3;
        converted = true;
      }
    }
    MemFree(wide);
    // When conversion fails the ANSI page goes out instead, and its charset=utf-8 becomes
    // charset=_tf-8.
    if (!converted) {
      char* charset = const_cast<char*>(FindUtf8Charset(page));
      if (charset != nullptr) *charset = '_';
    }
  }

  bool result = false;
  // At least one byte is asked for, even for an empty page. A stream on an HGLOBAL takes the
  // block's size, which may be larger, so SetSize below trims it to byteCount.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, byteCount > 0 ? byteCount : 1);
  IStream* stream = nullptr;
  if (memory != nullptr) {
    void* target = GlobalLock(memory);
    if (target != nullptr) {
      CopyBytes(target, bytes, byteCount);
      GlobalUnlock(memory);
    }
    // The stream frees the memory when it is released.
    if (target == nullptr || FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
      GlobalFree(memory);
      stream = nullptr;
    }
  }
  // The global block holds its own copy of the bytes, so both text buffers can go now.
  MemFree(encoded);
  MemFree(page);
  if (stream == nullptr) return false;
  ULARGE_INTEGER size;
  size.QuadPart = byteCount;
  stream->SetSize(size);

  IDispatch* document = nullptr;
  // The document appears once the blank navigation completes, and that needs this thread's
  // messages to be handled. The unsigned tick difference stays correct when the counter wraps.
  const DWORD start = GetTickCount();
  while ((FAILED(web->get_Document(&document)) || document == nullptr) &&
         GetTickCount() - start <= kDocumentWaitMs) {
    // Cleared so that a failed call leaves no stale pointer for the test after the loop.
    document = nullptr;
    // Nothing pending: wait briefly for the next message instead of spinning.
    if (!PumpWindowMessage()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  if (document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(
            document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      // InitNew comes before Load, so the stream's page replaces the blank one.
      persist->InitNew();
      result = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
  return result;
}

}  // namespace zub
