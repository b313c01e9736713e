// What every code page layer shares: the lead-byte table of UTF-8.
#include "platform/codepage.h"

namespace zub {

void FillUtf8LeadBytes(LeadByteTable& table) {
  for (int b = 0; b < 256; b++) {
    uint8_t length = 1;
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    if (b >= 0xE0 && b <= 0xEF) length = 3;
    if (b >= 0xF0 && b <= 0xF4) length = 4;
    table.isLead[b] = length > 1;
    table.charLength[b] = length;
  }
  table.multiByte = true;
  table.utf8 = true;
}

}  // namespace zub
