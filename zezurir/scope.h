// SPDX-License-Identifier: MIT
// The intrusive scope list, counted references and scope handles.
// Every back-link in the library is a ScopeNode embedded in the object that
// carries it; a ScopeList only links nodes and calls their hooks. Reference
// holds one counted reference; Scope and its policies in Scopes are the
// handles that a scoped object (object.h) tells to let go when it is invalidated.
#ifndef ZEZURIR_SCOPE_H
#define ZEZURIR_SCOPE_H

#include <zezurir/config/config.h>

namespace Vorn {

class ObjectReferenced;
class ObjectScoped;

/// An element of a circular, doubly linked ring. An unlinked node points at
/// itself. The node is owned by whatever embeds it, never by a list.
/// Limits not checked: a node is in at most one ring at a time.
class VORN_API ScopeNode {
public:
  ScopeNode() : prev_(this), next_(this) {}
  ScopeNode(const ScopeNode&) = delete;
  ScopeNode& operator=(const ScopeNode&) = delete;

  /// Called by ScopeList::erase after the node has left its ring; it may
  /// delete the node. Does nothing here.
  virtual void erase();
  /// Called by an object's invalidation walk with the walk's level. Does
  /// nothing here.
  virtual void disconnect(bool dummy);
  /// Unlinks the node if it is linked; calls no hook.
  virtual ~ScopeNode() { remove_self(); }

  /// Unlinks the node if it is linked; calls no hook.
  void remove_self() {
    if (next_ == this)
      return;
    prev_->next_ = next_;
    next_->prev_ = prev_;
    prev_ = next_ = this;
  }

  ScopeNode* prev_;
  ScopeNode* next_;
};

/// A node that deletes itself when a list erases it. Allocate it with new.
class VORN_API DataNode : public ScopeNode {
public:
  DataNode() {}
  /// Destroys and frees this node through its virtual destructor.
  void erase() override;
  ~DataNode() override {}
};

// A position in a ring: one node pointer, null for no position. Advancing
// from a list's end() gives its begin() again; advancing null stays null.
class VORN_API ScopeIterator_ {
public:
  ScopeIterator_() : node_(nullptr) {}
  ScopeIterator_(ScopeNode* n) : node_(n) {}
  ScopeIterator_(const ScopeIterator_& n) : node_(n.node_) {}
  ScopeIterator_& operator=(const ScopeIterator_& i) {
    node_ = i.node_;
    return *this;
  }

  bool operator==(const ScopeIterator_& i) const { return node_ == i.node_; }
  bool operator!=(const ScopeIterator_& i) const { return node_ != i.node_; }
  // The iterator must not be null.
  ScopeNode& operator*() { return *node_; }
  ScopeNode& operator*() const { return *node_; }
  ScopeNode* node() { return node_; }
  ScopeNode* node() const { return node_; }

  ScopeIterator_& operator++() {
    if (node_)
      node_ = node_->next_;
    return *this;
  }
  ScopeIterator_ operator++(int) {
    ScopeIterator_ old(*this);
    ++*this;
    return old;
  }

private:
  ScopeNode* node_;
};

/// A ring through an embedded sentinel, whose address is end(). The list
/// allocates nothing and frees nothing: erasing a node unlinks it and calls its
/// erase() hook, which decides what happens to the node.
/// Limits not checked: insert_direct takes a node in no ring and a position
/// that designates a node; erase never takes the end() of a non-empty list;
/// swap_elements never takes a sentinel; an erase() hook must not take its
/// node's successor out of the ring.
class VORN_API ScopeList {
public:
  ScopeList() {}
  ScopeList(const ScopeList&) = delete;
  ScopeList& operator=(const ScopeList&) = delete;
  /// Erases every element front to back, as clear() does.
  ~ScopeList();

  /// The first node, or end() when the list is empty.
  ScopeIterator_ begin() { return ScopeIterator_(node_.next_); }
  /// The sentinel: the position after the last node and before the first.
  ScopeIterator_ end() { return ScopeIterator_(&node_); }
  /// True when no node is linked in.
  bool empty() const { return node_.next_ == &node_; }

