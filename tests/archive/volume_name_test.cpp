// Names of the volumes of a set: the number in the file name or the
// extension counts up, within the 1,024-byte name buffer.
#include <gtest/gtest.h>

#include <string>

#include "archive/volume_switch.h"
#include "common/front_end.h"

namespace zub::test {
namespace {

std::string Next(const std::string& name, bool extensionScheme) {
  char buffer[kNameCapacity] = {};
  name.copy(buffer, name.size());
  EXPECT_TRUE(NextVolumeName(buffer, extensionScheme)) << name;
  return buffer;
}

TEST(VolumeNames, NumberedSchemeCountsTheFileNamesNumber) {
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"setup.part1.exe", "setup.part2.zub"},
      {"vol.part9.zub", "vol.part10.zub"},
      {"vol.part09.zub", "vol.part10.zub"},
      {"vol.part99.zub", "vol.part100.zub"},
      {"set.part1of3.zub", "set.part2of3.zub"},
      {"SET.PART1.SFX", "SET.PART2.zub"},
      {"9.zub", "10.zub"},
      // Digits in folders never count, whatever the separator.
      {"/tmp/build7/setup.part1.exe", "/tmp/build7/setup.part2.zub"},
      {"C:\\disk2\\data.part3.zub", "C:\\disk2\\data.part4.zub"},
      // No number in the file name: it is the first volume of name.partN.
      {"/tmp/build7/setup.exe", "/tmp/build7/setup.part2.zub"},
      {"dir9/setup", "dir9/setup.part2.zub"},
      {"setup.", "setup.part2.zub"},
  };
  for (const auto& c : cases) EXPECT_EQ(Next(c.name, false), c.next) << c.name;
}

TEST(VolumeNames, ExtensionSchemeCountsTheExtension) {
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"data.exe", "data.z00"},     {"data.z00", "data.z01"}, {"data.z09", "data.z10"},
      {"data.z99", "data.{00"},     {"data.999", "data.A00"}, {"data.099", "data.100"},
      {"data", "data.z00"},         {"data.zub", "data.z00"}, {"a9/data.r", "a9/data.r00"},
      {"d.1/data", "d.1/data.z00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Next(c.name, true), c.next) << c.name;
}

TEST(VolumeNames, NumberPositionIsTheFileNamesOwn) {
  EXPECT_EQ(VolumeNumberPos("setup.part12.zub"), 11);
  EXPECT_EQ(VolumeNumberPos("set.part1of3.zub"), 8);
  EXPECT_EQ(VolumeNumberPos("x7/setup.zub"), -1);
  EXPECT_EQ(VolumeNumberPos("x7\\part3"), 7);
  EXPECT_EQ(VolumeNumberPos(""), -1);
}

TEST(VolumeNames, ANameThatCannotGrowIsRefusedUnchanged) {
  // 1,023 bytes fill the buffer: any growth would overflow it.
  for (bool extensionScheme : {false, true}) {
    for (const std::string& tail : {std::string(".part9.zub"), std::string(".exe"),
                                    std::string("x"), std::string(".part99.z")}) {
      std::string name = std::string(kNameCapacity - 1 - tail.size(), 'a') + tail;
      char buffer[kNameCapacity + 16];
      std::fill(buffer, buffer + sizeof buffer, '#');
      name.copy(buffer, name.size());
      buffer[name.size()] = 0;
      const bool grown = NextVolumeName(buffer, extensionScheme);
      if (!grown) {
        EXPECT_EQ(std::string(buffer), name) << tail;
      }
      EXPECT_LT(std::string(buffer).size(), size_t(kNameCapacity)) << tail;
      for (size_t i = kNameCapacity; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], '#');
    }
  }
  // ".exe" becomes ".zub" in place and still fits.
  std::string name = std::string(kNameCapacity - 1 - 10, 'a') + ".part1.exe";
  char buffer[kNameCapacity] = {};
  name.copy(buffer, name.size());
  EXPECT_TRUE(NextVolumeName(buffer, false));
  EXPECT_EQ(std::string(buffer), std::string(kNameCapacity - 1 - 10, 'a') + ".part2.zub");
}

}  // namespace
}  // namespace zub::test
