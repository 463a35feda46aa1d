// SPDX-License-Identifier: MIT
// Slot records and what hangs on them: the callback record the typed layer
// fills, the sender and receiver links by which signals hold a record, the
// owned list of slot nodes, and Connection, a caller's hold on one connection.
#ifndef ZEZURIR_SLOT_H
#define ZEZURIR_SLOT_H

#include <zezurir/config/config.h>
#include <zezurir/handle.h>
#include <zezurir/object.h>
#include <zezurir/scope.h>

namespace Vorn {

class SlotData;
class Signal_;

// The callback record: a trampoline and its target, filled and called only by
// the typed layer. The library copies it whole and never looks inside.
// a2.v stands for any member function. A real member-function pointer, such
// as int (T::*)(int), is stored by copying its bytes into a2.v with memcpy,
// after a static_assert that its size is sizeof(a2.v), and read back the same
// way: a reinterpret_cast to void (O::*)() is rejected by -Wextra
// (-Wcast-function-type) under -Werror.
struct VORN_API Callback_ {
  class O; // stands for any class; never defined
  struct C1 {
    void* (*f1)(); // a plain function
  };
  struct C2 {
    O* o;            // the object
    void (O::*v)();  // the member function to call on it
  };

  void* (*func_)(); // the trampoline, cast to its real type by the typed layer
  union {
    C1 a1;
    C2 a2;
  };
};

/// The sender link of a slot record, with the receiver link nested in it.
/// A signal's outgoing list holds the sender link, an incoming list the
/// receiver link; erasing either from its list invalidates the record, which
/// may delete it. Destroying a link only unlinks it.
/// \ingroup core
class VORN_API SlotDependent : public ScopeNode {
public:
  /// The receiver link. Its parent is the record both links belong to.
  class VORN_API Dep : public ScopeNode {
  public:
    Dep() : parent(nullptr) {}
    ~Dep() override {}
    /// Invalidates the parent record, if there is one.
    void erase() override;

    /// The record both links belong to, or null.
    SlotData* parent;
  };

  /// Links with no parent record.
  SlotDependent() {}
  /// Links that belong to the record s.
  SlotDependent(SlotData& s) { dep.parent = &s; }
  ~SlotDependent() override {}
  /// Invalidates the parent record, if there is one.
  void erase() override;

  /// The sender link: this node, for a signal's outgoing list.
  ScopeNode* sender() { return this; }
  /// The receiver link, for a signal's incoming list.
  ScopeNode* receiver() { return &dep; }
  /// The record both links belong to, or null.
  SlotData* parent() { return dep.parent; }
  /// Makes s (null: none) the record both links belong to.
  void set_parent(SlotData* s) { dep.parent = s; }
  /// True while the sender link is in a list; the receiver link is not asked.
  bool connected() { return next_ != this; }

  /// The receiver link.
  Dep dep;
};

/// A node owned by a slot record's node list; allocate it with new.
/// \ingroup core
class VORN_API SlotNode {
public:
  SlotNode() : next_(nullptr) {}
  virtual ~SlotNode() = 0;

  void* next_; // the next SlotNode, or null
};

inline SlotNode::~SlotNode() {}

// A position in a SlotList_; null is the end.
class VORN_API SlotIterator_ {
public:
  SlotIterator_() : node_(nullptr) {}
  SlotIterator_(SlotNode* node) : node_(node) {}
  SlotIterator_(const SlotIterator_& i) : node_(i.node_) {}
  SlotIterator_& operator=(const SlotIterator_& i) {
    node_ = i.node_;
    return *this;
  }

  bool operator==(const SlotIterator_& i) const { return node_ == i.node_; }
  bool operator!=(const SlotIterator_& i) const { return node_ != i.node_; }
  // Not at the end.
  SlotNode& operator*() { return *node_; }
  SlotNode& operator*() const { return *node_; }
  SlotNode* node() { return node_; }
  SlotNode* node() const { return node_; }

  SlotIterator_& operator++() {
    if (node_)
      node_ = static_cast<SlotNode*>(node_->next_);
    return *this;
  }
  SlotIterator_ operator++(int) {
    SlotIterator_ old(*this);
    ++*this;
    return old;
  }

  SlotNode* node_;
};

// A singly linked list that owns its nodes and deletes them, front to back,
// when it is cleared or destroyed. Nodes are never taken out one by one.
// Limits not checked: insert_direct takes a node in no list and a position in
// this list; every node was allocated with new.
class VORN_API SlotList_ {
public:
  SlotList_() : head_(nullptr) {}
  SlotList_(const SlotList_&) = delete;
  SlotList_& operator=(const SlotList_&) = delete;
  ~SlotList_();

  SlotIterator_ begin() { return SlotIterator_(head_); }
  SlotIterator_ begin() const { return SlotIterator_(head_); }
  SlotIterator_ end() { return SlotIterator_(); }
  SlotIterator_ end() const { return SlotIterator_(); }
  bool empty() const { return head_ == nullptr; }

  // Links node in immediately before pos: constant time at begin(), a walk
  // from the head anywhere else.
  SlotIterator_ insert_direct(SlotIterator_ pos, SlotNode* node);
  // Empties the list first, then deletes the nodes it held, front to back; a
  // node that a destructor inserts meanwhile stays in the list.
  void clear();

