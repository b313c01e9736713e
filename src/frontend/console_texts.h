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

// The console's wording of the messages that speak of windows, buttons or
// Windows. The console module carries them as a translation block of its
// own, applied before a module's translation block: the windows keep the
// messages as they are, and a translation of the console module translates
// the console wording under its own key.
struct ConsoleWording {
  const char* windows;
  const char* console;
};
inline constexpr char kConsoleErrorsEncountered[] =
    "Errors encountered while performing the operation\n"
    "See the messages above for more details";
inline constexpr char kConsoleFilesNotCreated[] =
    "Some files could not be created.\n"
    "Please remove the causes named above and restart this installation";
// The reason of the failure follows the name; a guess at it would be in the way.
inline constexpr char kConsoleWriteError[] = "Write error in the file %s";
inline constexpr char kConsoleInstructions1[] =
    "<ul><li>Press <b>Enter</b> to start extraction.</li><br><br>";
inline constexpr char kConsoleInstructions2[] =
    "<li>To extract into another folder, type its path at";
inline constexpr char kConsoleInstructions3[] = "the destination prompt. <b>Ctrl+C</b> cancels the";
inline constexpr char kConsoleInstructions4[] = "installation.</lI><br><br>";

inline constexpr ConsoleWording kConsoleWordings[] = {
    {"Errors encountered while performing the operation\n"
     "Look at the information window for more details",
     kConsoleErrorsEncountered},
    {"Some files could not be created.\n"
     "Please close all applications, reboot Windows and restart this installation",
     kConsoleFilesNotCreated},
    {"Write error in the file %s. Probably the disk is full", kConsoleWriteError},
    {"<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>",
     kConsoleInstructions1},
    {"<li>Use <b>Browse</b> button to select the destination", kConsoleInstructions2},
    {"folder from the folders tree. It can be also entered", kConsoleInstructions3},
    {"manually.</lI><br><br>", kConsoleInstructions4},
};

inline constexpr const char* kConsoleTexts[] = {
    kConsoleDestinationPrompt, kConsoleInstallPrompt, kConsoleProgress,
    kConsoleAcceptLicense,     kConsoleYesNo,         kConsolePasswordPrompt,
    kConsoleVolumePrompt,      kConsoleFileExists,    kConsoleReplaceQuestion,
    kConsoleReplaceChoices,    kConsoleRenamePrompt,  kConsoleErrorsEncountered,
    kConsoleFilesNotCreated,   kConsoleWriteError,    kConsoleInstructions1,
    kConsoleInstructions2,     kConsoleInstructions3, kConsoleInstructions4,
};

// Makes the console module speak as a console: the wording above replaces
// the windows' (through a translation block built from it), and file errors
// carry the system's reason. Called once by the console module before its run.
void UseConsoleWording();

}  // namespace zub
