// The installer script's check: each kind of notice on the line it belongs
// to, nothing for what the module reads as intended.
#include "pack/script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/script_executor.h"

namespace zub {
namespace {

// Copies each char of the script as one byte, with no terminator added, so CRLF endings and UTF-8
// reach CheckScript just as they would from a file.
Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// "line: text" of each notice, for messages on failure.
std::string Shown(const std::vector<ScriptNotice>& notices) {
  // An empty result means no notices, which is why the tests below compare it with "" to assert
  // silence.
  std::string text;
  for (const ScriptNotice& n : notices) text += std::to_string(n.line) + ": " + n.text + "\n";
  return text;
}

// The packed names use backslashes while the scripts use forward slashes, so the expectations hold
// only if the check matches "app/bin/setup.sh" against "app\\bin\\setup.sh".
PackedNames Packed() {
  PackedNames names;
  for (const char* name : {"app", "app\\bin", "app\\bin\\setup.sh", "app\\readme.txt",
                           "app\\bin\\tool.exe", "app\\icon.png"}) {
    names.add(name);
  }
  return names;
}

// Every script must give exactly one notice, so a case that also set off an unrelated notice would
// fail on the count rather than pass by luck.
TEST(ScriptCheck, EachFaultIsNotedOnItsLine) {
  struct Case {
    std::string script;
    uint32_t line;     // the one notice expected, on this line
    // This is matched as a substring, so a notice may carry more words than those given here.
    std::string text;  // a part of its text
  };
  const Case cases[] = {
      {"Title=ok\r\nTitel=Hello\r\n", 2, "unknown command \"Titel\" (did you mean Title?)"},
      {"Silnet=1\n", 1, "did you mean Silent?"},
      {"Licence\n", 1, "did you mean License?"},
      {"Frobnicate=1\n", 1, "unknown command \"Frobnicate\"; the line is ignored"},
      {"Title = Setup\n", 1, "\"Title \" is not the command Title"},
      {" Silent\n", 1, "is not the command Silent"},
      {"SavePath=1\n", 1, "SavePath takes no value"},
      {"ExtSign=abc\n", 1, "ExtSign takes no value"},
      {"Overwrite=3\n", 1, "\"3\" changes nothing"},
      {"Overwrite=10\n", 1, "this is Overwrite=1"},
      {"Silent=yes\n", 1, "acts as Silent=2"},
      {"Silent=12\n", 1, "this is Silent=1"},
      {"Shortcut=D,app/readme.txt,,d,n,,seventh\n", 1, "from \"seventh\", is ignored"},
      {"Shortcut=D,,sub\n", 1, "without a target"},
      {"TempMode=Go?,Title,third\n", 1, "from \"third\", is ignored"},
      {"Setup=\n", 1, "without a command line"},
      {"Delete=\n", 1, "deletes nothing"},
      // Blocks.
      {"License=L\n{\nYou may.\n", 1, "no closing \"}\""},
      {"Text\n", 1, "has no block after it"},
      {"Title=a\n}\n", 2, "\"}\" without a block"},
      {"Text=value\n{\nSilent=1\n}\n", 2, "\"{\" without a block"},
      {"License\n{\nYou may.\nTitle=Inside\n}\n", 4, "acts as the command Title"},
      {"Text\n\n{\nhello\n}\n", 3, "is text of the block of line 1"},
      // The packed files.
#ifndef _WIN32  // Windows splits a program from its parameters by its own rules
      {"Setup=app/bin/missing.sh --first\n", 1, "\"app/bin/missing.sh\", which is not among"},
#endif
      {"Presetup=app/bin/setup.sh\n", 1, "not there yet"},
      {"Shortcut=P, app/bin/gone --gui, Acme\n", 1, "target \"app/bin/gone --gui\""},
      {"Shortcut=P, app/bin/setup.sh, , , , app/none.png\n", 1, "icon \"app/none.png\""},
  };
  // This is built once and shared by every case, since CheckScript only reads it through the
  // pointer.
  const PackedNames packed = Packed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::vector<ScriptNotice> notices = CheckScript(AsBytes(c.script), &packed);
    // ASSERT stops the loop on a wrong count, so notices[0] is never read from an empty vector.
    ASSERT_EQ(notices.size(), 1u) << Shown(notices);
    EXPECT_EQ(notices[0].line, c.line) << Shown(notices);
    EXPECT_NE(notices[0].text.find(c.text), std::string::npos) << Shown(notices);
  }
}

// One combined script covers comments, prose, blank lines, lower case, CRLF endings, quoted and
// parameterised programs and mixed separators, so any false notice shows with its line number in
// the failure text.
TEST(ScriptCheck, WhatTheModuleReadsAsMeantIsNotNoted) {
  const std::string script =
      "; a comment\r\n"
      "# another\r\n"
      "This line is text: the installer ignores it, as it ignores = signs in prose.\r\n"
      "\r\n"
      "title=Case does not matter\r\n"
      "Path=Acme\r\n"
      "SavePath\r\n"
      "Silent=1\r\n"
      "Overwrite\r\n"
      "Overwrite=2\r\n"
      "ExtSign\r\n"
      "TempMode=Install now?@Acme\r\n"
      "Text=<b>Acme</b>\r\n"
      "Text\r\n"
      "{\r\n"
      "  Title=shown as text: it starts with a blank\r\n"
      "}\r\n"
      "License=Terms\r\n"
      "{\r\n"
      "You may use it.\r\n"
      "}\r\n"
      "Delete=cache\\*.tmp\r\n"
      "Presetup=old/uninstall.sh\r\n"
      "Setup=\"app/bin/setup.sh\" --first-run\r\n"
      "Setup=./app/bin/tool\r\n"
      "Setup=%sfxname%\r\n"
      "Setup=/usr/bin/env true\r\n"
      "Shortcut=D, app\\readme.txt, Acme, The readme, Readme, app/icon.png\r\n"
      "Shortcut=P, app/bin/setup.sh --gui, Acme\r\n"
      "Shortcut=S, \"app/readme.txt\"\r\n";
  // The script names app/bin/setup.sh, app/readme.txt and app/icon.png, so these names must be
  // packed for no notice to be expected.
  const PackedNames packed = Packed();
  EXPECT_EQ(Shown(CheckScript(AsBytes(script), &packed)), "");
  // Without the packed names no file is looked for.
  EXPECT_EQ(Shown(CheckScript(AsBytes("Setup=nowhere.sh\n"), nullptr)), "");
}

// The loop counts on ScriptCommand::None coming after every command in the enum, which makes
// indices 0 to None-1 the command table.
TEST(ScriptCheck, EveryCommandOfTheModulesTableIsKnown) {
  for (int i = 0; i < static_cast<int>(ScriptCommand::None); i++) {
    std::string keyword = ScriptKeyword(static_cast<ScriptCommand>(i));
    SCOPED_TRACE(keyword);
    std::string upper = keyword;
    // The cast to unsigned char keeps std::toupper defined for bytes above 127, and the
    // upper-cased keyword checks that commands are matched regardless of case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The following Title line gives Text and License a line to take into their block, so the test
    // checks only that no notice says "unknown".
    const std::string script = upper + "\nTitle=x\n";
    const std::vector<ScriptNotice> notices = CheckScript(AsBytes(script), nullptr);
    // Text and License take the next line into their block; nothing else is noted.
    for (const ScriptNotice& n : notices) EXPECT_EQ(n.text.find("unknown"), std::string::npos);
    // One letter dropped: the command is offered.
    EXPECT_EQ(ClosestScriptKeyword(keyword.substr(0, keyword.size() - 1)), keyword);
  }
  EXPECT_EQ(ClosestScriptKeyword("Titel"), "Title");
  EXPECT_EQ(ClosestScriptKeyword("Lisence"), "License");
  // A word near no keyword yields an empty string instead of a suggestion.
  EXPECT_EQ(ClosestScriptKeyword("Background"), "");
}

// This builds UTF-16LE with an FF FE byte-order mark, low byte first, so 'T' (0x0054) becomes 54
// 00.
TEST(ScriptCheck, Utf16ScriptIsCheckedLikeText) {
  const std::u16string text = u"Title=Ä\r\nTitel=x\r\n";
  Bytes bytes = {0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  const std::vector<ScriptNotice> notices = CheckScript(bytes, nullptr);
  ASSERT_EQ(notices.size(), 1u) << Shown(notices);
  EXPECT_EQ(notices[0].line, 2u);
}

}  // namespace
}  // namespace zub
