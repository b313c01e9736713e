// The text conversions of the text panes.
#include "frontend/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/heap.h"

namespace zub {
namespace {

// The prefix PlainTextToHtml puts before every converted text.
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string ToHtml(const std::string& text) {
  // PlainToHtmlCapacity sizes the buffer for a text of that length; the result is read back as a C
  // string.
  std::vector<char> out(PlainToHtmlCapacity(text.size()));
  PlainTextToHtml(text.c_str(), out.data(), out.size());
  return out.data();
}

std::string ToPlain(const std::string& text) {
  // HtmlToPlainText takes no size. Every expected result here is no longer than its input, so the
  // input's length plus the terminator is enough.
  std::vector<char> out(text.size() + 1);
  HtmlToPlainText(text.c_str(), out.data());
  return out.data();
}

std::string Pane(const std::string& text) {
  // The pane text is a heap buffer that the caller frees with MemFree.
  char* pane = PaneTextOf(text.c_str());
  std::string result = pane;
  MemFree(pane);
  return result;
}

// The text counts as HTML when "</" is followed by ">" within reach: 17 characters between them
// pass, 18 do not, and an unclosed "</" does not count.
TEST(HtmlText, HtmlTest) {
  const struct {
    const char* text;
    bool html;
  } cases[] = {
      {"a </b> c", true},
      {"a <b> c", false},
      {"x < y", false},
      {"</>", true},
      {"</12345678901234567>", true},    // ">" at the last position looked at
      {"</123456789012345678>", false},  // one further
      {"</abc", false},                  // the scan stops at the end
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHtmlText(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtml) {
  // A lone CRLF stays; each further CRLF in a run becomes "<br>". In a run of blanks the first
  // stays and the rest become "&nbsp;"; "<" and "&" pass as they are.
  EXPECT_EQ(ToHtml("a\r\nb"), kStyle + "a\r\nb");
  EXPECT_EQ(ToHtml("a\r\n\r\nb"), kStyle + "a<br>b");
  EXPECT_EQ(ToHtml("a\r\n\r\n\r\nb"), kStyle + "a<br><br>b");
  EXPECT_EQ(ToHtml("a   b"), kStyle + "a &nbsp;&nbsp;b");
  EXPECT_EQ(ToHtml("1 < 2 & 3"), kStyle + "1 < 2 & 3");
  // The worst case fits the size the callers allocate.
  const std::string blanks(1000, ' ');
  // 1000 blanks give 1 blank plus 999 six-character "&nbsp;", 5995 characters after the style,
  // which PlainToHtmlCapacity must hold with the terminator.
  EXPECT_EQ(ToHtml(blanks).size(), kStyle.size() + 1 + 999 * 6);
}

TEST(HtmlText, HtmlToPlain) {
  // In HTML mode "</p>" ends a paragraph with a blank line and "<br>" a line. Style content and
  // other tags are dropped. An entity is removed only when its ";" is near, and line ends become
  // blanks, leading ones dropped.
  EXPECT_EQ(ToPlain("<p>one</p><P>two</P>"), "one\r\n\r\ntwo\r\n\r\n");
  EXPECT_EQ(ToPlain("a<br>b<BR>c"), "a\r\nb\r\nc");
  EXPECT_EQ(ToPlain("<style>p{x:1}</STYLE>text</b>"), "text");
  EXPECT_EQ(ToPlain("<i>a&nbsp;b &amp c</i>"), "ab &amp c");  // no ";" close enough
  EXPECT_EQ(ToPlain("x &this-is-far-too-long; </i>"), "x &this-is-far-too-long; ");
  EXPECT_EQ(ToPlain("line\r\nnext </i>"), "line next ");
  EXPECT_EQ(ToPlain("\r\nfirst</i>"), "first");
  // Plain text keeps its line ends and entities; blanks collapse in both modes.
  EXPECT_EQ(ToPlain("a\r\nb &amp;  c <b>d"), "a\r\nb &amp; c d");
  // An unclosed tag is dropped up to the end of the text.
  EXPECT_EQ(ToPlain("unclosed <tag"), "unclosed ");
}

TEST(HtmlText, PaneTextOfPlainAndHtml) {
  // A single line end joins lines with a blank, and a blank line becomes one line end. In HTML
  // text "&nbsp;" is dropped and "</P>" gives a blank line.
  EXPECT_EQ(Pane("first words\r\nsecond words"), "first words second words");
  EXPECT_EQ(Pane("para one\r\n\r\npara two"), "para one\r\npara two");
  EXPECT_EQ(Pane("a   b"), "a b");
  EXPECT_EQ(Pane("<b>Bold</b> and&nbsp;more</P>end"), "Bold andmore\r\n\r\nend");
}

}  // namespace
}  // namespace zub
