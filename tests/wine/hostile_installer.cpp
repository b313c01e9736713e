// Writes an installer whose entries try to leave the destination in every
// form an archive can carry (support/escaping_names.h), each holding "escape",
// and a last plain entry "last.txt" holding "last". The checks under Wine
// run it silently and look for anything written beside the destination.
// Usage: hostile_installer.exe MODULE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/archive_writer.h"
#include "support/escaping_names.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hostile_installer MODULE OUTPUT\n");
    return 2;
  }
  std::ifstream module(argv[1], std::ios::binary);
  const std::string moduleBytes{std::istreambuf_iterator<char>(module), {}};
  if (moduleBytes.empty()) return 1;

  std::ofstream out(argv[2], std::ios::binary);
  out.write(moduleBytes.data(), std::streamsize(moduleBytes.size()));
  zub::ArchiveWriter writer(out);
  writer.Marker();
  writer.MainBlock();
  for (const auto& name : zub::test::kEscapingNames) writer.File(name.archived, "escape");
  writer.File("last.txt", "last");
  writer.End();
  out.close();
  return out ? 0 : 1;
}
