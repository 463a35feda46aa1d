// SPDX-License-Identifier: MIT
// The return-code flag.
#include <zezurir/marshal.h>

namespace Vorn {

int ignore_(int value) {
  static int ignore = 0; // zero before anything runs; one per loaded library
  int rc = ignore;
  if (rc != value) // an unchanged flag is only read: threads that emit at once do not write it
    ignore = value;
  return rc;
}

int RetCode::check_ignore() {
  return ignore_(0);
}

void RetCode::ignore() {
  ignore_(1);
}

} // namespace Vorn
