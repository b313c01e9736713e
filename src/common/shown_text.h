// Texts shown on a terminal or written to a log in the form that cannot act
// on the terminal: names and script texts come from the archive, and a raw
// escape sequence or a bare CR in them could rewrite the screen or fake a
// line of the log.
//
// Control characters (C0, DEL and C1) are written escaped as "\x1b"; in UTF-8
// text a C1 character is the code point U+0080..U+009F ("\u009b"), while its
// bytes inside other characters (the continuation bytes of "ß", say) are text
// and stay as they are; a byte that starts no valid UTF-8 sequence is written
// as "\xNN". In text of a single-byte or double-byte ANSI code page, bytes
// from 0x80 on are characters and only C0 and DEL are escaped.
#pragma once

#include <cstddef>

namespace zub {

enum class ShownLayout {
  // One line of the log or one name: every control character is escaped,
  // line breaks and tabs too.
  OneLine,
  // A text the system lays out in lines (a licence, a question, a message):
  // LF, CR LF, tabs and page breaks (FF) stay; a CR that is no line break is
  // escaped.
  Lines,
};

enum class ShownCharset {
  Ansi,  // the ANSI code page of the process (UTF-8 on POSIX)
  Utf8,
};

// Writes the shown form of text (length bytes, or up to a NUL) into out
// (capacity bytes, always terminated when capacity > 0), stopping before a
// character or escape that does not fit whole. Returns the number of text
// bytes taken, so that a caller can show a long text in pieces; with
// kShownPieceMin bytes or more every call takes something.
size_t EscapeControls(const char* text, size_t length, ShownLayout layout, ShownCharset charset,
                      char* out, size_t capacity);

// The largest growth of one text byte: a byte becomes at most four
// characters ("\xNN"), a two-byte C1 character six ("\u009b").
inline constexpr size_t kShownGrowth = 4;
// The longest piece of shown text (a character or escape), terminator included.
inline constexpr size_t kShownPieceMin = 7;

}  // namespace zub
