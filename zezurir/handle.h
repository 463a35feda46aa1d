// SPDX-License-Identifier: MIT
// Handle: one scope of a given policy on an object of a given type.
// The scope's cache holds the object's own typed address, so obj() needs no
// cast through the scoped base. Connection (slot.h) and the typed slots
// (basic_signal.h) are handles on slot records with the Scopes::Extend policy.
#ifndef ZEZURIR_HANDLE_H
#define ZEZURIR_HANDLE_H

#include <zezurir/scope.h>

namespace Vorn {

/// Holds one scope of policy S on a T (a class derived from ObjectScoped).
/// A handle made from a pointer sinks the object; one made from a reference or
/// copied from another handle does not. A handle empties itself when its
/// object is destroyed, or invalidated while dynamic. The handle only drops its
/// own hold when it is destroyed; disconnect() invalidates a dynamic object for
/// every holder and does nothing to one that is not dynamic.
template <class T, class S>
class Handle {
public:
  /// An empty handle.
  Handle() {}
  /// Attaches to p (null: empty) and sinks it.
  Handle(T* p) { scope_.set(p, p, true); }
  /// Attaches to p without sinking it.
  Handle(T& p) { scope_.set(&p, &p, false); }
  /// Attaches to h's object, without sinking it.
  Handle(const Handle& h) {
    T* c = h.obj();
    scope_.set(c, c, false);
  }
  ~Handle() {}

  /// Attaches to p instead (null: empties) and sinks it.
  Handle& operator=(T* p) {
    attach(p, true);
    return *this;
  }
  /// Attaches to p instead, without sinking it.
  Handle& operator=(T& p) {
    attach(&p, false);
    return *this;
  }
  /// Attaches to h's object instead (or empties), without sinking it.
  Handle& operator=(const Handle& h) {
    attach(h.obj(), false);
    return *this;
  }

  /// True while the handle is attached to a live object: for a slot, until
  /// the slot ends.
  bool connected() const { return scope_.object() != nullptr; }
  /// Invalidates the object: every handle on a dynamic object lets go, this
  /// one included (a slot ends, and so does every connection made from it).
  /// Does nothing to an empty handle or an object that is not dynamic.
  void disconnect() {
    if (T* p = obj())
      p->invalid(false);
  }

  /// The object, or null when the handle is empty.
  T* obj() { return static_cast<T*>(scope_.cache()); }
  /// The object, or null when the handle is empty.
  T* obj() const { return static_cast<T*>(scope_.cache()); }
  /// The object, or null when the handle is empty.
  operator T*() { return obj(); }
  /// The object, or null when the handle is empty.
  operator T*() const { return obj(); }
  /// The object; the handle must be attached.
  T& operator*() const { return *obj(); }
  /// The object; the handle must be attached.
  T* operator->() const { return obj(); }

  /// The scope that attaches the handle.
  S& scope() { return scope_; }
  /// The scope that attaches the handle.
  const S& scope() const { return scope_; }

protected:
  S scope_;

private:
  // Moves the scope to p. p is held for the move, so it survives even when the
  // old object was the last thing keeping it alive.
  void attach(T* p, bool is_ptr) {
    if (p)
      p->reference();
    scope_.set(p, p, is_ptr);
    if (p)
      p->unreference();
  }
};

} // namespace Vorn

#endif
