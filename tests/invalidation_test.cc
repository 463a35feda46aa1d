// SPDX-License-Identifier: MIT
// Scoped objects: registering scopes and data nodes, invalidation and its
// guard, the destructor's order, and a class inheriting Object twice.
#include <zezurir/object.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/alloc.h"
#include "support/probe.h"

namespace {

using Log = std::vector<std::string>;

// A probe that logs its destruction.
class LoggedProbe : public Probe {
public:
  explicit LoggedProbe(Log& log) : log_(log) {}
  ~LoggedProbe() override { log_.push_back("~probe"); }

private:
  Log& log_;
};

// A scope that logs its hooks and holds no reference. Its disconnect hook runs
// `during_disconnect` (if set) and then detaches the scope, as the library's
// policies do, unless `detaches` is false.
class Watch : public Vorn::Scope {
public:
  Watch(Log& log, const char* name) : log_(log), name_(name) {}
  ~Watch() override { unregister_scope(); }

  using Vorn::Scope::register_scope;
  using Vorn::Scope::unregister_scope;

  void disconnect(bool level) override {
    log_.push_back(name_ + (level ? ".disconnect(true)" : ".disconnect(false)"));
    if (during_disconnect)
      during_disconnect();
    if (detaches)
      unregister_scope();
  }

  const std::string& name() const { return name_; }

  std::function<void()> during_disconnect;
  bool detaches = true;
  bool erase_clears = true; // the erase() hook clears the pointers, as Scope's does
  // What on_connect() found: the object pointer and whether we were linked.
  Vorn::ObjectScoped* object_at_connect = nullptr;
  bool linked_at_connect = false;

protected:
  void on_connect() override {
    log_.push_back(name_ + ".connect");
    object_at_connect = obj_;
    linked_at_connect = next_ != this;
  }
  void erase() override {
    log_.push_back(name_ + ".erase");
    if (erase_clears)
      Vorn::Scope::erase();
  }

private:
  Log& log_;
  std::string name_;
};

// A data node that logs the walk reaching it and its destruction. Allocate it
// with new: the list deletes it when it erases it.
class Note : public Vorn::DataNode {
public:
  Note(Log& log, const char* name) : log_(log), name_(name) {}
  ~Note() override { log_.push_back("~" + name_); }

  void disconnect(bool level) override {
    log_.push_back(name_ + (level ? ".disconnect(true)" : ".disconnect(false)"));
  }

