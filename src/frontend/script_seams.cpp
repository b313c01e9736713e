#include "frontend/script_seams.h"

namespace zub {

void runScriptPass(Installer& installer, ScriptWindow, ScriptPass) {
  if (installer.settings.comment == nullptr) return;
  // PENDING: the script executor; no command acts yet.
}

void RemoveTempFolder(Installer&) {
  // PENDING: only the TempMode command turns the temp mode on.
}

void SaveDestination(Installer&, const char*) {
  // PENDING: only the SavePath command asks for this.
}

}  // namespace zub
