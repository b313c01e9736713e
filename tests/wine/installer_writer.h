// The frame of the small programs that write installers for the checks
// under Wine: "PROGRAM MODULE OUTPUT" writes the module's bytes to OUTPUT,
// then an archive whose entries `entries` adds between the main block and
// the end. Exit codes: 0 written, 1 a file could not be read or written,
// 2 usage.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/archive_writer.h"

inline int WriteInstaller(int argc, char** argv, const char* program,
                          void (*entries)(zub::ArchiveWriter& writer)) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODULE OUTPUT\n", program);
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
  entries(writer);
  writer.End();
  out.close();
  return out ? 0 : 1;
}
