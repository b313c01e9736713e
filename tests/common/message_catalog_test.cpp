/*
 * Tests the translation catalog from key to lookup. Each key is computed from a kind, an optional
 * context and the English text. The block of translations must be found in a file before the
 * archive marker and within a bounded number of overlapping read steps. Its quoted key=value lines
 * are then decoded, and lookups are cut to the caller's capacity. The layout entry sets the
 * reading direction. The helpers build markers, keys and entry lines, so each test either writes
 * its own bytes to a temporary file or passes them to LoadBytes directly.
 */
#include "common/message_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/messages.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

using test::TempFolder;

// Built from pieces so that this program does not hold either run itself.
std::string BlockMarker() {
  return std::string("**") + "*messages" + "**";
}
std::string ArchiveMarker() {
  // The marker ends in three control bytes, one of them a NUL, so they are appended as a braced
  // char list; appending a string literal would stop at the NUL and drop it.
  std::string marker = "Zu";
  marker += "b!";
  marker += std::string{'\x1a', '\x07', '\0'};
  return marker;
}

std::string Key(char kind, const char* context, const char* text) {
  // The extra byte holds the terminator that the conversion to std::string on return relies on.
  char key[kTranslationKeyLength + 1];
  TranslationKey(kind, context, text, key);
  return key;
}

std::string Entry(const std::string& key, const std::string& value) {
  // The value is not escaped here, so a test that needs an escaped quote puts the backslash into
  // the value itself.
  return key + "=\"" + value + "\"\r\n";
}

std::string Translated(const MessageCatalog& catalog, const char* text, const char* context,
                       char kind, int capacity = kDialogTextCapacity) {
  // The buffer is always kDialogTextCapacity bytes, so a smaller capacity only tests how Translate
  // limits its output, and a larger one must never be passed.
  char out[kDialogTextCapacity];
  catalog.Translate(text, out, capacity, context, kind);
  return out;
}

TEST(TranslationKey, MatchesTheDocumentedExamples) {
  struct Case {
    char kind;
    const char* context;
    const char* text;
    const char* key;
  };
  // The cases cover a message without context, a dialog text with context, the layout entry whose
  // context and text are both kLayoutContext, and an empty dialog text; the last two keys are
  // reused as raw strings in LayoutEntryDecidesTheDirection.
  const Case cases[] = {
      {kKindMessage, nullptr, "Close", "28968711"},
      {kKindDialog, "STARTDLG", "Install", "077e53df"},
      {kKindDialog, kLayoutContext, kLayoutContext, "50a17ae8"},
      {kKindDialog, "STARTDLG", "", "3478d231"},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.kind, c.context, c.text), c.key) << c.text;
  // The same English text has a key per dialog.
  EXPECT_NE(Key(kKindDialog, "STARTDLG", "Cancel"), Key(kKindDialog, "GETPASSWORD1", "Cancel"));
}

TEST(TranslationBlockSearch, FindsTheBlockOnlyBeforeTheArchiveAndWithinTheSteps) {
  const std::string block = BlockMarker() + "\r\n" + Entry("28968711", "Schliessen");
  // The last offset the 64th step looks at.
  const int lastSeen =
      (kTranslationSearchStep - kTranslationSearchOverlap) * (kTranslationSearchSteps - 1) +
      kTranslationSearchStep - kTranslationSearchOverlap;
  struct Case {
    const char* what;
    std::string content;
    int64_t expected;
  };
  const std::string filler(100, 'x');
  // The expected value is the offset of the block marker's first byte, with -1 for not found; the
  // filler is 100 bytes, so the first case expects 100. Offsets 8176 and 8177 bracket the last
  // start of the first step and the first start of the second.
  const Case cases[] = {
      {"before the archive", filler + block + ArchiveMarker() + filler, 100},
      {"after the archive", filler + ArchiveMarker() + filler + block, -1},
      {"no block", filler + filler + filler, -1},
      {"across the first step boundary", std::string(8190, 'x') + block + filler, 8190},
      {"at the last offset of the first step", std::string(8176, 'x') + block + filler, 8176},
      {"at the first offset of the second step", std::string(8177, 'x') + block + filler, 8177},
      {"at the last offset the search reaches", std::string(lastSeen, 'x') + block + filler,
       lastSeen},
      {"one byte beyond the 64 steps", std::string(lastSeen + 1, 'x') + block + filler, -1},
      {"the archive in a later step", std::string(20000, 'x') + ArchiveMarker() + block, -1},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    // Each case rewrites the same module.bin before searching it.
    temp.WriteFile("module.bin", c.content);
    EXPECT_EQ(FindTranslationBlock(temp.Name("module.bin").c_str()), c.expected) << c.what;
  }
  // A file that cannot be opened gives -1 like a file without a block.
  EXPECT_EQ(FindTranslationBlock(temp.Name("missing.bin").c_str()), -1);
}

