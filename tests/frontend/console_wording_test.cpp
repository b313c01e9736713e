// The console module's own wording of the messages that speak of windows:
// a translation block applied before the module's, the windows' texts
// untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/message_catalog.h"
#include "common/messages.h"
#include "frontend/console_texts.h"

namespace zub {
namespace {

TEST(ConsoleWording, ReplacesTheWindowsWordingBeforeTheModulesBlock) {
  // Each worded text is one of the messages: one changed there would leave
  // its console wording unused.
  for (const ConsoleWording& w : kConsoleWordings) {
    bool found = false;
    for (int id = 0; id < 2000 && !found; id++) {
      const char* text = builtInMessageText(id);
      found = text != nullptr && std::strcmp(text, w.windows) == 0;
    }
    EXPECT_TRUE(found) << w.windows;
  }
  const std::string windows = builtInMessageText(kMsgFilesNotCreated);
  EXPECT_STREQ(messageText(kMsgFilesNotCreated), windows.c_str());

  UseConsoleWording();
  EXPECT_STREQ(messageText(kMsgFilesNotCreated), kConsoleFilesNotCreated);
  EXPECT_STREQ(messageText(kMsgErrorsEncountered), kConsoleErrorsEncountered);
  EXPECT_STREQ(messageText(kMsgWriteError), kConsoleWriteError);
  EXPECT_STREQ(messageText(kMsgInstructions1), kConsoleInstructions1);
  EXPECT_STREQ(messageText(kMsgClose), "Close");

  // A module's block translates the console wording under that wording's key.
  char key[kTranslationKeyLength + 1];
  TranslationKey(kKindMessage, nullptr, kConsoleFilesNotCreated, key);
  const std::string block = std::string(key) + "=\"Nicht alle Dateien erstellt\"\r\n";
  ASSERT_TRUE(Catalog().LoadBytes(block.data(), int(block.size())));
  EXPECT_STREQ(messageText(kMsgFilesNotCreated), "Nicht alle Dateien erstellt");

  Catalog().Clear();
  LoadBuiltInBlock("", 0);
  SetSystemReasonShown(false);
  EXPECT_STREQ(messageText(kMsgFilesNotCreated), windows.c_str());
}

}  // namespace
}  // namespace zub