  const std::string& name() const { return name_; }

private:
  Log& log_;
  std::string name_;
};

std::string name_of(const Vorn::ScopeNode* n) {
  if (auto w = dynamic_cast<const Watch*>(n))
    return w->name();
  if (auto d = dynamic_cast<const Note*>(n))
    return d->name();
  return "?";
}

// The names of a ring's nodes from the sentinel's next_ round to the sentinel,
// checking the prev_ links on the way.
std::string order(const Vorn::ScopeNode* sentinel) {
  std::string names;
  for (const Vorn::ScopeNode* n = sentinel->next_; n != sentinel; n = n->next_) {
    EXPECT_EQ(n->prev_->next_, n);
    names += name_of(n);
  }
  EXPECT_EQ(sentinel->prev_->next_, sentinel);
  return names;
}

struct Boom {
  int code;
};

TEST(ObjectScoped, RegisterScopeLinksAndPointsTheScopeBeforeConnecting) {
  Log log;
  Probe p;
  Watch a(log, "a"), b(log, "b");

  a.register_scope(&p);
  b.register_scope(&p);

  EXPECT_EQ(order(a.prev_), "ab");
  EXPECT_EQ(log, (Log{"a.connect", "b.connect"}));
  EXPECT_EQ(b.object(), &p);
  EXPECT_EQ(b.object_at_connect, &p);
  EXPECT_TRUE(b.linked_at_connect);
  EXPECT_EQ(p.count(), 0);
}

enum class Parent { none, first, second };

struct TransferCase {
  const char* name;
  bool attached; // c is already attached, last, before the call
  bool transfer; // obj_transfer_ before the call
  Parent parent; // what c registers with
  const char* order;
  bool transfer_after;
};

const TransferCase kTransferCases[] = {
    {"new scope, first node as parent", false, true, Parent::first, "cab", false},
    {"new scope, another parent", false, true, Parent::second, "abc", true},
    {"new scope, no parent", false, true, Parent::none, "abc", true},
    {"new scope, no transfer pending", false, false, Parent::first, "abc", false},
    {"attached scope, first node as parent", true, true, Parent::first, "cba", false},
    {"attached scope, another parent", true, true, Parent::second, "abc", true},
    {"attached scope, no parent", true, true, Parent::none, "abc", true},
    {"attached scope, no transfer pending", true, false, Parent::first, "abc", false},
};

TEST(ObjectScoped, RegisterScopeFollowsTheTransferRule) {
  for (const TransferCase& t : kTransferCases) {
    SCOPED_TRACE(t.name);
    Log log;
    Probe p;
    Watch a(log, "a"), b(log, "b"), c(log, "c");
    a.register_scope(&p);
    b.register_scope(&p);
    const Vorn::ScopeNode* sentinel = a.prev_;
    if (t.attached)
      c.register_scope(&p);
    if (t.transfer)
      p.set_transfer();

    if (t.parent == Parent::none)
      c.register_scope(&p);
    else
      c.register_scope(t.parent == Parent::first ? &a : &b);

    EXPECT_EQ(order(sentinel), t.order);
    EXPECT_EQ(p.transfer(), t.transfer_after);
    EXPECT_EQ(c.object(), &p);
    EXPECT_EQ(std::count(log.begin(), log.end(), "c.connect"), 1);
    EXPECT_TRUE(p.owned());
  }
}

TEST(ObjectScoped, UnregisterScopeClearsOwnedOnlyForTheFirstNode) {
  struct Case {
    const char* name;
    bool first;
    const char* order;
    bool owned_after;
  };
  const Case cases[] = {
      {"first node", true, "b", false},
      {"second node", false, "a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Probe p;
    Watch a(log, "a"), b(log, "b");
    a.register_scope(&p);
    b.register_scope(&p);
    const Vorn::ScopeNode* sentinel = a.prev_;
    Watch& gone = c.first ? a : b;
    // The hook alone clears the scope: once it has run, the object writes
    // nothing to a scope that the hook may have freed.
    gone.erase_clears = false;
    log.clear();

    gone.unregister_scope();

    EXPECT_EQ(p.owned(), c.owned_after);
    EXPECT_EQ(order(sentinel), c.order);
    EXPECT_EQ(log, Log{gone.name() + ".erase"});
    EXPECT_EQ(gone.object(), &p);
    EXPECT_EQ(gone.next_, &gone);
    gone.erase_clears = true; // so that its destructor's detaching clears it
  }
}

TEST(ObjectScoped, UnregisteringTheLastHolderDeletesTheObject) {
  alloc::Counter counter;
  {
    Log log;
    Probe* p = new LoggedProbe(log);
    Vorn::Scopes::Extend holder; // the first node, holding the only reference
    Watch w(log, "w");
    holder.set(p, nullptr, true);
    w.register_scope(p);
    p->set_dynamic();
    log.clear();

    holder.disconnect(false); // unregister_scope: the erase() hook deletes p

    EXPECT_EQ(log, (Log{"~probe", "w.disconnect(true)", "w.erase"}));
    EXPECT_EQ(holder.object(), nullptr);
    EXPECT_EQ(w.object(), nullptr);
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, DataNodeIsAppendedAndStaysThroughInvalidations) {
  alloc::Counter counter;
  {
    Log log;
    Probe p;
    p.set_dynamic();
    Watch a(log, "a");
    a.register_scope(&p);
    const Vorn::ScopeNode* sentinel = a.prev_;
    log.clear();

    p.register_data(new Note(log, "n"));
    p.register_data(nullptr);

    EXPECT_EQ(order(sentinel), "an");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(p.count(), 0);

    p.invalid(false);
    p.invalid(false);

    EXPECT_EQ(order(sentinel), "n");
    EXPECT_EQ(log, (Log{"a.disconnect(false)", "a.erase", "n.disconnect(false)",
                        "n.disconnect(false)"}));
  }
  // The object's destruction erased the node, which deleted itself.
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, InvalidActsOnlyOnADynamicObjectUnlessDestroying) {
  struct Case {
    const char* name;
    bool dynamic;
    bool level;
    bool walks;
  };
  const Case cases[] = {
      {"static object, level false", false, false, false},
      {"static object, level true", false, true, true},
      {"dynamic object, level false", true, false, true},
      {"dynamic object, level true", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Probe p;
    if (c.dynamic)
      p.set_dynamic();
    Watch w(log, "w");
    w.register_scope(&p);
    log.clear();

    p.invalid(c.level);

    Log walked{std::string("w.disconnect(") + (c.level ? "true" : "false") + ")", "w.erase"};
    EXPECT_EQ(log, c.walks ? walked : Log{});
    EXPECT_EQ(w.object(), c.walks ? nullptr : &p);
    EXPECT_EQ(p.count(), 0);
    EXPECT_FALSE(p.invalidating());
  }
}

TEST(ObjectScoped, InvalidOnAnEmptyListWithoutWeakReferenceTakesNoReference) {
  Log log;
  Probe* p = new LoggedProbe(log);
  p->set_dynamic();
  p->set_sink();

  // Dynamic, sunk and at count zero: a guard's reference and its drop would
  // delete the object.
  p->invalid(false);

  ASSERT_TRUE(log.empty());
  EXPECT_EQ(p->count(), 0);
  EXPECT_FALSE(p->invalidating());
  delete p;
}

TEST(ObjectScoped, WeakSelfReferenceIsTakenOnceAndDroppedByInvalidation) {
  alloc::Counter counter;
  {
    Log log;
    Probe* p = new LoggedProbe(log);
    p->set_dynamic();
    p->set_sink();

    p->set_weak();
    p->set_weak();
    EXPECT_TRUE(p->weak());
    EXPECT_EQ(p->count(), 1);

    // The list is empty, but the weak reference is the last one and goes.
    p->invalid(false);

    EXPECT_EQ(log, Log{"~probe"});
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, WalkGoesOnAfterAHookDetachesItsOwnScope) {
  Log log;
  Probe p;
  p.set_dynamic();
  Watch a(log, "a"), b(log, "b"), c(log, "c");
  a.register_scope(&p);
  b.register_scope(&p);
  c.register_scope(&p);
  int count_in_walk = -1;
  bool invalid_in_walk = false;
  b.during_disconnect = [&] {
    count_in_walk = p.count();
    invalid_in_walk = p.invalidating();
  };
  log.clear();

  p.invalid(false);

  EXPECT_EQ(log, (Log{"a.disconnect(false)", "a.erase", "b.disconnect(false)", "b.erase",
                      "c.disconnect(false)", "c.erase"}));
  EXPECT_EQ(a.object(), nullptr);
  EXPECT_EQ(b.object(), nullptr);
  EXPECT_EQ(c.object(), nullptr);
  // The guard's reference and mark last exactly as long as the walk.
  EXPECT_EQ(count_in_walk, 1);
  EXPECT_TRUE(invalid_in_walk);
  EXPECT_EQ(p.count(), 0);
  EXPECT_FALSE(p.invalidating());
}

TEST(ObjectScoped, WalkRefusesNewScopesAndNestedInvalidation) {
  Log log;
  Probe p;
  p.set_dynamic();
  Watch a(log, "a"), b(log, "b"), late(log, "late"), child(log, "child");
  a.register_scope(&p);
  b.register_scope(&p);
  a.during_disconnect = [&] {
    late.register_scope(&p);
    child.register_scope(&b); // b is still attached here
    p.invalid(false);
  };
  log.clear();

  p.invalid(false);

  EXPECT_EQ(log, (Log{"a.disconnect(false)", "a.erase", "b.disconnect(false)", "b.erase"}));
  EXPECT_EQ(late.object(), nullptr);
  EXPECT_EQ(late.next_, &late);
  EXPECT_EQ(child.object(), nullptr);
  EXPECT_EQ(child.next_, &child);

  // Once the walk is over the object accepts scopes again.
  late.register_scope(&p);
  EXPECT_EQ(late.object(), &p);
}

TEST(ObjectScoped, WalkReachesADataNodeAttachedDuringIt) {
  alloc::Counter counter;
  {
    Log log;
    Probe p;
    p.set_dynamic();
    Watch a(log, "a"), b(log, "b");
    a.register_scope(&p);
    b.register_scope(&p);
    const Vorn::ScopeNode* sentinel = a.prev_;
    a.during_disconnect = [&] { p.register_data(new Note(log, "n")); };
    log.clear();

    p.invalid(false);

    EXPECT_EQ(log, (Log{"a.disconnect(false)", "a.erase", "b.disconnect(false)", "b.erase",
                        "n.disconnect(false)"}));
    EXPECT_EQ(order(sentinel), "n");
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, DestructorDisconnectsScopesThenErasesWhatIsLeft) {
  alloc::Counter counter;
  {
    Log log;
    Probe* p = new LoggedProbe(log);
    Watch a(log, "a"), b(log, "b");
    b.detaches = false; // left in the list for the final erasing
    a.register_scope(p);
    p->register_data(new Note(log, "d1"));
    b.register_scope(p);
    p->register_data(new Note(log, "d2"));
    log.clear();

    delete p;

    EXPECT_EQ(log, (Log{"~probe", "a.disconnect(true)", "a.erase", "d1.disconnect(true)",
                        "b.disconnect(true)", "d2.disconnect(true)", "~d1", "b.erase", "~d2"}));
    EXPECT_EQ(a.object(), nullptr);
    EXPECT_EQ(b.object(), nullptr);
    EXPECT_EQ(b.next_, &b);
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, DestroyingAnObjectHeldByScopesDeletesItOnce) {
  alloc::Counter counter;
  {
    Log log;
    Probe* p = new LoggedProbe(log);
    Vorn::Scopes::Extend e;
    Vorn::Scopes::Limit l;
    e.set(p, nullptr, true);
    l.set(p, nullptr, false);
    p->set_dynamic();

    // Both references, and the guard's, go while the object is being
    // destroyed: the count reaches zero without a second deletion.
    delete p;

    EXPECT_EQ(log, Log{"~probe"});
    EXPECT_EQ(e.object(), nullptr);
    EXPECT_EQ(l.object(), nullptr);
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectScoped, ThrowingHookPassesThroughAndEndsTheGuard) {
  Log log;
  Probe p;
  p.set_dynamic();
  Vorn::Scopes::Extend e;
  Watch t(log, "t"), w(log, "w");
  e.set(&p, nullptr, false);
  t.register_scope(&p);
  w.register_scope(&p);
  p.set_weak();
  p.reference(); // the test's own: count 3 with e's and the weak one
  bool thrown = false;
  t.during_disconnect = [&] {
    if (!thrown) {
      thrown = true;
      throw Boom{7};
    }
  };
  log.clear();

  int code = 0;
  try {
    p.invalid(false);
  } catch (const Boom& b) {
    code = b.code;
  }

  EXPECT_EQ(code, 7);
  EXPECT_FALSE(p.invalidating());
  // The weak reference and e's went before the throw, the guard's at it.
  EXPECT_EQ(p.count(), 1);
  EXPECT_FALSE(p.weak());
  EXPECT_EQ(e.object(), nullptr);
  EXPECT_EQ(t.object(), &p);
  EXPECT_EQ(log, Log{"t.disconnect(false)"});
  p.unreference();
}

TEST(InvalidGuard, MarksTheObjectAndHoldsAReferenceWhileItLives) {
  alloc::Counter counter;
  {
    Log log;
    Probe* p = new LoggedProbe(log);
    p->set_dynamic();
    p->set_sink();
    {
      Vorn::Invalid_ guard(*p);
      EXPECT_EQ(guard.r_, p);
      EXPECT_TRUE(p->invalidating());
      EXPECT_EQ(p->count(), 1);
    }
    // Its end dropped the only reference of a dynamic, sunk object.
    EXPECT_EQ(log, Log{"~probe"});
  }
  EXPECT_EQ(counter.live(), 0);
}

// Two classes each inheriting Object, and one inheriting both.
class Left : public Vorn::Object {};
class Right : public Vorn::Object {};
class Diamond : public Left, public Right {
public:
  explicit Diamond(Log& log) : log_(log) {}
  ~Diamond() override { log_.push_back("~diamond"); }

  using Vorn::ObjectReferenced::set_dynamic;
  int count() const { return obj_count_; }

private:
  Log& log_;
};

TEST(Object, DiamondHasOneCountOneSetOfFlagsAndOneList) {
  alloc::Counter counter;
  {
    Log log;
    Diamond* d = new Diamond(log);
    Left* left = d;
    Right* right = d;
    Vorn::Scopes::Extend via_left, via_right;

    via_left.set(left, nullptr, true);
    via_right.set(right, nullptr, false);
    d->set_dynamic();

    EXPECT_EQ(via_left.object(), via_right.object());
    EXPECT_EQ(via_left.next_, &via_right);
    EXPECT_EQ(d->count(), 2);
    EXPECT_TRUE(right->is_dynamic());
    EXPECT_FALSE(right->is_floating());

    // Invalidating through one path detaches the scope taken through the
    // other, and the last reference deletes the whole object.
    via_right.set(nullptr, nullptr, false);
    right->invalid(false);

    EXPECT_EQ(via_left.object(), nullptr);
    EXPECT_EQ(log, Log{"~diamond"});
  }
  EXPECT_EQ(counter.live(), 0);
}

// A node whose disconnect hook frees the node after it in the object's list,
// as a tracked slot's end can end the next slot on the same receiver.
class Freer : public Vorn::ScopeNode {
public:
  Freer(Log& log, Vorn::ScopeNode* victim) : log_(log), victim_(victim) {}
  void disconnect(bool) override {
    log_.push_back("freer");
    delete victim_; // unlinks itself silently
    victim_ = nullptr;
  }

private:
  Log& log_;
  Vorn::ScopeNode* victim_;
};

TEST(ObjectScoped, WalkGoesOnAfterAHookFreesTheNextNode) {
  Log log;
  Probe probe;
  probe.set_dynamic();
  Vorn::Reference hold(probe);
  Watch last(log, "last");
  Vorn::ScopeNode* next = new Vorn::ScopeNode;
  Freer freer(log, next);
  probe.register_data(&freer);
  probe.register_data(next);
  last.register_scope(&probe);

  probe.invalid(false);

  // The walk went on past the freed node to the scope after it.
  EXPECT_EQ(log, (Log{"last.connect", "freer", "last.disconnect(false)", "last.erase"}));
  EXPECT_EQ(last.object(), nullptr);
  EXPECT_FALSE(probe.invalidating());
}

} // namespace
