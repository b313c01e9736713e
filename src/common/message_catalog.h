// The translation block of a localised module and the lookup of translated
// texts.
//
// A localised module carries, in its own file before the appended archive, a
// block that starts with the translation marker (three "*", "messages", two
// "*") and holds lines of the form
//     0123abcd="translated text"
// where the key is the CRC-32 of a kind byte, an optional context and the
// English text, written as eight lower-case hexadecimal digits. Kind "s" is
// a message text; kind "$" a dialog title or control text (context: the
// dialog's resource name), a dialog's size factors (the empty text) or the
// layout direction (context and text "LTR").
#pragma once

#include <cstdint>

namespace zub {

inline constexpr char kKindMessage = 's';
inline constexpr char kKindDialog = '$';
// The context and text of the layout-direction entry; a translation "RTL"
// switches every dialog to right-to-left layout.
inline constexpr char kLayoutContext[] = "LTR";
inline constexpr char kRightToLeft[] = "RTL";

inline constexpr int kTranslationKeyLength = 8;
// The block is read from its marker on, at most this many bytes.
inline constexpr int kTranslationBlockLimit = 65536;
// The search reads the module in steps of this size, each step starting 16
// bytes before the end of the one before (so that a marker across the
// boundary is found), and gives up after kTranslationSearchSteps.
inline constexpr int kTranslationSearchStep = 8192;
inline constexpr int kTranslationSearchOverlap = 16;
inline constexpr int kTranslationSearchSteps = 64;
// Buffers of the callers: dialog titles and control texts.
inline constexpr int kDialogTextCapacity = 1024;

// Writes the key of (kind, context, text) as eight hexadecimal digits and a
// NUL into out. A null context is the same as an empty one.
void TranslationKey(char kind, const char* context, const char* text, char* out);

// The position of the translation block in the named file, or -1 when the
// file cannot be read, the archive marker comes first or no marker lies
// within the searched steps. The search never reads past the archive marker's
// step.
int64_t FindTranslationBlock(const char* fileName);

class MessageCatalog {
 public:
  MessageCatalog() = default;
  ~MessageCatalog();
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // Finds and decodes the block of the named module file (a name without
  // "\" or "/" is taken from the module's folder) and decides the layout
  // direction from it. Without a block every text stays as given. Returns
  // whether a block was found.
  bool Load(const char* moduleName);
  // Decodes block bytes as read from the file (tests, and the packer's
  // checks). `length` is cut at the block limit.
  bool LoadBytes(const char* bytes, int length);
  void Clear();

  bool HasBlock() const { return text_ != nullptr; }
  // The decoded block: lines separated by form feeds, escapes resolved.
  const char* decodedText() const { return text_; }
  int decodedSize() const { return size_; }
  bool rightToLeft() const { return rightToLeft_; }
  // A dialog resource named "RTL" in the module mirrors every dialog too.
  void forceRightToLeft() { rightToLeft_ = true; }

  // Puts the translation of text (or text itself when there is none) into
  // out, cut at capacity bytes including the NUL. out may be text itself.
  void Translate(const char* text, char* out, int capacity, const char* context, char kind) const;

 private:
  bool decode(int length);
  char* text_ = nullptr;
  int size_ = 0;
  bool rightToLeft_ = false;
};

// An English text of the module that is not in the string table (the
// console's own prompts), translated like a message (kind "s"); the result
// lives in the same rotating buffers as messageText's.
const char* translatedText(const char* english);

// The process's catalogue. Loading a block into it also makes messageText
// translate through it.
MessageCatalog& Catalog();
bool LoadMessageCatalog(const char* moduleName);
// A block the program carries itself (block bytes as LoadBytes takes them),
// applied to every message before the module file's block: the console
// module's own wording. Stays in effect whatever LoadMessageCatalog finds.
bool LoadBuiltInBlock(const char* bytes, int length);

}  // namespace zub
