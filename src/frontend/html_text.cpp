/*
 * Converts text between plain form and HTML for the panes. IsHtmlText decides which form a text is
 * in, PlainTextToHtml builds HTML from plain text, and HtmlToPlainText strips HTML back to plain
 * text; it can run in place. PaneTextOf sends plain text through both conversions, so a plain text
 * and an HTML text both reach the pane in the same stripped form. ConsoleTextOf strips only HTML
 * and then drops carriage returns. Both return MemAlloc buffers that the caller frees.
 */
#include "frontend/html_text.h"

#include "common/charset.h"
#include "common/heap.h"

namespace zub {
namespace {

constexpr char kPlainStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// The next n characters of p equal `word` (ASCII, compared without case);
// never reads past the end of p.
bool StartsWithNoCase(const char* p, const char* word) {
  // A NUL in p differs from every character of word, so the loop fails there before reading
  // further. Only p is lowered, so word must be lowercase.
  for (; *word != 0; p++, word++) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

// Position of `c` within the `limit` characters after p, or null.
const char* FindWithin(const char* p, char c, int limit) {
  // Scanning starts at p[1], so p itself is never a match.
  for (int i = 1; i <= limit && p[i] != 0; i++) {
    if (p[i] == c) return p + i;
  }
  return nullptr;
}

// Appends while room is left for the terminator.
struct Output {
  char* out;
  size_t capacity;
  size_t length = 0;
  void Put(char c) {
    // Once full, further characters are dropped silently, keeping one byte for End's terminator.
    if (length + 1 < capacity) out[length++] = c;
  }
  void Put(const char* s) {
    while (*s != 0) Put(*s++);
  }
  void End() {
    if (capacity > 0) out[length] = 0;
  }
};

}  // namespace

bool IsHtmlText(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    // FindWithin(p + 1, …) counts its 18 positions from the "/".
    if (p[0] == '<' && p[1] == '/' && FindWithin(p + 1, '>', 18) != nullptr) return true;
  }
  return false;
}

size_t PlainToHtmlCapacity(size_t textLength) {
  // Worst case: every character becomes "&nbsp;" (6 bytes), plus the style text with its NUL and
  // one more byte.
  return 6 * textLength + sizeof kPlainStyle + 1;
}

void PlainTextToHtml(const char* text, char* out, size_t capacity) {
  Output o{out, capacity};
  o.Put(kPlainStyle);
  for (const char* p = text; *p != 0;) {
    // Example: "a\r\n\r\n\r\nb" holds three pairs and becomes "a<br><br>b". A lone CR LF is copied
    // as it stands.
    if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      int pairs = 0;
      while (p[0] == '\r' && p[1] == '\n') {
        pairs++;
        p += 2;
      }
      for (int i = 1; i < pairs; i++) o.Put("<br>");
      continue;
    }
    // "a   b" becomes "a &nbsp;&nbsp;b": the first blank is kept.
    if (*p == ' ' && p > text && p[-1] == ' ') {
      o.Put("&nbsp;");
    } else {
      o.Put(*p);
    }
    p++;
  }
  o.End();
}

void HtmlToPlainText(const char* text, char* out) {
  const bool html = IsHtmlText(text);
  size_t n = 0;
  auto endsWithBlank = [&] { return n > 0 && out[n - 1] == ' '; };
  for (const char* p = text; *p != 0;) {
    if (*p == '<') {
      // Everything is read before anything is written: the conversion may run in place.
      const bool paragraphEnd = StartsWithNoCase(p, "</p>");
      const bool lineBreak = StartsWithNoCase(p, "<br>");
      if (StartsWithNoCase(p, "<style>")) {
        p += 7;
        while (*p != 0 && !StartsWithNoCase(p, "</style>")) p++;
        if (*p != 0) p += 8;
      } else {
        while (*p != 0 && *p != '>') p++;
        if (*p != 0) p++;
      }
      if (paragraphEnd) {
        out[n++] = '\r';
        out[n++] = '\n';
        out[n++] = '\r';
        out[n++] = '\n';
      } else if (lineBreak) {
        out[n++] = '\r';
        out[n++] = '\n';
      }
      continue;
    }
    if (html && (*p == '\r' || *p == '\n')) {
      if (n > 0 && !endsWithBlank()) out[n++] = ' ';
    } else if (html && *p == '&' && FindWithin(p, ';', 19) != nullptr) {
      // p lands on the ';' and the p++ below steps past it, so the whole entity is dropped.
      p = FindWithin(p, ';', 19);
    } else if (*p == ' ') {
      if (!endsWithBlank()) out[n++] = ' ';
    } else {
      out[n++] = *p;
    }
    p++;
  }
  out[n] = 0;
}

char* PaneTextOf(const char* text) {
  const size_t capacity = PlainToHtmlCapacity(StrLength(text));
  char* buffer = static_cast<char*>(MemAlloc(capacity));
  if (buffer == nullptr) return nullptr;
  if (IsHtmlText(text)) {
    StrCopy(buffer, text);
  } else {
    PlainTextToHtml(text, buffer, capacity);
  }
  // In place: the plain result is never longer than its source.
  HtmlToPlainText(buffer, buffer);
  return buffer;
}

char* ConsoleTextOf(const char* text) {
  char* buffer = static_cast<char*>(MemAlloc(StrLength(text) + 1));
  if (buffer == nullptr) return nullptr;
  if (IsHtmlText(text)) {
    HtmlToPlainText(text, buffer);
  } else {
    StrCopy(buffer, text);
  }
  char* kept = buffer;
  for (const char* p = buffer; *p != 0; p++) {
    // kept never passes p, so the carriage returns are removed in place.
    if (*p != '\r') *kept++ = *p;
  }
  *kept = 0;
  return buffer;
}

}  // namespace zub
