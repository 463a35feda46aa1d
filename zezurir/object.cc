// SPDX-License-Identifier: MIT
// Reference counting, the invalidation guard and scoped objects.
#include <zezurir/object.h>

namespace Vorn {

namespace {

// Links n in just before p, as ScopeList::insert_direct does, without its
// call and its null test: the nodes linked here are never null.
inline void link_before(ScopeNode* p, ScopeNode* n) {
  ScopeNode* q = p->prev_;
  q->next_ = n;
  n->prev_ = q;
  n->next_ = p;
  p->prev_ = n;
}

} // namespace

// The count and the flags share one 32-bit word, and the count is read and
// written as the whole word. A flag written on its own is a one-byte store,
// and a reading of the count that follows it closely (the hook called next)
// cannot take the word from that store: it waits until the store has reached
// the cache, which on a connection's way in and out happens several times.
// The flags that such a reading follows are written through a volatile view
// of the object, whose bit-fields are then read and written as the whole
// word (GCC with -fstrict-volatile-bitfields, set for the library; Clang
// does so for every volatile bit-field). Nothing else changes: the same
// bits are written in the same order.

const int vorn_major_version = ZEZURIR_VERSION_MAJOR;
const int vorn_minor_version = ZEZURIR_VERSION_MINOR;
const int vorn_micro_version = ZEZURIR_VERSION_MICRO;

// ObjectReferenced

void ObjectReferenced::set_dynamic() {
  obj_dynamic_ = 1;
}

void ObjectReferenced::reference() {
  obj_count_ = obj_count_ + 1;
  // A wrapped count can no longer be trusted to reach zero at the right
  // moment, so the object stops deleting itself.
  if (obj_count_ == 0)
    obj_dynamic_ = 0;
}

void ObjectReferenced::unreference() {
  if (obj_count_ == 0)
    return;
  obj_count_ = obj_count_ - 1;
  if (obj_count_ != 0)
    return;
  if (obj_dynamic_ && !obj_floating_ && !obj_destroyed_) {
    obj_destroyed_ = 1;
    delete this; // nothing of the object may be touched after this
  }
}

// Invalid_

Invalid_::Invalid_(ObjectReferenced& r) : r_(&r) {
  static_cast<volatile ObjectReferenced*>(r_)->obj_invalid_ = 1; // the whole word: see above
  r_->reference();
}

Invalid_::~Invalid_() {
  static_cast<volatile ObjectReferenced*>(r_)->obj_invalid_ = 0;
  r_->unreference(); // may delete the object
}

// ObjectScoped

ObjectScoped::~ObjectScoped() {
  // Marked first, so that neither the guard's reference nor those dropped by
  // the nodes can delete the object a second time. An object that its last
  // unreference() deletes is marked already.
  if (!obj_destroyed_)
    obj_destroyed_ = 1;
  // Once invalidated, with nothing attached and no self-reference, the
  // object has nothing left that invalid(true) would act on.
  if (!list_.empty() || obj_weak_)
    invalid(true);
  // list_'s destructor now erases whatever is still attached.
}

void ObjectScoped::register_data(ScopeNode* data) {
  list_.insert_direct(list_.end(), data);
}

void ObjectScoped::register_scope(Scope* scope, const Scope* parent) {
  if (!scope || obj_invalid_)
    return;
  // A scope with no parent never takes the first place.
  const bool takes_first = parent && obj_transfer_ && parent == list_.begin().node();
  if (scope->obj_ == this) {
    // Already attached: only a transfer can move it, to the parent's place.
    if (takes_first) {
      list_.swap_elements(list_.begin(), scope);
      obj_transfer_ = 0;
    }
    return;
  }
  if (takes_first) {
    link_before(list_.begin().node(), scope);
    obj_transfer_ = 0;
  } else {
    link_before(list_.end().node(), scope);
  }
  scope->obj_ = this;
  scope->on_connect();
}

void ObjectScoped::unregister_scope(Scope* scope) {
  if (!scope)
    return;
  if (obj_owned_ && scope == list_.begin().node())
    static_cast<volatile ObjectScoped*>(this)->obj_owned_ = 0;
  // The scope's hook clears the scope and drops its reference, which may
  // delete this object or the scope's holder: neither is touched afterwards.
  // (ScopeList::erase's work, written out.)
  scope->remove_self();
  scope->erase();
}

void ObjectScoped::set_weak() {
  if (obj_weak_)
    return;
  static_cast<volatile ObjectScoped*>(this)->obj_weak_ = 1;
  reference();
}

void ObjectScoped::invalid(bool level) {
  if (!level && (!obj_dynamic_ || obj_invalid_))
    return;
  if (list_.empty() && !obj_weak_)
    return;

  // An object that no reference holds is kept by its owner, not by a count:
  // it may be on its way out already, deleted directly, with a derived
  // destructor whose work (ending a signal that links a slot record) brings
  // us here before our own destructor has marked it. Nothing the walk
  // releases holds it, so the guard's end must not delete it: once the walk
  // is done the owner's hold is counted, and after the guard it is dropped
  // without deleting.
  struct Count {
    ObjectScoped* unheld; // null when a reference holds the object
    int step;
    ~Count() {
      if (unheld)
        unheld->obj_count_ = unheld->obj_count_ + step; // deletes nothing
    }
  };
  ObjectScoped* unheld = obj_count_ == 0 ? this : nullptr;
  Count drop_owners_hold{unheld, -1};
  // The guard keeps us alive through the walk and refuses new scopes; its
  // end may delete us.
  Invalid_ guard(*this);
  Count take_owners_hold{unheld, +1};
  if (obj_weak_) {
    static_cast<volatile ObjectScoped*>(this)->obj_weak_ = 0;
    unreference();
  }
  // A marker of our own follows the node whose hook runs, and the walk goes
  // on from it: a hook may unlink or destroy its own node and any other one
  // too (a slot record's end can end the records after it). Declared after
  // the guard, the marker leaves the list before the guard may delete us,
  // also when a hook throws.
  ScopeNode mark;
  ScopeNode* node = list_.begin().node();
  while (node != list_.end().node()) {
    link_before(node->next_, &mark);
    node->disconnect(level);
    node = mark.next_;
    mark.remove_self();
  }
}

// Object

Object::~Object() {}

} // namespace Vorn
