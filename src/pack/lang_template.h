// Translation blocks for installers: the template that lists every text of
// the module with its key, and the checks a block passes before the packer
// puts it between the module and the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zub {

// One dialog of the Windows module: its resource name and its English title
// and control texts, as the resource script holds them.
struct DialogTexts {
  const char* name;
  std::vector<const char*> texts;  // the title first
};
const std::vector<DialogTexts>& ModuleDialogTexts();

// The text of a template or block line value: backslash, double quote, tab,
// CR and LF escaped.
std::string EscapeBlockText(const std::string& text);

// A complete block: the marker line, then every message text, the console's
// own texts, every dialog's title and control texts, each dialog's size
// factors and the layout direction, each as a comment with the English text
// followed by "key="text"" holding the English text (or "100*100", "LTR").
std::string TranslationTemplate();

// Throws PackError unless bytes are a usable block: it starts with the
// marker, is at most 65,536 bytes long and holds no NUL and no archive
// marker. `moduleSize` is where the block will stand: the module's search
// must reach it.
void CheckTranslationBlock(const std::vector<uint8_t>& bytes, uint64_t moduleSize);

}  // namespace zub