  /// Links tmp in immediately before pos and returns its position; a null tmp
  /// changes nothing and gives a null iterator.
  ScopeIterator_ insert_direct(ScopeIterator_ pos, ScopeNode* tmp);
  /// Unlinks the node at pos, then calls its erase() hook, which may delete the
  /// node or even this list. Returns the node that followed it before the hook
  /// ran; a null pos does nothing and gives a null iterator.
  ScopeIterator_ erase(ScopeIterator_ pos);
  /// Erases from start up to, not including, stop, which must follow start.
  void erase(ScopeIterator_ start, ScopeIterator_ stop);
  /// Exchanges the places of two nodes, in one ring, across two rings, or with
  /// an unlinked node, which then takes the other's place. Calls no hook.
  void swap_elements(ScopeIterator_ p1, ScopeIterator_ p2);
  /// Erases every element front to back; each hook runs once. Unlike a walk
  /// with erase(), it lets a hook unlink or erase any other node, its
  /// successor too, and also erases nodes that hooks link in meanwhile.
  void clear();

  ScopeNode node_;
};

/// A counted reference to an ObjectReferenced, with an untyped cache pointer
/// that travels with it and is never read through. While it holds an object it
/// holds exactly one reference on it. Assignments never sink and always leave
/// the cache null when the object changes.
///
/// A Reference keeps its object alive (a dynamic object deletes itself only
/// when its count reaches zero), but does not stop it from being
/// invalidated; to let go when the object is invalidated, hold a Scope.
class VORN_API Reference {
public:
  /// Holds nothing.
  Reference() : obj_(nullptr), cache_(nullptr) {}
  /// Holds obj, with one more reference on it; does not sink it.
  Reference(ObjectReferenced& obj) { init(&obj); }
  /// The same object with one more reference; the cache is not copied.
  Reference(const Reference& ref) { init(ref.obj_); }
  /// Drops the reference, which may delete the object.
  ~Reference();

  /// First-time setting: stores obj and a null cache, takes over a pending
  /// transfer mark and takes a reference. Releases nothing and sinks nothing.
  void init(ObjectReferenced* obj);
  /// Replaces the held object and cache; nothing happens when obj is the one
  /// already held. The new object is referenced (and sunk when is_ptr is true)
  /// before the old one is released, so the old one may be the only holder of
  /// the new one.
  void set(ObjectReferenced* obj, void* cache, bool is_ptr);
  /// Clears the held object's floating claim.
  void set_sink();

  /// Holds obj instead (null: nothing), as set(obj, nullptr, false) does.
  Reference& operator=(ObjectReferenced* obj) {
    set(obj, nullptr, false);
    return *this;
  }
  /// Holds obj instead, as set(&obj, nullptr, false) does.
  Reference& operator=(ObjectReferenced& obj) {
    set(&obj, nullptr, false);
    return *this;
  }
  /// Holds ref's object instead, without its cache.
  Reference& operator=(const Reference& ref) {
    set(ref.obj_, nullptr, false);
    return *this;
  }

  /// The object held, or null.
  ObjectReferenced* object() const { return obj_; }
  /// The cache pointer stored with the object, or null.
  void* cache() const { return cache_; }

protected:
  ObjectReferenced* obj_;
  void* cache_;
};

/// A handle on a scoped object: a node of the object's scope list with a
/// pointer to the object and an untyped cache. The object links the scope and
/// calls on_connect() when it accepts it, and tells it to disconnect when it is
/// invalidated. A scope is attached exactly when object() is not null.
/// ~Scope() only unlinks; a class that can be attached detaches itself in its
/// own destructor, as the policies in Scopes do.
class VORN_API Scope : public ScopeNode {
public:
  Scope() : obj_(nullptr), cache_(nullptr) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() override {}

