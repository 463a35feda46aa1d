// SPDX-License-Identifier: MIT
// The untyped signal core and the zero-argument typed records.
// Signal_ ties slot records to a signal in two directions: the records it
// calls (outgoing, newest first) and the records that call it (incoming,
// oldest first). Typed signals derive from it; running the records is their
// work, through the callback records that Callback0 and Slot0 call.
#ifndef ZEZURIR_BASIC_SIGNAL_H
#define ZEZURIR_BASIC_SIGNAL_H

#include <zezurir/config/config.h>
#include <zezurir/handle.h>
#include <zezurir/marshal.h>
#include <zezurir/object.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/type.h>

namespace Vorn {

/// The base of every typed signal. Its body, holding both lists, is made on the
/// first connection of either kind; a signal never connected is one null
/// pointer. The signal owns no record: clearing it erases its outgoing links,
/// destroying it erases both lists; each erased link invalidates its record (a
/// dynamic record then deletes itself once nothing else holds it). Not copyable.
class VORN_API Signal_ {
public:
  class VORN_API Impl {
  public:
    Impl() {}
    // outgoing_ is erased first, then incoming_.
    ~Impl();

    ScopeList incoming_; // receiver links of the records that call us, oldest first
    ScopeList outgoing_; // sender links of the records we call, newest first
  };

  Signal_(const Signal_&) = delete;
  Signal_& operator=(const Signal_&) = delete;

  /// True when the signal calls nothing; incoming links do not count.
  bool empty() const;
  /// Erases every outgoing link; the body and the incoming links stay. The
  /// links leave the signal before the first is erased, so a record's end may
  /// destroy the signal, and the signal looks empty while the clear runs.
  void clear();

protected:
  Signal_() : impl(nullptr) {}
  // Takes the body out first, then destroys it: while it goes, the signal
  // is empty and an emission of it calls nothing.
  ~Signal_();

  // Connects sd (via its connect()) at the front of the outgoing list and
  // returns it. If the body cannot be made, sd is left as it was given.
  // Limit not checked: sd is not null and its sender link is in no list.
  SlotData* out_connect(SlotData* sd);
  // Makes a new dynamic record whose receiver link ends the incoming list,
  // for a slot that emits this signal. Its callback record is unset: fill it
  // before anything runs the record. Nothing is left behind if an allocation
  // fails.
  SlotData* in_connect();

  Impl* impl;
};

/// A zero-argument callback record. func_ holds a trampoline of type Function,
/// which receives the record itself and so can reach the target in a1 or a2.
/// The trampoline must be set before the record is called.
template <class R>
class Callback0 : public Callback_ {
public:
  /// The trampoline's type: it receives the callback record it is stored in.
  typedef R (*Function)(Callback_&);

  /// A record with no trampoline yet.
  Callback0() {}
  /// A copy of c's trampoline and target.
  Callback0(const Callback0& c) : Callback_(c) {}
  /// Takes c's trampoline and target.
  Callback0& operator=(const Callback0& c) {
    Callback_::operator=(c);
    return *this;
  }

  /// Stores a trampoline in any callback record.
  /// The casts pass through void (*)(), the type that matches every function.
  static void set(Callback_& c, Function trampoline) {
    c.func_ = reinterpret_cast<void* (*)()>(reinterpret_cast<void (*)()>(trampoline));
  }
  /// Calls the trampoline stored in c, which must have been set with set().
  static R run(Callback_& c) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(c.func_))(c);
  }

  /// Calls this record's trampoline.
  R call() { return run(*this); }
  /// Calls this record's trampoline.
  R operator()() { return run(*this); }
};

/// A typed slot: a handle on a slot record whose callback record has a
/// Callback0<R> trampoline. Calling an empty slot is not allowed.
template <class R>
class Slot0 : public Handle<SlotData, Scopes::Extend> {
public:
  /// An empty slot.
  Slot0() {}
  /// Attaches to s and sinks it; s's callback record must have a
  /// Callback0<R> trampoline.
  Slot0(SlotData* s) : Handle(s) {}
  /// Another handle on s's record.
  Slot0(const Slot0& s) : Handle(s) {}
  ~Slot0() {}
  /// Attaches to s's record instead (or empties).
  Slot0& operator=(const Slot0& s) {
    Handle::operator=(s);
    return *this;
  }

  /// The record, or null when the slot is empty.
  SlotData* data() const { return obj(); }

  /// Calls the record's target; the slot must not be empty.
  R call() { return Callback0<R>::run(data()->callback()); }
  /// Calls the record's target; the slot must not be empty.
  R operator()() { return call(); }
};

} // namespace Vorn

#endif
