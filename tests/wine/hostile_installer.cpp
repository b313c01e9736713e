// Writes an installer whose entries try to leave the destination in every
// form an archive can carry (support/escaping_names.h), each holding "escape",
// and a last plain entry "last.txt" holding "last". The checks under Wine
// run it silently and look for anything written beside the destination.
// Usage: hostile_installer.exe MODULE OUTPUT
#include "support/escaping_names.h"
#include "wine/installer_writer.h"

int main(int argc, char** argv) {
  return WriteInstaller(argc, argv, "hostile_installer", [](zub::ArchiveWriter& writer) {
    for (const auto& name : zub::test::kEscapingNames) writer.File(name.archived, "escape");
    writer.File("last.txt", "last");
  });
}
