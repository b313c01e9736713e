// The streams that service blocks restore beside a written file: their
// names come from the archive and must name a stream of that file and
// nothing else.
#include "extract/metadata.h"

#include <string>
#include <vector>

#include "extract/extract_fixture.h"
#include "platform/os_api.h"

namespace zub::test {
namespace {

Bytes Utf16(std::u16string_view text) {
  Bytes b;
  for (char16_t u : text) {
    b.push_back(uint8_t(u));
    b.push_back(uint8_t(u >> 8));
  }
  return b;
}

TEST(StreamPath, OnlyANamedStreamOfTheFileItself) {
  struct Case {
    std::u16string base, stream;
    StreamPathResult result;
    std::u16string path;
  };
  const std::vector<Case> cases = {
      {u"a", u":s", StreamPathResult::Ready, u".\\a:s"},
      {u"docs\\b.txt", u":info:$DATA", StreamPathResult::Ready, u"docs\\b.txt:info:$DATA"},
      {u"b.txt", u":..\\..\\x.txt", StreamPathResult::NotAStream},
      {u"b.txt", u":../x.txt", StreamPathResult::NotAStream},
      {u"b.txt", u"\\..\\x.txt", StreamPathResult::NotAStream},
      {u"b.txt", u"x.txt", StreamPathResult::NotAStream},
      {u"b.txt", u"", StreamPathResult::NotAStream},
      {u"b.txt", u":", StreamPathResult::NotAStream},
      {u"b.txt", u"::$DATA", StreamPathResult::NotAStream},  // the file's own data
      {u"b.txt", u":s" + std::u16string(1100, u'x'), StreamPathResult::TooLong},
      {std::u16string(1022, u'b'), u":s", StreamPathResult::TooLong},
  };
  for (const Case& c : cases) {
    const Bytes sub = Utf16(c.stream);
    char16_t path[kNameCapacity];
    EXPECT_EQ(BuildStreamPath(c.base.c_str(), sub.data(), sub.size(), path), c.result)
        << std::string(c.stream.begin(), c.stream.end());
    if (c.result == StreamPathResult::Ready) {
      EXPECT_EQ(std::u16string(path), c.path);
    }
  }
}

// Where the system keeps streams: a stream name that climbs out of the file
// leaves the file as it is, writes nothing elsewhere and is reported as a
// stream that could not be created; the run goes on.
TEST_F(ExtractTest, AStreamNameThatLeavesTheFileIsRefused) {
  if (!IsWideApiAvailable()) GTEST_SKIP() << "streams exist on the NT family only";
  fs::create_directories(Out("sub"));
  fs::current_path(Out("sub"));
  ArchiveWriter w = NewArchive();
  w.File("a.txt", "content");
  // Past the file's own name and its folder: out of the destination.
  w.Service("STM", Utf16(u":..\\..\\..\\escaped.txt"), AsBytes("stream data"));
  w.File("b.txt", "after");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"Cannot create a.txt:..\\..\\..\\escaped.txt"}));
  EXPECT_EQ(RecordedExitCode(), kExitCreateError);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"sub/", "sub/a.txt", "sub/b.txt"}));
  EXPECT_EQ(Read("sub/a.txt"), "content");
  EXPECT_EQ(Read("sub/b.txt"), "after");
  EXPECT_FALSE(temp.Exists("escaped.txt"));
}

}  // namespace
}  // namespace zub::test
