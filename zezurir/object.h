// SPDX-License-Identifier: MIT
// Reference-counted and scoped objects, and the library's version values.
// ObjectReferenced packs a 24-bit count and the lifetime flags into one word
// and decides when a heap object deletes itself. ObjectScoped adds the list of
// scopes and data nodes attached to it and the invalidation that tells every
// scope to let go. Callers derive their own classes from Object.
#ifndef ZEZURIR_OBJECT_H
#define ZEZURIR_OBJECT_H

#include <zezurir/config/config.h>
#include <zezurir/scope.h>

namespace Vorn {

/// The major version of the library a program runs with (the 1 of 1.0.3).
/// It is also the SONAME's number: programs built against one major version
/// run with any later minor or micro version of it.
/// \ingroup core
VORN_API extern const int vorn_major_version;
/// The minor version of the library a program runs with (the 0 of 1.0.3).
/// \ingroup core
VORN_API extern const int vorn_minor_version;
/// The micro version of the library a program runs with (the 3 of 1.0.3).
/// \ingroup core
VORN_API extern const int vorn_micro_version;

/// The root of every object whose lifetime the library manages. A new object
/// has a count of zero and is owned and floating. It deletes itself exactly
/// when unreference() brings its count from one to zero while it is dynamic,
/// sunk (no longer floating) and not already being destroyed; an object that is
/// never made dynamic is never deleted by the library.
/// The count wraps at 2^24; the wrap clears the dynamic flag for good.
///
/// Not copyable, and so not movable: the count and the flags belong to this
/// one object, and a copy of them would delete it at the wrong time.
/// \ingroup core
class VORN_API ObjectReferenced {
protected:
  /// Marks the object as living on the heap; deletes nothing by itself.
  virtual void set_dynamic();

public:
  ObjectReferenced()
      : obj_count_(0), obj_dynamic_(0), obj_owned_(1), obj_floating_(1), obj_transfer_(0),
        obj_invalid_(0), obj_destroyed_(0), obj_weak_(0) {}
  ObjectReferenced(const ObjectReferenced&) = delete;
  ObjectReferenced& operator=(const ObjectReferenced&) = delete;

  /// Takes one reference. Past 2^24 references the count wraps to zero, and
  /// the object is no longer dynamic: it never deletes itself again.
  virtual void reference();
  /// Drops one reference; at zero it does nothing. The object may be gone
  /// when this returns.
  virtual void unreference();
  virtual ~ObjectReferenced() {}

  /// True while the object deletes itself when its last reference goes.
  bool is_dynamic() { return obj_dynamic_; }
  /// True until the creator's claim is sunk: a floating object is not
  /// deleted at count zero.
  bool is_floating() { return obj_floating_; }

protected:
  /// Sinks the creator's claim: from now on the last unreference() of a
  /// dynamic object deletes it.
  void set_sink() { obj_floating_ = 0; }
  /// Takes over a pending transfer: clears the transfer and ownership marks.
  void register_ref(Reference*) {
    if (obj_transfer_)
      obj_transfer_ = obj_owned_ = 0;
  }

  // One 32-bit word, least significant bit first; the top bit is unused.
  unsigned obj_count_ : 24;
  unsigned obj_dynamic_ : 1;   // on the heap: deletes itself at count zero
  unsigned obj_owned_ : 1;     // ownership mark of the first scope in the list
  unsigned obj_floating_ : 1;  // the creator's claim is not sunk yet
  unsigned obj_transfer_ : 1;  // the next child of the first scope takes its place
  unsigned obj_invalid_ : 1;   // an invalidation is running
  unsigned obj_destroyed_ : 1; // destruction has begun
  unsigned obj_weak_ : 1;      // holds one reference on itself

  friend class Reference;
  friend class Scope;
  friend class Invalid_;
};

// The guard of a running invalidation: marks the object invalid and holds a
// reference on it for as long as the guard lives, also while an exception
// passes. Its destructor may delete the object.
class VORN_API Invalid_ {
public:
  Invalid_(ObjectReferenced& r);
  Invalid_(const Invalid_&) = delete;
  Invalid_& operator=(const Invalid_&) = delete;
  ~Invalid_();

