// The translation template and the checks of a translation block: every key
// of the template is the one the module looks up, the dialog texts are those
// of the resource script, and the shipped translations cover every text.
#include "pack/lang_template.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/message_catalog.h"
#include "common/messages.h"
#include "frontend/console_texts.h"
#include "pack/packer.h"

namespace zub {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every English text of the module with its kind and context.
struct ModuleText {
  char kind;
  std::string context;  // empty: none
  std::string text;
};
std::vector<ModuleText> EveryModuleText() {
  std::vector<ModuleText> texts;
  for (int id = 0; id < 2000; id++) {
    if (const char* text = builtInMessageText(id)) texts.push_back({kKindMessage, "", text});
  }
  for (const char* text : kConsoleTexts) texts.push_back({kKindMessage, "", text});
  for (const DialogTexts& dialog : ModuleDialogTexts()) {
    for (const char* text : dialog.texts) texts.push_back({kKindDialog, dialog.name, text});
  }
  return texts;
}

std::string Translate(const MessageCatalog& catalog, const ModuleText& t) {
  char out[kDialogTextCapacity];
  catalog.Translate(t.text.c_str(), out, sizeof out,
                    t.context.empty() ? nullptr : t.context.c_str(), t.kind);
  return out;
}

TEST(TranslationTemplate, EveryEntryIsFoundUnderItsKeyAndReadsAsTheEnglishText) {
  const std::string block = TranslationTemplate();
  ASSERT_EQ(block.rfind(std::string("***") + "messages**\r\n", 0), 0u);
  // Prefix every value so that a lookup that misses shows.
  const std::string marked =
      std::regex_replace(block, std::regex("(^|\n)([0-9a-f]{8})=\""), "$1$2=\"T:");
  MessageCatalog catalog;
  ASSERT_TRUE(catalog.LoadBytes(marked.data(), int(marked.size())));
  for (const ModuleText& t : EveryModuleText()) {
    EXPECT_EQ(Translate(catalog, t), "T:" + t.text) << t.kind << t.context << " " << t.text;
  }
  char size[16];
  catalog.Translate("", size, sizeof size, "STARTDLG", kKindDialog);
  EXPECT_STREQ(size, "T:100*100");
  EXPECT_FALSE(catalog.rightToLeft());
  CheckTranslationBlock(std::vector<uint8_t>(block.begin(), block.end()), 200000);
}

// The dialogs of the resource script: name -> every non-empty title and
// control text.
std::map<std::string, std::set<std::string>> ResourceScriptDialogs() {
  std::map<std::string, std::string> names;  // ZUB_DIALOG_X -> resource name
  const std::string ids = ReadText(std::string(ZUB_SOURCE_DIR) + "/src/frontend/resource_ids.h");
  const std::regex define(R"(#define (ZUB_DIALOG_\w+) (\w+))");
  for (std::sregex_iterator m(ids.begin(), ids.end(), define), end; m != end; ++m) {
    names[(*m)[1]] = (*m)[2];
  }
  std::map<std::string, std::set<std::string>> dialogs;
  std::istringstream rc(ReadText(std::string(ZUB_SOURCE_DIR) + "/resources/zubsfx.rc"));
  const std::regex header(R"(^(ZUB_DIALOG_\w+) DIALOGEX)");
  const std::regex quoted(R"re("((?:[^"]|"")*)")re");
  std::string line, current;
  while (std::getline(rc, line)) {
    std::smatch m;
    if (std::regex_search(line, m, header)) {
      current = names[m[1]];
      continue;
    }
    if (line.rfind("END", 0) == 0) current.clear();
    if (current.empty() || line.find("FONT") == 0) continue;
    if (std::regex_search(line, m, quoted) && m[1].length() > 0) {
      dialogs[current].insert(std::regex_replace(m[1].str(), std::regex("\"\""), "\""));
    }
  }
  return dialogs;
}

TEST(TranslationTemplate, DialogTextsAreThoseOfTheResourceScript) {
  std::map<std::string, std::set<std::string>> table;
  for (const DialogTexts& dialog : ModuleDialogTexts()) {
    table[dialog.name].insert(dialog.texts.begin(), dialog.texts.end());
  }
  const auto script = ResourceScriptDialogs();
  EXPECT_EQ(script.size(), 6u);
  EXPECT_EQ(table, script);
}

TEST(TranslationTemplate, ShippedTranslationsTranslateEveryText) {
  for (const char* language : {"de", "he"}) {
    const std::string block =
        ReadText(std::string(ZUB_SOURCE_DIR) + "/resources/lang/" + language + ".txt");
    ASSERT_FALSE(block.empty()) << language;
    CheckTranslationBlock(std::vector<uint8_t>(block.begin(), block.end()), 200000);
    MessageCatalog catalog;
    ASSERT_TRUE(catalog.LoadBytes(block.data(), int(block.size())));
    for (const ModuleText& t : EveryModuleText()) {
      const std::string translated = Translate(catalog, t);
      EXPECT_FALSE(translated.empty()) << language << " " << t.text;
      // Only the shortest words ("OK") may stay as they are.
      if (t.text.size() > 2) {
        EXPECT_NE(translated, t.text) << language;
      }
      // Formats keep their conversions, in order.
      const std::regex conversion("%[0-9]*[sd%]");
      auto list = [&](const std::string& s) {
        std::vector<std::string> found;
        for (std::sregex_iterator m(s.begin(), s.end(), conversion), end; m != end; ++m)
          found.push_back(m->str());
        return found;
      };
      EXPECT_EQ(list(translated), list(t.text)) << language << " " << t.text;
    }
    // Every key of the block is a key of the module: no entry is lost to a
    // mistyped key.
    std::set<std::string> keys;
    for (const ModuleText& t : EveryModuleText()) {
      char key[kTranslationKeyLength + 1];
      TranslationKey(t.kind, t.context.empty() ? nullptr : t.context.c_str(), t.text.c_str(), key);
      keys.insert(key);
    }
    for (const DialogTexts& dialog : ModuleDialogTexts()) {
      char key[kTranslationKeyLength + 1];
      TranslationKey(kKindDialog, dialog.name, "", key);
      keys.insert(key);
    }
    keys.insert("50a17ae8");
    const std::regex entry("(^|\n)([0-9a-f]{8})=\"");
    for (std::sregex_iterator m(block.begin(), block.end(), entry), end; m != end; ++m) {
      EXPECT_EQ(keys.count((*m)[2]), 1u) << language << " unknown key " << (*m)[2];
    }
  }
}

TEST(TranslationBlockCheck, RefusesWhatTheModuleCouldNotUse) {
  const std::string marker = std::string("***") + "messages**\r\n";
  const std::string good = marker + "28968711=\"Schliessen\"\r\n";
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_NO_THROW(CheckTranslationBlock(bytes(good), 400000));
  const std::pair<std::string, uint64_t> refused[] = {
      {"28968711=\"Schliessen\"\r\n", 1000},                 // no marker
      {good + std::string(1, '\0'), 1000},                   // NUL
      {good + std::string(70000, ';'), 1000},                // too long
      {good + std::string("Zu") + "b!" + "\x1a\x07", 1000},  // archive marker
      {good, 8176 * 64 + 1},                                 // out of the search's reach
  };
  for (const auto& [text, moduleSize] : refused) {
    EXPECT_THROW(CheckTranslationBlock(bytes(text), moduleSize), PackError) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace zub