  /// Takes one reference on the object; does nothing while detached.
  void reference();
  /// Drops one reference on the object, which may delete it; does nothing
  /// while detached.
  void unreference();
  /// Sinks the object's floating claim; does nothing while detached.
  void set_sink();
  /// Invalidates the object with level false; does nothing while detached.
  void invalid();

  /// The object the scope is attached to, or null.
  ObjectScoped* object() const { return obj_; }
  /// The cache pointer stored with the object, or null.
  void* cache() const { return cache_; }

protected:
  /// Detaches from the current object and then attaches to obj; nothing
  /// happens when obj is the current object. The cache is kept only when the
  /// attachment succeeded. The flag is not used here. The old object is held
  /// until the move is done and released last: obj may be something only the
  /// old object keeps alive, and the old object may go as set returns, taking
  /// with it a holder of this scope that only it kept alive.
  void set(ObjectScoped* obj, void* cache, bool);
  /// Clears the object and cache pointers; the list has already unlinked us.
  /// This is what detaches the scope: an override calls it, and after it
  /// touches nothing of the scope that a dropped reference may have freed.
  void erase() override;
  /// Called by the object once it has linked this scope and set obj_.
  virtual void on_connect() = 0;

  /// Asks obj (if not null) to attach this scope at the end of its list.
  void register_scope(ObjectScoped* obj);
  /// Asks the object of an attached parent to attach this scope: at the end of
  /// its list, or first when the object is marked for transfer and the parent
  /// is its first node (an attached scope is then swapped into first place).
  void register_scope(const Scope* parent);
  /// Asks the object to detach this scope; this may delete the object, and
  /// with it a holder of this scope that only the object kept alive.
  void unregister_scope();
  /// Scope::set's work, then sinking the object the scope ends on when sink is
  /// true (also when it stays on the same object), all under the hold of the
  /// old object.
  void move(ObjectScoped* obj, void* cache, bool sink);
  /// True when invalid() will run the object's walk, which detaches this
  /// scope along with every other: the object is dynamic and not being
  /// invalidated already.
  bool invalidates() const;

  ObjectScoped* obj_;
  void* cache_;

  friend class ObjectScoped;
};

/// The three lifetime policies of a scope.
class VORN_API Scopes {
public:
  /// Watches the object without holding a reference. Abstract: a derived class
  /// supplies on_connect() and calls Scope::set to attach it.
  class VORN_API Uncounted : public Scope {
  public:
    Uncounted() {}
    ~Uncounted() override;
    /// Detaches the scope; the flag is ignored.
    void disconnect(bool l) override;
  };

  /// Holds one reference on the object while attached.
  class VORN_API Extend : public Scope {
  public:
    Extend() {}
    ~Extend() override;
    /// Scope::set, then sinks the object the scope ends up on when is_ptr.
    void set(ObjectScoped* obj, void* cache, bool is_ptr);
    /// Detaches the scope; the flag is ignored.
    void disconnect(bool l) override;

  protected:
    /// Takes the reference that the scope holds while attached.
    void on_connect() override;
    /// Clears the pointers, then drops the reference, which may delete the
    /// object and with it this scope's holder.
    void erase() override;
  };

  /// Holds one reference like Extend, and invalidates a dynamic object when it
  /// is disconnected or destroyed, so every scope on it lets go with this one.
  class VORN_API Limit : public Scope {
  public:
    Limit() {}
    ~Limit() override;
    /// Scope::set, then sinks the object the scope ends up on when is_ptr.
    /// Moving to another object does not invalidate the old one.
    void set(ObjectScoped* obj, void* cache, bool is_ptr);
    /// Invalidates a dynamic object, whose walk detaches this scope too; on
    /// any other object it detaches the scope alone. The flag is ignored.
    void disconnect(bool l) override;

  protected:
    /// Takes the reference that the scope holds while attached.
    void on_connect() override;
    /// Clears the pointers, then drops the reference, which may delete the
    /// object and with it this scope's holder.
    void erase() override;
  };
};

} // namespace Vorn

#endif