TEST(MessageCatalog, LoadsTheBlockFromTheFileAndTranslatesMessages) {
  TempFolder temp;
  // The line starting with ';' is not an entry and must be skipped; the second entry checks that
  // an escaped quote is decoded and that a %s format survives translation.
  const std::string block = BlockMarker() + "\r\n" + "; German\r\n" +
                            Entry("28968711", "Schlie\\\"ssen") +
                            Entry(Key(kKindMessage, nullptr, "Extracting %s"), "Entpacke %s");
  temp.WriteFile("setup.bin", std::string(5000, 'm') + block + ArchiveMarker() + "tail");
  // The load fills the shared catalog that messageText reads, so later messageText calls return
  // translations; an id without an entry, such as kMsgError, keeps its built-in English.
  ASSERT_TRUE(LoadMessageCatalog(temp.Name("setup.bin").c_str()));
  EXPECT_STREQ(messageText(kMsgClose), "Schlie\"ssen");
  EXPECT_STREQ(messageText(kMsgExtracting), "Entpacke %s");
  EXPECT_STREQ(messageText(kMsgError), "Error");
  EXPECT_FALSE(Catalog().rightToLeft());

  temp.WriteFile("plain.bin", std::string(5000, 'm') + ArchiveMarker() + block);
  // A failed load also drops the translations loaded before, which is why Close is English again;
  // this leaves the shared catalog empty for other tests.
  EXPECT_FALSE(LoadMessageCatalog(temp.Name("plain.bin").c_str()));
  EXPECT_STREQ(messageText(kMsgClose), "Close");
  EXPECT_FALSE(Catalog().HasBlock());
}

TEST(MessageCatalog, DecodesLinesEscapesAndTheEndOfTheBlock) {
  const std::string k1 = Key(kKindMessage, nullptr, "one");
  const std::string k2 = Key(kKindMessage, nullptr, "two");
  const std::string k3 = Key(kKindMessage, nullptr, "three");
  const std::string k4 = Key(kKindMessage, nullptr, "four");
  const std::string k5 = Key(kKindMessage, nullptr, "five");
  // The marker line ends in LF alone, and the first value mixes known escapes with the unknown \q.
  std::string bytes = BlockMarker() + "\n" + k1 + "=\"a\\nb\\tc\\\\d\\qe\"\r" +  // CR alone
                      " " + Entry(k2, "indented key") +  // not at line start
                      k3 + "=\"no closing quote\n" +     // LF alone
                      k4 + "=\"inner \"quotes\" kept\"  trailing\r\n";
  // The NUL ends the block, so the entry after it is never loaded.
  bytes += std::string(1, '\0') + Entry(k5, "after the NUL");
  MessageCatalog catalog;
  ASSERT_TRUE(catalog.LoadBytes(bytes.data(), int(bytes.size())));
  EXPECT_EQ(Translated(catalog, "one", nullptr, kKindMessage), "a\nb\tc\\d\\qe");
  EXPECT_EQ(Translated(catalog, "two", nullptr, kKindMessage), "two");
  // Without a closing quote the value runs to the end of its line.
  EXPECT_EQ(Translated(catalog, "three", nullptr, kKindMessage), "no closing quote");
  // The value ends at the last quote on the line: inner quotes stay, and the text after the last
  // quote is dropped.
  EXPECT_EQ(Translated(catalog, "four", nullptr, kKindMessage), "inner \"quotes\" kept");
  EXPECT_EQ(Translated(catalog, "five", nullptr, kKindMessage), "five");
  // A kind or context other than the entry's finds nothing.
  EXPECT_EQ(Translated(catalog, "one", "STARTDLG", kKindDialog), "one");
  // The decoded copy holds no CR, and its length equals decodedSize, so it has no NUL before its
  // end.
  EXPECT_EQ(std::strchr(catalog.decodedText(), '\r'), nullptr);
  EXPECT_EQ(int(std::strlen(catalog.decodedText())), catalog.decodedSize());
}

