// SPDX-License-Identifier: MIT
// Adaptor nodes.
#include <zezurir/adaptor.h>

namespace Vorn {

AdaptorNode::~AdaptorNode() {}

void AdaptorSlot_::copy_callback(SlotData* sdata, AdaptorNode* node) {
  sdata->list_.insert_direct(sdata->list_.begin(), node);
  // Copied by value, so the caller can then repoint sdata's record at node without a loop.
  node->data_ = sdata->data_;
}

} // namespace Vorn
