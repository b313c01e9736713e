#include "frontend/comment_seam.h"

namespace zub {

bool ReadArchiveComment(ArchiveReader&, char** text, uint32_t* length) {
  // PENDING: the comment reader; every archive counts as one without a comment.
  *text = nullptr;
  *length = 0;
  return false;
}

}  // namespace zub
