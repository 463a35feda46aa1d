// SPDX-License-Identifier: MIT
// The signal core.
#include <zezurir/basic_signal.h>

namespace Vorn {

namespace {

// Frees a record the signal has just made unless it is released: the record
// must not outlive a failed allocation of the body it was to be linked into.
struct NewRecord {
  SlotData* record;
  ~NewRecord() { delete record; }
};

} // namespace

Signal_::Impl::~Impl() {}

Signal_::~Signal_() {
  // The body leaves the signal before it is destroyed: a record's end may
  // emit this signal (through a chain into it) or connect to it meanwhile,
  // and must find it empty, not walk the body being torn down. A body made
  // meanwhile goes the same way.
  while (impl) {
    Impl* body = impl;
    impl = nullptr;
    delete body;
  }
}

bool Signal_::empty() const {
  return !impl || impl->outgoing_.empty();
}

void Signal_::clear() {
  if (!impl)
    return;
  // The links move to a list of our own before any is erased: a record's end
  // may destroy this signal (a slot's function object can own it), and the
  // erasing must not walk the freed body. They move at once, in their order:
  // our list's sentinel joins the ring in front of the first link and ours
  // leaves it, so that each link is touched only by its erasing.
  ScopeList& outgoing = impl->outgoing_;
  if (outgoing.empty())
    return;
  ScopeList leaving;
  leaving.insert_direct(outgoing.begin(), &leaving.node_);
  outgoing.node_.remove_self();
  leaving.clear(); // touches nothing of this signal
}

SlotData* Signal_::out_connect(SlotData* sd) {
  // The body comes first: once connect() has given sd its self-reference, sd
  // must be linked, or nothing would ever release it.
  if (!impl)
    impl = new Impl;
  sd->connect();
  impl->outgoing_.insert_direct(impl->outgoing_.begin(), sd->sender());
  return sd;
}

SlotData* Signal_::in_connect() {
  NewRecord guard{new SlotData};
  guard.record->set_dynamic();
  if (!impl)
    impl = new Impl;
  SlotData* s = guard.record;
  guard.record = nullptr;
  impl->incoming_.insert_direct(impl->incoming_.end(), s->receiver());
  return s;
}

} // namespace Vorn
