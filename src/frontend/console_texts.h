// The console module's own texts: its prompts and questions, which have no
// string-table entry. They are translated like messages (kind "s", no
// context), so a translation block serves the console as it serves the
// windows; the packer's translation template lists them from here.
#pragma once

namespace zub {

inline constexpr char kConsoleDestinationPrompt[] =
    "Destination folder [%s]\n(Enter installs, Ctrl+C cancels): ";
inline constexpr char kConsoleInstallPrompt[] = "Press Enter to install, Ctrl+C to cancel: ";
inline constexpr char kConsoleProgress[] = "Progress: %3d%%";
inline constexpr char kConsoleAcceptLicense[] = "Accept the license? [y/N]: ";
inline constexpr char kConsoleYesNo[] = "[y]es or [n]o: ";
inline constexpr char kConsolePasswordPrompt[] = "Enter password for the encrypted file %s: ";
inline constexpr char kConsoleVolumePrompt[] =
    "Next volume is required: %s\nPath of the volume (Enter tries it again): ";
inline constexpr char kConsoleFileExists[] = "The following file already exists: %s\n";
inline constexpr char kConsoleReplaceQuestion[] =
    "Would you like to replace the existing file with this one?\n";
inline constexpr char kConsoleReplaceChoices[] =
    "[y]es, [n]o, [a] yes to all, [s] no to all, [r NAME] rename, [c]ancel: ";
inline constexpr char kConsoleRenamePrompt[] = "Rename file %s to: ";

inline constexpr const char* kConsoleTexts[] = {
    kConsoleDestinationPrompt, kConsoleInstallPrompt, kConsoleProgress,
    kConsoleAcceptLicense,     kConsoleYesNo,         kConsolePasswordPrompt,
    kConsoleVolumePrompt,      kConsoleFileExists,    kConsoleReplaceQuestion,
    kConsoleReplaceChoices,    kConsoleRenamePrompt,
};

}  // namespace zub
