/*
 * Checks StringList, which stores byte strings, each with an optional UTF-16 twin. AddString
 * returns the offset where each entry begins. Rewind and GetNext walk the entries in the order
 * they were added, GetNextCopy copies each pair into bounded buffers, and Clear empties the list
 * so it can be used again. The last test checks GrowArray's rule for growing its capacity.
 */
#include "common/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/growable.h"

namespace zub {
namespace {

struct Item {
  std::string text;
  std::u16string wide;  // empty: no twin
};

// Rewinds first, so every call reads from the first entry no matter how far an earlier walk got. A
// null twin becomes an empty string in the Item.
std::vector<Item> ReadAll(StringList& list) {
  std::vector<Item> items;
  list.Rewind();
  const char* text;
  const char16_t* wide;
  while (list.GetNext(&text, &wide)) items.push_back({text, wide != nullptr ? wide : u""});
  // After the last entry, GetNext returns false and also sets the text pointer to null.
  EXPECT_EQ(text, nullptr);
  return items;
}

TEST(StringList, TwinsStayWithTheirOwnStrings) {
  StringList list;
  // Offsets count only the byte text plus its terminator, never the twin: "a.txt" takes 0..5, so
  // the next entry starts at 6. Then 6+6+1 = 13, 13+1+1 = 15 and 15+0+1 = 16.
  EXPECT_EQ(list.AddString("a.txt", nullptr), 0u);
  EXPECT_EQ(list.AddString("b?.txt", u"b\u00E9.txt"), 6u);
  EXPECT_EQ(list.AddString("c", u""), 13u);  // an empty twin is no twin
  EXPECT_EQ(list.AddString("", u"d"), 15u);
  EXPECT_EQ(list.AddString("e", nullptr), 16u);
  EXPECT_EQ(list.count(), 5u);

  std::vector<Item> items = ReadAll(list);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "a.txt");
  EXPECT_EQ(items[0].wide, u"");
  EXPECT_EQ(items[1].text, "b?.txt");
  EXPECT_EQ(items[1].wide, u"b\u00E9.txt");
  EXPECT_EQ(items[2].wide, u"");
  EXPECT_EQ(items[3].text, "");
  EXPECT_EQ(items[3].wide, u"d");
  EXPECT_EQ(items[4].text, "e");
  EXPECT_EQ(items[4].wide, u"");

  // Rewinding gives the same pairs again.
  std::vector<Item> again = ReadAll(list);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[3].wide, u"d");
}

TEST(StringList, GetNextCopyIsBoundedAndGivesEmptyTwins) {
  StringList list;
  list.AddString("first", nullptr);
  list.AddString("second", u"zweite");
  char text[16];
  char16_t wide[16];
  ASSERT_TRUE(list.GetNextCopy(text, wide, 16));
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(wide[0], 0);
  // With a length of 3, only the first three units of each buffer are compared, so this does not
  // check whether a terminator fits.
  ASSERT_TRUE(list.GetNextCopy(text, wide, 3));
  EXPECT_EQ(std::string(text, 3), "sec");
  EXPECT_EQ(std::u16string(wide, 3), u"zwe");
  // The list was never rewound, so the third call finds no entry left after "first" and "second".
  EXPECT_FALSE(list.GetNextCopy(text, wide, 16));
}

TEST(StringList, SurvivesGrowthAndClear) {
  StringList list;
  // 2000 entries make the storage grow many times. Every third entry has a twin, so pairs with and
  // without twins cross each reallocation.
  for (int i = 0; i < 2000; i++) {
    std::string s = "name" + std::to_string(i);
    std::u16string w(s.begin(), s.end());
    list.AddString(s.c_str(), i % 3 == 0 ? w.c_str() : nullptr);
  }
  std::vector<Item> items = ReadAll(list);
  ASSERT_EQ(items.size(), 2000u);
  for (int i = 0; i < 2000; i++) {
    std::string s = "name" + std::to_string(i);
    EXPECT_EQ(items[i].text, s);
    EXPECT_EQ(items[i].wide, i % 3 == 0 ? std::u16string(s.begin(), s.end()) : u"");
  }
  list.Clear();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(ReadAll(list).empty());
  list.AddString("again", u"wieder");
  std::vector<Item> after = ReadAll(list);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].wide, u"wieder");
}

TEST(GrowArray, GrowsByAQuarterPlus32OrToTheNeededCount) {
  ByteArray bytes;
  bytes.Grow(1);
  EXPECT_EQ(bytes.capacity(), 32u);  // 0 + 0 + 32
  bytes.Grow(31);
  EXPECT_EQ(bytes.capacity(), 32u);  // still fits
  bytes.Grow(1);
  EXPECT_EQ(bytes.capacity(), 72u);  // 32 + 8 + 32
  // The count is 33 at this point, so 533 are needed. That is more than the 72 + 18 + 32 = 122 the
  // usual step would give.
  bytes.Grow(500);
  EXPECT_EQ(bytes.capacity(), 533u);  // the needed count is larger
  EXPECT_EQ(bytes.count(), 533u);

  GrowArray<uint32_t> records;
  for (uint32_t i = 0; i < 1000; i++) records.Push(i * 7);
  for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(records[i], i * 7);
  // Release frees the storage, so the capacity drops to zero along with the count.
  records.Release();
  EXPECT_EQ(records.count(), 0u);
  EXPECT_EQ(records.capacity(), 0u);
}

}  // namespace
}  // namespace zub
