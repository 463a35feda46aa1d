// SPDX-License-Identifier: MIT
// Adaptor nodes: copies of a slot record's callback record, owned by a slot
// record, that the typed layer's adaptors (bind.h) call through.
#ifndef ZEZURIR_ADAPTOR_H
#define ZEZURIR_ADAPTOR_H

#include <zezurir/config/config.h>
#include <zezurir/slot.h>

namespace Vorn {

/// A slot node carrying a copy of a callback record. A new node is in no list
/// and its copy is unset; allocate it with new.
class VORN_API AdaptorNode : public SlotNode {
public:
  ~AdaptorNode() override;

  Callback_ data_;
};

class VORN_API AdaptorSlot_ {
public:
  // Files node at the front of sdata's node list, which owns it from then on,
  // and copies sdata's callback record into it as it is now. Limits not
  // checked: sdata is a live record; node was allocated with new and is in no
  // list.
  static void copy_callback(SlotData* sdata, AdaptorNode* node);
};

} // namespace Vorn

#endif
