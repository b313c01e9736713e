/*
 * Builds the editable translation template for the installer's texts and checks a finished
 * translation block before it is packed. Each entry pairs a comment line holding the English text
 * with a key computed from kind, context and text, and the English text as its value. Values are
 * escaped the way the template's own header explains.
 */
#include "pack/lang_template.h"

#include <algorithm>

#include "common/message_catalog.h"
#include "common/messages.h"
#include "frontend/console_texts.h"
#include "frontend/resource_ids.h"
#include "pack/packer.h"

namespace zub {
namespace {

constexpr char kBlockMarker[] = "***messages**";
constexpr char kSizeDefault[] = "100*100";

std::string Key(char kind, const char* context, const char* text) {
  // TranslationKey fills exactly kTranslationKeyLength characters, and the extra byte is for the
  // terminator.
  char key[kTranslationKeyLength + 1];
  TranslationKey(kind, context, text, key);
  return key;
}

// "; English" comment and the entry with the English text as its value.
void AddEntry(std::string& out, char kind, const char* context, const char* text,
              const std::string& value) {
  out += "; " + EscapeBlockText(text) + "\r\n";
  out += Key(kind, context, text) + "=\"" + EscapeBlockText(value) + "\"\r\n";
}

}  // namespace

const std::vector<DialogTexts>& ModuleDialogTexts() {
  // A function-local static, so the list is built once on first use and every later call returns
  // that same vector.
  static const std::vector<DialogTexts> dialogs = {
      {kStartDialog,
       {"Tolvex self-extracting archive", "&Destination folder", "Bro&wse...",
        "Installation progress", "Install", "Cancel"}},
      {kLicenseDialog, {"License", "Accept", "Decline"}},
      {kPasswordDialog,
       {"Enter password", "&Enter password for the encrypted file:", "OK", "Cancel"}},
      {kNextVolumeDialog,
       {"Next volume is required",
        "You need to have the following volume to continue extraction:", "&Browse...",
        "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to "
        "break extraction",
        "OK", "Cancel"}},
      {kReplaceDialog,
       {"Confirm file replace", "The following file already exists",
        "Would you like to replace the existing file", "with this one ?", "&Yes", "Yes to &All",
        "&Rename", "&No", "No to A&ll", "&Cancel"}},
      {kRenameDialog, {"Rename", "Rename file", "to", "OK", "Cancel"}},
  };
  return dialogs;
}

// Only backslash, quote, tab, CR and LF are escaped, matching the escapes the template header
// lists. All other bytes, including non-ASCII, pass through unchanged.
std::string EscapeBlockText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string TranslationTemplate() {
  // The marker has to open the file, because CheckTranslationBlock rejects any block that does not
  // start with it.
  std::string out = std::string(kBlockMarker) + "\r\n";
  out +=
      "; Translations of the installer's texts. Each entry is KEY=\"text\"; the key\r\n"
      "; stands at the start of its line. Escapes: \\n \\r \\t \\\" \\\\. Lines that\r\n"
      "; start otherwise (like this one) are ignored. Keep %s and %d as they are.\r\n"
      "\r\n; ---- Messages\r\n";
  // Message ids 0 to 1999 are scanned, and ids with no built-in text are skipped.
  for (int id = 0; id < 2000; id++) {
    const char* text = builtInMessageText(id);
    if (text != nullptr) AddEntry(out, kKindMessage, nullptr, text, text);
  }
  out += "\r\n; ---- The console module's prompts\r\n";
  for (const char* text : kConsoleTexts) AddEntry(out, kKindMessage, nullptr, text, text);
  for (const DialogTexts& dialog : ModuleDialogTexts()) {
    out += std::string("\r\n; ---- Dialog ") + dialog.name + "\r\n";
    out += "; size of the dialog in percent of the original, WIDTH*HEIGHT\r\n";
    // Each dialog's size entry is keyed with an empty text, so it gets its own key distinct from
    // the dialog's strings.
    out += Key(kKindDialog, dialog.name, "") + "=\"" + kSizeDefault + "\"\r\n";
    std::vector<std::string> seen;
    for (const char* text : dialog.texts) {
      // The key depends only on kind, dialog name and text, so a text repeated within one dialog
      // would produce the same key twice. Only its first occurrence is written.
      if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
      seen.push_back(text);
      AddEntry(out, kKindDialog, dialog.name, text, text);
    }
  }
  out += "\r\n; ---- Layout direction: \"RTL\" lays out every dialog right to left\r\n";
  out += Key(kKindDialog, kLayoutContext, kLayoutContext) + "=\"" + kLayoutContext + "\"\r\n";
  return out;
}

void CheckTranslationBlock(const std::vector<uint8_t>& bytes, uint64_t moduleSize) {
  const std::string text(bytes.begin(), bytes.end());
  // rfind with position 0 matches only at the very start, so this tests for a prefix.
  if (text.rfind(kBlockMarker, 0) != 0)
    throw PackError(std::string("the translation file does not start with ") + kBlockMarker);
  if (text.size() > size_t(kTranslationBlockLimit))
    throw PackError("the translation file is longer than " +
                    std::to_string(kTranslationBlockLimit) + " bytes");
  if (text.find('\0') != std::string::npos)
    throw PackError("the translation file holds a NUL byte");
  if (text.find(std::string("Zub!\x1a\x07", 6)) != std::string::npos)
    throw PackError("the translation file holds the archive marker");
  // The last offset the module's search looks at.
  const uint64_t reach = uint64_t(kTranslationSearchStep - kTranslationSearchOverlap) *
                         uint64_t(kTranslationSearchSteps);
  if (moduleSize > reach)
    throw PackError("the installer module is too large for its translation block to be found");
}

}  // namespace zub
