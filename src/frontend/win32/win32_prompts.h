// The questions the run asks while the start window is up: the password,
// next-volume, replace and rename prompts from the module's dialog
// templates, and the system's message boxes. Each is modal and owned by
// `owner` (the start window, or none before it exists).
#pragma once

#include <windows.h>

#include <cstdint>

#include "frontend/installer.h"

namespace zub {

// Fills `password` (capacity bytes) and returns true for OK; on Cancel, or
// when the prompt cannot be shown, leaves it empty and returns false. The
// prompt's own copy of the password is wiped.
bool RunPasswordPrompt(HINSTANCE module, HWND owner, const char* fileName, char* password,
                       int capacity);
// Shows `volumeName` (kNameCapacity bytes) for editing or browsing; true
// with the edited name for OK, false with the name unchanged otherwise.
bool RunNextVolumePrompt(HINSTANCE module, HWND owner, char* volumeName);
// Names the existing file with its icon, size and time beside the archived
// file's size and time; Cancel when the prompt cannot be shown.
ReplaceChoice RunReplacePrompt(HINSTANCE module, HWND owner, const char* existingName,
                               const TimeFields& newTime, uint64_t newSize);
// Edits `name` (capacity bytes); true for OK.
bool RunRenamePrompt(HINSTANCE module, HWND owner, char* name, int capacity);

// A message box with an exclamation icon and an OK button.
void ShowExclamationBox(HWND owner, const char* text, const char* caption);
// A question with Yes and No buttons and the question icon; true only for Yes.
bool AskYesNoBox(HWND owner, const char* question, const char* title);

}  // namespace zub
