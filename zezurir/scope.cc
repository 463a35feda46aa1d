// SPDX-License-Identifier: MIT
// The scope list, counted references and the scope policies.
#include <zezurir/scope.h>

#include <zezurir/object.h>

namespace Vorn {

// ScopeNode and DataNode

void ScopeNode::erase() {}

void ScopeNode::disconnect(bool) {}

void DataNode::erase() {
  delete this;
}

// ScopeList

ScopeList::~ScopeList() {
  clear();
}

ScopeIterator_ ScopeList::insert_direct(ScopeIterator_ pos, ScopeNode* tmp) {
  if (!tmp)
    return ScopeIterator_();
  ScopeNode* p = pos.node();
  ScopeNode* q = p->prev_;
  q->next_ = tmp;
  tmp->prev_ = q;
  tmp->next_ = p;
  p->prev_ = tmp;
  return ScopeIterator_(tmp);
}

ScopeIterator_ ScopeList::erase(ScopeIterator_ pos) {
  ScopeNode* n = pos.node();
  if (!n)
    return ScopeIterator_();
  ScopeNode* s = n->next_;
  n->remove_self();
  // The hook may delete n, or release the object that owns this list:
  // neither is touched afterwards.
  n->erase();
  return ScopeIterator_(s);
}

void ScopeList::erase(ScopeIterator_ start, ScopeIterator_ stop) {
  while (start != stop)
    start = erase(start);
}

void ScopeList::swap_elements(ScopeIterator_ p1, ScopeIterator_ p2) {
  ScopeNode* a = p1.node();
  ScopeNode* b = p2.node();
  if (!a || !b)
    return;
  // b's place is just before the node that follows it; an unlinked node
  // follows itself and has no place.
  ScopeNode* place = b->next_;
  const bool b_had_place = place != b;
  b->remove_self();
  // b takes a's place, if a has one: in before a, then a out.
  if (a->next_ != a) {
    insert_direct(a, b);
    a->remove_self();
  }
  // a takes b's old place, or stays unlinked when b had none. When a was
  // what followed b, b now stands where a was, so a goes in before b.
  if (!b_had_place)
    return;
  if (place == a)
    place = b;
  insert_direct(place, a);
}

void ScopeList::clear() {
  // The first node is read again after every hook: a hook may take any other
  // node out of the ring (a slot record's end can end another record), and a
  // successor noted before it would then be gone.
  while (!empty())
    erase(begin());
}

// Reference

Reference::~Reference() {
  if (obj_)
    obj_->unreference(); // may delete the object
}

void Reference::init(ObjectReferenced* obj) {
  obj_ = obj;
  cache_ = nullptr;
  if (!obj)
    return;
  obj->register_ref(this);
  obj->reference();
}

void Reference::set(ObjectReferenced* obj, void* cache, bool is_ptr) {
  if (obj == obj_)
    return;
  ObjectReferenced* old = obj_;
  obj_ = obj;
  cache_ = cache;
  if (obj) {
    obj->register_ref(this);
    obj->reference();
    if (is_ptr)
      static_cast<volatile ObjectReferenced*>(obj)->obj_floating_ = 0; // the whole word (object.cc)
  }
  // Released last: the old object may be what kept the new one alive, and
  // its deletion may even take this reference with it.
  if (old)
    old->unreference();
}

void Reference::set_sink() {
  if (obj_)
    static_cast<volatile ObjectReferenced*>(obj_)->obj_floating_ = 0;
}

// Scope

void Scope::reference() {
  if (obj_)
    obj_->reference();
}

void Scope::unreference() {
  if (obj_)
    obj_->unreference();
}

void Scope::set_sink() {
  if (obj_)
    static_cast<volatile ObjectReferenced*>(obj_)->obj_floating_ = 0; // the whole word (object.cc)
}

void Scope::invalid() {
  if (obj_)
    obj_->invalid(false);
}

void Scope::set(ObjectScoped* obj, void* cache, bool) {
  move(obj, cache, false);
}

void Scope::move(ObjectScoped* obj, void* cache, bool sink) {
  if (obj == obj_) {
    if (sink)
      set_sink();
    return;
  }
  // The old object is held for the whole move: when it is what keeps this
  // scope's holder alive, dropping our reference in the erase() hook would
  // otherwise free this scope halfway. A count of zero has no reference that
  // the move could drop, and is not held, so that the move deletes nothing
  // it did not release.
  ObjectScoped* old = obj_ && obj_->obj_count_ ? obj_ : nullptr;
  if (old)
    old->reference();
  unregister_scope();
  register_scope(obj);
  cache_ = obj_ ? cache : nullptr;
  if (sink)
    set_sink();
  if (old)
    old->unreference(); // may delete the holder, and this scope with it
}

bool Scope::invalidates() const {
  return obj_ && obj_->obj_dynamic_ && !obj_->obj_invalid_;
}

void Scope::erase() {
  obj_ = nullptr;
  cache_ = nullptr;
}

void Scope::register_scope(ObjectScoped* obj) {
  if (obj)
    obj->register_scope(this, nullptr);
}

void Scope::register_scope(const Scope* parent) {
  if (parent && parent->obj_)
    parent->obj_->register_scope(this, parent);
}

void Scope::unregister_scope() {
  if (obj_)
    obj_->unregister_scope(this);
}

// Scopes::Uncounted

Scopes::Uncounted::~Uncounted() {
  // Called directly: the erase() hook that runs is already our own, since
  // any class derived from us is gone.
  Uncounted::disconnect(false);
}

void Scopes::Uncounted::disconnect(bool) {
  unregister_scope();
}

// Scopes::Extend

Scopes::Extend::~Extend() {
  Extend::disconnect(false);
}

void Scopes::Extend::set(ObjectScoped* obj, void* cache, bool is_ptr) {
  if (obj_ || !obj) {
    move(obj, cache, is_ptr);
    return;
  }
  // A fresh scope, as every new handle has: move()'s attach, with nothing to
  // detach from and no old object to hold.
  register_scope(obj);
  cache_ = obj_ ? cache : nullptr;
  if (is_ptr)
    set_sink();
}

void Scopes::Extend::disconnect(bool) {
  unregister_scope();
}

void Scopes::Extend::on_connect() {
  reference();
}

void Scopes::Extend::erase() {
  ObjectScoped* obj = obj_;
  Scope::erase();
  // Last: the object may be all that keeps our holder, and so this scope,
  // alive.
  if (obj)
    obj->unreference();
}

// Scopes::Limit

Scopes::Limit::~Limit() {
  Limit::disconnect(false);
}

void Scopes::Limit::set(ObjectScoped* obj, void* cache, bool is_ptr) {
  move(obj, cache, is_ptr);
}

void Scopes::Limit::disconnect(bool) {
  if (!invalidates()) {
    // Not dynamic, or already invalidating: we detach alone.
    unregister_scope();
    return;
  }
  // The object's walk detaches every scope on it, this one included, and its
  // end may delete our holder with this scope: nothing is touched after it.
  invalid();
}

void Scopes::Limit::on_connect() {
  reference();
}

void Scopes::Limit::erase() {
  ObjectScoped* obj = obj_;
  Scope::erase();
  // Last: the object may be all that keeps our holder, and so this scope,
  // alive.
  if (obj)
    obj->unreference();
}

} // namespace Vorn
