// The text conversions of the text panes: deciding whether a text is HTML,
// turning plain text into HTML, and turning HTML (or plain text) into the
// plain text a pane without a browser shows.
#pragma once

#include <cstddef>

namespace zub {

// A "<" directly followed by "/" with a ">" at one of the 18 positions after
// that "/" makes a text HTML.
bool IsHtmlText(const char* text);

// Plain text to HTML: a style element first; a run of n >= 2 CR LF pairs
// becomes n - 1 "<br>"; a blank right after a blank becomes "&nbsp;". The
// result is cut to fit `capacity` bytes; PlainToHtmlCapacity always suffices.
void PlainTextToHtml(const char* text, char* out, size_t capacity);
size_t PlainToHtmlCapacity(size_t textLength);

// HTML to plain text: tags removed ("</p>" and "<br>" become line breaks,
// style elements vanish), runs of blanks collapsed; in HTML also line breaks
// become blanks and entities are dropped. The result needs at most the
// text's length + 1 bytes.
void HtmlToPlainText(const char* text, char* out);

// What a pane without a browser shows for `text` (HTML or plain), as a heap
// text (MemFree); null when memory runs out.
char* PaneTextOf(const char* text);

// What the console shows for `text`, as a heap text (MemFree), null when
// memory runs out: plain text as written, its line breaks and blanks kept;
// HTML as HtmlToPlainText makes it. Carriage returns are left out.
char* ConsoleTextOf(const char* text);

}  // namespace zub