TEST(MessageCatalog, CutsTranslationsAtTheLastLineLimitAndAtTheCallersBuffer) {
  const std::string longText(600, 'L');
  const std::string kLast = Key(kKindMessage, nullptr, "last");
  const std::string kInner = Key(kKindMessage, nullptr, "inner");
  // An inner line may be longer than 255; the last line (no line end) is cut.
  const std::string bytes =
      BlockMarker() + "\r\n" + Entry(kInner, longText) + kLast + "=\"" + longText;
  MessageCatalog catalog;
  ASSERT_TRUE(catalog.LoadBytes(bytes.data(), int(bytes.size())));
  EXPECT_EQ(Translated(catalog, "inner", nullptr, kKindMessage), longText);
  // Only the last line, which has no line end, is cut, here to 255 characters.
  EXPECT_EQ(Translated(catalog, "last", nullptr, kKindMessage), std::string(255, 'L'));
  // With a capacity of kMessageBufferCapacity the output keeps capacity - 1 characters and the
  // terminator.
  EXPECT_EQ(Translated(catalog, "inner", nullptr, kKindMessage, kMessageBufferCapacity),
            std::string(kMessageBufferCapacity - 1, 'L'));
  // In place, in a message-sized buffer.
  char buffer[kMessageBufferCapacity] = "inner";
  // Text and output are the same buffer, so Translate has to take what it needs from the text
  // before writing to out.
  catalog.Translate(buffer, buffer, sizeof buffer, nullptr, kKindMessage);
  EXPECT_EQ(std::string(buffer), std::string(kMessageBufferCapacity - 1, 'L'));
  // Without a translation an over-long text is cut as well.
  EXPECT_EQ(Translated(catalog, longText.c_str(), nullptr, kKindMessage, 10), "LLLLLLLLL");
}

TEST(MessageCatalog, LayoutEntryDecidesTheDirection) {
  const std::string rtl = BlockMarker() + "\r\n" + Entry("50a17ae8", "RTL");
  const std::string ltr = BlockMarker() + "\r\n" + Entry("50a17ae8", "LTR");
  const std::string sized = BlockMarker() + "\r\n" + Entry("3478d231", "120*110");
  MessageCatalog catalog;
  // One catalog is loaded three times; each load replaces the previous one, so the sized block,
  // which has no layout entry, leaves rightToLeft false again.
  ASSERT_TRUE(catalog.LoadBytes(rtl.data(), int(rtl.size())));
  EXPECT_TRUE(catalog.rightToLeft());
  ASSERT_TRUE(catalog.LoadBytes(ltr.data(), int(ltr.size())));
  EXPECT_FALSE(catalog.rightToLeft());
  ASSERT_TRUE(catalog.LoadBytes(sized.data(), int(sized.size())));
  EXPECT_FALSE(catalog.rightToLeft());
  // An empty dialog text looks up its context's size entry; LICENSEDLG has none, so the empty text
  // comes back unchanged.
  EXPECT_EQ(Translated(catalog, "", "STARTDLG", kKindDialog), "120*110");
  EXPECT_EQ(Translated(catalog, "", "LICENSEDLG", kKindDialog), "");
}

}  // namespace
}  // namespace zub
