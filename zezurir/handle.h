// Handle: one scope of a given policy on an object of a given type.
// The scope's cache holds the object's own typed address, so obj() needs no
// cast through the scoped base. Connection (slot.h) and the typed slots
// (basic_signal.h) are handles on slot records with the Scopes::Extend policy.
#ifndef ZEZURIR_HANDLE_H
#define ZEZURIR_HANDLE_H

#include <zezurir/scope.h>

namespace Vorn {

// Holds one scope of policy S on a T (a class derived from ObjectScoped).
// A handle made from a pointer sinks the object; one made from a reference or
// copied from another handle does not. A handle empties itself when its
// object is destroyed, or invalidated while dynamic. The handle only drops its
// own hold when it is destroyed; disconnect() invalidates a dynamic object for
// every holder and does nothing to one that is not dynamic.
template <class T, class S>
class Handle {
public:
  Handle() {}
  Handle(T* p) { scope_.set(p, p, true); }
  Handle(T& p) { scope_.set(&p, &p, false); }
  Handle(const Handle& h) {
    T* c = h.obj();
    scope_.set(c, c, false);
  }
  ~Handle() {}

  Handle& operator=(T* p) {
    attach(p, true);
    return *this;
  }
  Handle& operator=(T& p) {
    attach(&p, false);
    return *this;
  }
  Handle& operator=(const Handle& h) {
    attach(h.obj(), false);
    return *this;
  }

  bool connected() const { return scope_.object() != nullptr; }
  // Invalidates the object: every handle on a dynamic object lets go.
  void disconnect() {
    if (T* p = obj())
      p->invalid(false);
  }

  T* obj() { return static_cast<T*>(scope_.cache()); }
  T* obj() const { return static_cast<T*>(scope_.cache()); }
  operator T*() { return obj(); }
  operator T*() const { return obj(); }
  // The handle must be attached.
  T& operator*() const { return *obj(); }
  T* operator->() const { return obj(); }

  S& scope() { return scope_; }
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
