// Entry names that try to leave the destination in every form an archive
// can carry: parent folders, roots, drives, shares, the long-path prefix,
// "/" as the separator, names that are ".." after the cut, trailing dots and
// blanks. Each holds "escape" in the installers built from them.
#pragma once

namespace zub::test {

struct EscapingName {
  const char* archived;
  // The file it becomes inside the destination; "" where the name cannot be
  // a file (it comes out empty or ends in ".."); nullptr where the system
  // decides (dots and blanks ending a folder's name).
  const char* landsAs;
};

inline constexpr EscapingName kEscapingNames[] = {
    {"..\\up.txt", "up.txt"},
    {"a\\..\\..\\..\\up2.txt", "up2.txt"},
    {"\\root.txt", "root.txt"},
    {"/abs.txt", "abs.txt"},
    {"C:\\drive.txt", "drive.txt"},
    {"C:..\\drive2.txt", "drive2.txt"},
    {"\\\\server\\share\\unc.txt", "unc.txt"},
    {"\\\\?\\C:\\long.txt", "long.txt"},
    {"dir/../../slash.txt", "slash.txt"},
    {".\\..\\dot.txt", "dot.txt"},
    {"..\\...\\dots.txt", "dots.txt"},
    {"..", ""},
    {"..\\", ""},
    {"x\\..", ""},
    {"... \\blanks.txt", nullptr},
    {"trailing. \\blank .txt", nullptr},
};

}  // namespace zub::test
