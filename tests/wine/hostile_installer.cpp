// Writes an installer whose entries try to leave the destination in every
// form an archive can carry (parent folders, roots, drive paths, shares,
// "/" as the separator, trailing dots and blanks), each holding "escape",
// and a last plain entry "last.txt" holding "last". The checks under Wine
// run it silently and look for anything written beside the destination.
// Usage: hostile_installer.exe MODULE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/archive_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hostile_installer MODULE OUTPUT\n");
    return 2;
  }
  std::ifstream module(argv[1], std::ios::binary);
  const std::string moduleBytes{std::istreambuf_iterator<char>(module), {}};
  if (moduleBytes.empty()) return 1;

  static const char* const kNames[] = {
      "..\\up.txt",
      "a\\..\\..\\..\\up2.txt",
      "\\root.txt",
      "/abs.txt",
      "C:\\drive.txt",
      "C:..\\drive2.txt",
      "\\\\server\\share\\unc.txt",
      "\\\\?\\C:\\long.txt",
      "dir/../../slash.txt",
      ".\\..\\dot.txt",
      "..\\...\\dots.txt",
      "... \\blanks.txt",
      "trailing. \\blank .txt",
      "..",
      "x\\..",
  };
  std::ofstream out(argv[2], std::ios::binary);
  out.write(moduleBytes.data(), std::streamsize(moduleBytes.size()));
  zub::ArchiveWriter writer(out);
  writer.Marker();
  writer.MainBlock();
  for (const char* name : kNames) writer.File(name, "escape");
  writer.File("last.txt", "last");
  writer.End();
  out.close();
  return out ? 0 : 1;
}
