#include "unpack/ppm_model.h"

namespace zub {

bool PpmModel::StartPpm(LzDecoder&) {
  return false;
}

int32_t PpmModel::NextPpmByte(LzDecoder&) {
  return -1;
}

}  // namespace zub