  SlotNode* head_;
};

/// The heap object behind every slot: a callback record, the sender and
/// receiver links, and the nodes it owns. Handles attach to it as
/// Scopes::Extend scopes. Once connected it holds one reference on itself
/// until it is invalidated; a dynamic record then lets every handle go and
/// deletes itself when the last reference is dropped. A record that is not
/// dynamic is never deleted by the library and ignores invalidation.
/// Destruction frees the owned nodes, unlinks the receiver and then the sender
/// link without hooks, and then lets the handles go.
/// \ingroup core
class VORN_API SlotData : public ObjectScoped {
public:
  /// Count 0, floating, not dynamic; the callback record is left unset.
  SlotData() { dep_.set_parent(this); }
  ~SlotData() override;

  /// Readies the record to be held by a signal: a dynamic record lets go of
  /// every handle attached so far; then it holds exactly its self-reference.
  void connect();

  /// The callback record that calls the slot's target.
  Callback_& callback() { return data_; }
  /// The sender link, for the outgoing list of the signal that calls the
  /// record.
  ScopeNode* sender() { return &dep_; }
  /// The receiver link, for the incoming list of the signal the record
  /// emits.
  ScopeNode* receiver() { return &dep_.dep; }

  SlotDependent dep_;
  SlotList_ list_;
  Callback_ data_;

private:
  friend class Signal_; // makes the records it creates dynamic
};

/// The scope policy of the handles on slot records: each holds one
/// reference on its record while attached.
/// \ingroup core
typedef Scopes::Extend SlotExtend;

/// \ingroup connections
/// A caller's hold on one connection, as every `connect` returns it.
///
///     Vorn::Connection c = signal.connect(&on_change);
///     c.connected();   // true
///     c.disconnect();  // on_change is not called again
///     c.connected();   // false, for c and for every copy of it
///
/// Copies are holds on the same connection, and every holder sees what
/// happens to it: disconnect() through any of them ends it for all, and
/// connected() turns false in every copy, however the connection ended.
///
/// Destroying a Connection, or throwing away the one connect returned, does
/// not disconnect: the connection lasts until it is ended (a
/// Vorn::ScopedConnection is the one that ends it when destroyed). Holding a
/// Connection does not keep the connection going either, and once the
/// connection has ended it holds nothing of it: the slot, with its function
/// object, is freed then (or, when the slot is running, as its call
/// returns).
///
/// <details><summary>Underneath</summary>
/// A Connection is a handle on the slot's record in the core: it holds a
/// reference on the record but does not keep it connected; when a dynamic
/// record is invalidated in any way, every connection to it empties.
/// Destroying a connection only drops its own hold.
/// </details>
class VORN_API Connection : private Handle<SlotData, SlotExtend> {
public:
  /// An empty connection: connected() is false, disconnect() does nothing.
  Connection();
  /// \cond internal
  /// A hold on the connection of the slot record s (null: an empty
  /// connection), which it sinks; this is how `connect` makes the
  /// Connection it returns.
  Connection(SlotData* s);
  /// \endcond
  /// Another hold on the same connection as s.
  Connection(const Connection& s);
  /// Drops this hold only: the connection goes on.
  ~Connection() {}
  /// Holds c's connection instead (or nothing, when c is empty). The
  /// connection held before goes on.
  Connection& operator=(const Connection& c) {
    Handle::operator=(c);
    return *this;
  }

  /// True until the connection ends. It ends when it is disconnected
  /// through any of its holders, its signal is cleared or destroyed (for a
  /// chain, either signal is destroyed), its tracked receiver is destroyed
  /// or invalidated, or the prepared slot it was made from ends. Always
  /// false for an empty connection.
  bool connected();
  /// The same, through a const Connection.
  bool connected() const { return Handle::connected(); }
  /// \cond internal
  /// The slot's data in the core (its Vorn::SlotData), or null.
  SlotData* data() const { return obj(); }
  /// \endcond
  /// Ends the connection: its slot is not called again, not even by an
  /// emission already running, and connected() is false for every holder.
  /// Does nothing when the connection has already ended or is empty; safe
  /// from inside the slot itself, which finishes its running call.
  ///
  /// \internal
  /// Underneath, it invalidates the record, so that for a dynamic record
  /// every connection to it empties and the record leaves its signals once
  /// nothing else holds it.
  /// \endinternal
  void disconnect();
  /// The same, through a const Connection: ending a connection changes
  /// what every holder sees, not the holder.
  void disconnect() const {
    if (SlotData* s = obj())
      s->invalid(false);
  }

  /// `if (c)`: connected().
  explicit operator bool() { return Handle::connected(); }
  /// `if (c)`: connected().
  explicit operator bool() const { return Handle::connected(); }

  /// True when both hold the same connection now: copies are equal, and
  /// an ended connection holds nothing, so it equals an empty one.
  friend bool operator==(const Connection& a, const Connection& b) { return a.obj() == b.obj(); }
  /// Not the same connection (see ==).
  friend bool operator!=(const Connection& a, const Connection& b) { return a.obj() != b.obj(); }
  // No order and no hash: a connection that ends while it keys a container
  // would change its key under it.
  friend bool operator<(const Connection&, const Connection&) = delete;
  friend bool operator>(const Connection&, const Connection&) = delete;
  friend bool operator<=(const Connection&, const Connection&) = delete;
  friend bool operator>=(const Connection&, const Connection&) = delete;
};

} // namespace Vorn

#endif