  ObjectReferenced* r_;
};

/// A counted object that keeps a list of the scopes pointing at it and of data
/// nodes it owns. invalid() tells every node to disconnect, so every scope lets
/// go; while that walk runs no scope can attach. Destroying the object
/// invalidates it and then erases what is still attached (data nodes delete
/// themselves). An exception from a hook passes through invalid() and ends the
/// walk there: the nodes after the hook stay attached, the object stays whole,
/// and the next invalidation finishes the work (a slot record then keeps the
/// handles after the hook, still callable). A hook reached from a destructor
/// (this one, a list's, a scope's) must not throw: destructors do not let
/// exceptions pass.
/// \ingroup core
class VORN_API ObjectScoped : public ObjectReferenced {
public:
  ObjectScoped() {}
  ~ObjectScoped() override;

  /// Appends a node to the list without taking a reference, also during an
  /// invalidation. The list erases it when the object is destroyed. Limit
  /// not checked: the node is in no other list.
  void register_data(ScopeNode* data);
  /// Invalidates the object: every scope on it lets go and, on a receiver
  /// (a Vorn::Object), every slot made on it ends and is not called again.
  /// It tells every node of the list to disconnect and drops the weak
  /// self-reference.
  ///
  /// With level true it always runs; this is the call a receiver makes
  /// first in its destructor, `invalid(true)`, when its own members may
  /// emit as they are destroyed, so that its slots end before any of it
  /// comes apart. With level false it acts only on a dynamic object that is
  /// not being invalidated already. The object may be gone when this
  /// returns. A disconnect hook may unlink or destroy its own node or any
  /// other node.
  void invalid(bool level);

protected:
  /// Takes one reference on the object itself, once; the next invalidation
  /// drops it.
  void set_weak();

private:
  // Links a scope (at the end, or first under the transfer rule), points it
  // at this object and calls its on_connect(). Refused during an invalidation.
  // Limit not checked: a scope not yet attached here is in no list.
  void register_scope(Scope* scope, const Scope* parent);
  // Erases the scope from the list; its erase() hook clears the scope and may
  // delete this object or the scope itself, so nothing is written afterwards.
  // Limit not checked: the scope is in our list.
  void unregister_scope(Scope* scope);

  ScopeList list_;

  friend class Scope;
};

/// \ingroup receivers
/// The base of a tracked receiver: a slot made on an object of a class
/// derived from Object (a member function connected with its receiver, or a
/// function object tied to it) ends when the object dies, and is never
/// called on a dead receiver.
///
///     struct Display : Vorn::Object {
///       void show(int value);
///     };
///     signal.connect(display, &Display::show); // ends when display dies
///
/// The slots end in Object's destructor, after the derived class's
/// destructor body and its members' destructors have run. A receiver whose
/// members may emit as they die calls `invalid(true)` first in its own
/// destructor, which ends its slots at once. invalid(true) also ends them
/// while the object lives on. A class with a member of its own named
/// `invalid` hides Object's: it writes `Vorn::Object::invalid(true)`.
///
/// Not tracked, so the caller's to keep alive: a lambda that captures
/// `this`, connected inside the receiver without naming it,
/// `signal.connect([this](int) { ... })`. Tie it to the receiver instead,
/// `signal.connect(*this, [this](int) { ... })`.
///
/// Not copyable or movable: the connections that track an object are tied
/// to that one object, and a copy could neither share them (they would end
/// with the wrong object) nor take them over. A class that wants copies
/// writes its own copy constructor that constructs a fresh base,
/// `Vorn::Object()`: the copy starts with no connections.
///
/// <details><summary>Underneath</summary>
/// Object derives from the core's scoped object (a virtual base, so a class
/// that inherits Object along several paths has one count and one list),
/// whose invalid() is the one a receiver calls.
/// </details>
class VORN_API Object : public virtual ObjectScoped {
public:
  Object() {}
  ~Object() override;
};

} // namespace Vorn

#endif
