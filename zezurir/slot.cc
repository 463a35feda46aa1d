// SPDX-License-Identifier: MIT
// Slot records, their links, their node list and connections.
#include <zezurir/slot.h>

namespace Vorn {

// SlotDependent

void SlotDependent::Dep::erase() {
  if (parent)
    parent->invalid(false); // may delete the record, and this link with it
}

void SlotDependent::erase() {
  if (dep.parent)
    dep.parent->invalid(false); // may delete the record, and this link with it
}

// SlotList_

SlotList_::~SlotList_() {
  if (head_) // most records own no node
    clear();
}

SlotIterator_ SlotList_::insert_direct(SlotIterator_ pos, SlotNode* node) {
  if (pos.node_ == head_) {
    node->next_ = head_;
    head_ = node;
    return SlotIterator_(node);
  }
  SlotNode* j = head_;
  while (j->next_ && j->next_ != pos.node_)
    j = static_cast<SlotNode*>(j->next_);
  j->next_ = node;
  node->next_ = pos.node_;
  return SlotIterator_(node);
}

void SlotList_::clear() {
  SlotNode* current = head_;
  head_ = nullptr;
  while (current) {
    SlotNode* following = static_cast<SlotNode*>(current->next_);
    delete current;
    current = following;
  }
}

// SlotData

SlotData::~SlotData() {}

void SlotData::connect() {
  reference(); // keeps us alive through the invalidation
  invalid(false);
  set_weak();
  unreference(); // never the last: the self-reference is held now
}

// Connection

Connection::Connection() {}

Connection::Connection(SlotData* s) : Handle(s) {}

Connection::Connection(const Connection& s) : Handle(s) {}

bool Connection::connected() {
  return Handle::connected();
}

void Connection::disconnect() {
  Handle::disconnect();
}

} // namespace Vorn
