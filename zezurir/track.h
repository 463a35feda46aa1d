// SPDX-License-Identifier: MIT
// Tracking: the node a record files on the scoped object it calls into, so
// that the record ends when that object is invalidated or destroyed. The node
// holds no reference: a tracked receiver lives as its owner decides.
#ifndef ZEZURIR_TRACK_H
#define ZEZURIR_TRACK_H

#include <zezurir/object.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Vorn {

/// True for receivers whose death ends the slots made on them.
template <class T>
constexpr bool tracked_ = std::is_base_of<ObjectScoped, std::remove_cv_t<T>>::value;

/// A node in the receiver's list. The receiver's invalidation (its
/// destruction above all) invalidates the record; destroying the record
/// only unlinks the node.
class TrackNode_ : public ScopeNode {
public:
  explicit TrackNode_(SlotData* record) : record_(record) {}

  SlotData* record() const { return record_; }

  void disconnect(bool) override {
    remove_self();
    record_->invalid(false); // may delete the record, and this node with it
  }
  void erase() override {
    record_->invalid(false); // may delete the record, and this node with it
  }

private:
  SlotData* record_;
};

/// A record whose target lives in a tracked receiver.
class TrackedRecord_ : public Record_ {
public:
  TrackedRecord_() : track_(this) {}

  void track(const ObjectScoped& receiver) {
    const_cast<ObjectScoped&>(receiver).register_data(&track_);
  }

private:
  TrackNode_ track_;
};

/// True when node is a TrackNode_. A receiver's list holds nodes of every
/// kind (the handles on it, data nodes, the typed layer's tracking nodes),
/// and the library builds without RTTI: a node tells its class by the first
/// word of its object representation, which is its class's virtual table
/// pointer (every ScopeNode is polymorphic and has no base, so under the
/// C++ ABIs of GCC, Clang and MSVC that word begins it). Only the bytes are
/// compared, which is defined for any object. A node made in another
/// shared library may carry that library's copy of the table, where
/// libraries hide their symbols; it is then not recognised.
inline bool is_track_node_(const ScopeNode* node) {
  static_assert(std::is_polymorphic<ScopeNode>::value, "a node's class is told by its virtual table");
  TrackNode_ probe(nullptr);
  return std::memcmp(static_cast<const void*>(node), static_cast<const void*>(&probe), sizeof(void*)) == 0;
}

/// Runs visit(record) for each record tracked by receiver, in the order it
/// tracked them, and stops when visit returns true. visit may run any code,
/// end any record, destroy the receiver: two marks of our own in the
/// receiver's list hold the place and the end, which is where the list
/// ended when the walk began (a record tracked meanwhile is not visited).
/// A mark that the list let go of tells that the receiver is gone.
template <class Visit>
void for_each_tracked_(const ObjectScoped& object, Visit visit) {
  ObjectScoped& receiver = const_cast<ObjectScoped&>(object);
  ScopeNode stop, mark;
  receiver.register_data(&stop); // last: the list's sentinel follows it
  ScopeNode* n = stop.next_->next_;
  while (n != &stop) {
    mark.prev_ = n; // the mark follows n while n is visited
    mark.next_ = n->next_;
    n->next_->prev_ = &mark;
    n->next_ = &mark;
    bool done = is_track_node_(n) && visit(static_cast<Record_*>(static_cast<TrackNode_*>(n)->record()));
    if (mark.next_ == &mark) // the receiver has let go of its list
      return;
    n = mark.next_;
    mark.remove_self();
    if (done)
      return;
  }
}

/// Ends every connection tracked by receiver, on every signal, and every
/// prepared slot made on it (with the connections made from that slot), as
/// Qt's `disconnect(nullptr, nullptr, receiver, nullptr)` does; returns how
/// many connections made on it it ended (0 when none was connected). The
/// prepared slots and the connections made from them end uncounted. The
/// receiver stays whole:
/// the other handles on it are left alone (unlike `invalid()`), and it can
/// be connected again. Safe from inside a slot, of the receiver too: a slot
/// that is running finishes its call.
inline std::size_t disconnect(Object& receiver) {
  std::size_t ended = 0;
  for_each_tracked_(receiver, [&ended](Record_* r) {
    if (r->body_) // connected to a signal: not ended yet
      ++ended;
    r->invalid(false); // may delete the record, end others, destroy the receiver
    return false;
  });
  return ended;
}

/// True when a connection tracked by receiver is connected to a signal, as
/// the negation of nano's Observer is_empty() tells. A prepared slot made on
/// the receiver is not a connection, nor are the connections made from it.
inline bool connected(const Object& receiver) {
  bool found = false;
  for_each_tracked_(receiver, [&found](Record_* r) { return found = r->body_ != nullptr; });
  return found;
}

} // namespace Vorn

#endif
