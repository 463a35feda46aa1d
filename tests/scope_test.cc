// SPDX-License-Identifier: MIT
// Scopes and their three lifetime policies: attaching with set, letting go,
// what a Limit does to its object, the policies' destructors, and a scope
// freed by its own release.
#include <zezurir/handle.h>
#include <zezurir/object.h>
#include <zezurir/scope.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc.h"
#include "support/probe.h"

namespace {

// The policies with their registration opened for the tests.
template <class Policy>
class Open : public Policy {
public:
  using Vorn::Scope::register_scope;
  using Vorn::Scope::unregister_scope;
};

using OpenExtend = Open<Vorn::Scopes::Extend>;
using OpenLimit = Open<Vorn::Scopes::Limit>;

// Uncounted is abstract: this one connects doing nothing and attaches through
// Scope::set, which ignores its flag.
class OpenUncounted : public Vorn::Scopes::Uncounted {
public:
  using Vorn::Scope::register_scope;
  using Vorn::Scope::unregister_scope;
  void set(Vorn::ObjectScoped* obj, void* cache, bool is_ptr) {
    Vorn::Scope::set(obj, cache, is_ptr);
  }

protected:
  void on_connect() override {}
};

// The first scope of an object's list, so that the sentinel is known and the
// places of the scopes after it can be read. It stays attached through a walk
// and runs `during_disconnect` (if set) when the walk reaches it.
class Anchor : public Vorn::Scope {
public:
  explicit Anchor(Vorn::ObjectScoped& obj) {
    register_scope(&obj);
    sentinel = prev_;
  }
  ~Anchor() override { unregister_scope(); }

  void disconnect(bool) override {
    if (during_disconnect)
      during_disconnect();
  }

  std::function<void()> during_disconnect;
  const Vorn::ScopeNode* sentinel;

protected:
  void on_connect() override {}
};

using Nodes = std::vector<const Vorn::ScopeNode*>;

// The nodes after the anchor, up to the sentinel.
Nodes after(const Anchor& a) {
  Nodes nodes;
  for (const Vorn::ScopeNode* n = a.next_; n != a.sentinel; n = n->next_) {
    EXPECT_EQ(n->prev_->next_, n);
    nodes.push_back(n);
  }
  EXPECT_EQ(a.sentinel->prev_->next_, a.sentinel);
  return nodes;
}

template <class S>
void check_detached(const char* policy) {
  SCOPED_TRACE(policy);
  S s;

  s.reference();
  s.unreference();
  s.set_sink();
  s.invalid();
  s.disconnect(false);
  s.disconnect(true);
  s.unregister_scope();

  EXPECT_EQ(s.object(), nullptr);
  EXPECT_EQ(s.cache(), nullptr);
  EXPECT_EQ(s.next_, &s);
}

TEST(Scopes, DetachedScopesDoNothing) {
  check_detached<OpenUncounted>("Uncounted");
  check_detached<OpenExtend>("Extend");
  check_detached<OpenLimit>("Limit");
}

enum class At { none, x, y };
enum class Cache { none, c1, c2 };

// One call of set on a scope, and where the scope and both objects stand
// after it.
struct SetCase {
  void (*check)(const SetCase&); // check_set for the policy under test
  const char* name;
  At before;    // where the scope is attached first, with cache c1
  At target;    // the object passed to set, with cache c2
  bool is_ptr;
  bool in_walk; // set is called from a hook while x is being invalidated
  At ends_on;
  Cache cache;
  int x_count, y_count;
  bool x_floating, y_floating;
};

template <class S>
void check_set(const SetCase& c) {
  Probe x, y;
  Anchor ax(x), ay(y);
  int c1 = 0, c2 = 0;
  S s;
  auto at = [&](At a) -> Probe* { return a == At::x ? &x : a == At::y ? &y : nullptr; };
  if (c.before != At::none)
    s.set(at(c.before), &c1, false);

  if (c.in_walk) {
    x.set_dynamic();
    ax.during_disconnect = [&] { s.set(at(c.target), &c2, c.is_ptr); };
    x.invalid(false);
  } else {
    s.set(at(c.target), &c2, c.is_ptr);
  }

  Probe* on = at(c.ends_on);
  EXPECT_EQ(s.object(), on);
  EXPECT_EQ(s.cache(), c.cache == Cache::c1 ? &c1 : c.cache == Cache::c2 ? &c2 : nullptr);
  EXPECT_EQ(s.next_ == &s, on == nullptr);
  EXPECT_EQ(x.count(), c.x_count);
  EXPECT_EQ(y.count(), c.y_count);
  EXPECT_EQ(x.is_floating(), c.x_floating);
  EXPECT_EQ(y.is_floating(), c.y_floating);
  EXPECT_EQ(after(ax), on == &x ? Nodes{&s} : Nodes{});
  EXPECT_EQ(after(ay), on == &y ? Nodes{&s} : Nodes{});
  EXPECT_FALSE(x.invalidating());
  EXPECT_FALSE(y.invalidating());
}

TEST(Scopes, SetAttachesMovesAndDetaches) {
  // Uncounted holds no reference and never sinks; Extend and Limit hold one
  // reference on the object they end on and sink it when is_ptr is true.
  const SetCase cases[] = {
      // check, name,
      //   before, target, is_ptr, in_walk, ends_on, cache, x_count, y_count, x_floating, y_floating
      {check_set<OpenUncounted>, "Uncounted: detached to x",
       At::none, At::x, false, false, At::x, Cache::c2, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: detached to x, sinking",
       At::none, At::x, true, false, At::x, Cache::c2, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: x to x",
       At::x, At::x, false, false, At::x, Cache::c1, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: x to x, sinking",
       At::x, At::x, true, false, At::x, Cache::c1, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: x to y",
       At::x, At::y, false, false, At::y, Cache::c2, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: x to y, sinking",
       At::x, At::y, true, false, At::y, Cache::c2, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: x to null",
       At::x, At::none, true, false, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: detached to x while x is invalidated",
       At::none, At::x, true, true, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenUncounted>, "Uncounted: y to x while x is invalidated",
       At::y, At::x, true, true, At::none, Cache::none, 0, 0, true, true},

      {check_set<OpenExtend>, "Extend: detached to x",
       At::none, At::x, false, false, At::x, Cache::c2, 1, 0, true, true},
      {check_set<OpenExtend>, "Extend: detached to x, sinking",
       At::none, At::x, true, false, At::x, Cache::c2, 1, 0, false, true},
      {check_set<OpenExtend>, "Extend: x to x",
       At::x, At::x, false, false, At::x, Cache::c1, 1, 0, true, true},
      {check_set<OpenExtend>, "Extend: x to x, sinking",
       At::x, At::x, true, false, At::x, Cache::c1, 1, 0, false, true},
      {check_set<OpenExtend>, "Extend: x to y",
       At::x, At::y, false, false, At::y, Cache::c2, 0, 1, true, true},
      {check_set<OpenExtend>, "Extend: x to y, sinking",
       At::x, At::y, true, false, At::y, Cache::c2, 0, 1, true, false},
      {check_set<OpenExtend>, "Extend: x to null",
       At::x, At::none, true, false, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenExtend>, "Extend: detached to x while x is invalidated",
       At::none, At::x, true, true, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenExtend>, "Extend: y to x while x is invalidated",
       At::y, At::x, true, true, At::none, Cache::none, 0, 0, true, true},

      {check_set<OpenLimit>, "Limit: detached to x",
       At::none, At::x, false, false, At::x, Cache::c2, 1, 0, true, true},
      {check_set<OpenLimit>, "Limit: detached to x, sinking",
       At::none, At::x, true, false, At::x, Cache::c2, 1, 0, false, true},
      {check_set<OpenLimit>, "Limit: x to x",
       At::x, At::x, false, false, At::x, Cache::c1, 1, 0, true, true},
      {check_set<OpenLimit>, "Limit: x to x, sinking",
       At::x, At::x, true, false, At::x, Cache::c1, 1, 0, false, true},
      {check_set<OpenLimit>, "Limit: x to y",
       At::x, At::y, false, false, At::y, Cache::c2, 0, 1, true, true},
      {check_set<OpenLimit>, "Limit: x to y, sinking",
       At::x, At::y, true, false, At::y, Cache::c2, 0, 1, true, false},
      {check_set<OpenLimit>, "Limit: x to null",
       At::x, At::none, true, false, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenLimit>, "Limit: detached to x while x is invalidated",
       At::none, At::x, true, true, At::none, Cache::none, 0, 0, true, true},
      {check_set<OpenLimit>, "Limit: y to x while x is invalidated",
       At::y, At::x, true, true, At::none, Cache::none, 0, 0, true, true},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(c);
  }
}

TEST(Scopes, AttachedScopeForwardsToItsObject) {
  bool destroyed = false;
  Probe* p = new Probe(&destroyed);
  Vorn::Scopes::Extend e;
  e.set(p, nullptr, false);

  e.reference();
  EXPECT_EQ(p->count(), 2);
  e.unreference();
  EXPECT_EQ(p->count(), 1);
  e.set_sink();
  EXPECT_FALSE(p->is_floating());

  // The walk detaches e, whose reference was the last one.
  p->set_dynamic();
  e.invalid();

  EXPECT_EQ(e.object(), nullptr);
  EXPECT_TRUE(destroyed);
}

TEST(Scopes, RegisterScopeAttachesOnlyToAnObjectOrThroughAnAttachedParent) {
  enum class Via { null_object, object, null_parent, detached_parent, attached_parent };
  struct Case {
    const char* name;
    Via via;
    bool attaches;
    int count; // the object's, with the parent's reference when it is attached
  };
  const Case cases[] = {
      {"null object", Via::null_object, false, 0},
      {"object", Via::object, true, 1},
      {"null parent", Via::null_parent, false, 0},
      {"detached parent", Via::detached_parent, false, 0},
      {"attached parent", Via::attached_parent, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    Anchor a(p);
    int cache = 0;
    OpenExtend parent, s;
    bool parent_on = c.via == Via::attached_parent;
    if (parent_on)
      parent.set(&p, &cache, false);

    switch (c.via) {
    case Via::null_object:
      s.register_scope(static_cast<Vorn::ObjectScoped*>(nullptr));
      break;
    case Via::object:
      s.register_scope(&p);
      break;
    case Via::null_parent:
      s.register_scope(static_cast<const Vorn::Scope*>(nullptr));
      break;
    case Via::detached_parent:
    case Via::attached_parent:
      s.register_scope(&parent);
      break;
    }

    EXPECT_EQ(s.object(), c.attaches ? &p : nullptr);
    EXPECT_EQ(s.cache(), nullptr);
    EXPECT_EQ(p.count(), c.count);
    Nodes expected;
    if (parent_on)
      expected.push_back(&parent);
    if (c.attaches)
      expected.push_back(&s);
    EXPECT_EQ(after(a), expected);
  }
}

template <class S>
Vorn::Scope* attached_to(Vorn::ObjectScoped* obj) {
  S* s = new S;
  s->set(obj, nullptr, false);
  return s;
}

enum class LetGo { disconnect_false, disconnect_true, destroy };

struct LetGoCase {
  const char* name;
  Vorn::Scope* (*make)(Vorn::ObjectScoped*);
  LetGo how;
  bool dynamic;
  bool held;       // one more reference, held outside any scope
  bool all_let_go; // every scope on the object is detached afterwards
  bool destroyed;  // the object is gone afterwards
  int count;       // the object's count afterwards, when it is not gone
};

const LetGoCase kLetGoCases[] = {
    {"Limit disconnected(false), dynamic", attached_to<OpenLimit>, LetGo::disconnect_false, true,
     false, true, true, 0},
    {"Limit disconnected(true), dynamic", attached_to<OpenLimit>, LetGo::disconnect_true, true,
     false, true, true, 0},
    {"Limit destroyed, dynamic", attached_to<OpenLimit>, LetGo::destroy, true, false, true, true,
     0},
    {"Limit destroyed, dynamic, held elsewhere", attached_to<OpenLimit>, LetGo::destroy, true,
     true, true, false, 1},
    {"Limit disconnected, static", attached_to<OpenLimit>, LetGo::disconnect_false, false, false,
     false, false, 2},
    {"Limit destroyed, static", attached_to<OpenLimit>, LetGo::destroy, false, false, false,
     false, 2},
    {"Extend disconnected, dynamic", attached_to<OpenExtend>, LetGo::disconnect_true, true, false,
     false, false, 2},
    {"Extend destroyed, dynamic", attached_to<OpenExtend>, LetGo::destroy, true, false, false,
     false, 2},
    {"Uncounted destroyed, dynamic", attached_to<OpenUncounted>, LetGo::destroy, true, false,
     false, false, 2},
};

TEST(Scopes, LettingGoOfALimitInvalidatesADynamicObject) {
  for (const LetGoCase& c : kLetGoCases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    bool destroyed = false;
    {
      Probe* p = new Probe(&destroyed);
      Vorn::ObjectScoped* obj = p; // converted while p is alive
      OpenUncounted u;
      Vorn::Scopes::Extend e;
      Vorn::Scopes::Limit l;
      std::unique_ptr<Vorn::Scope> tested;
      u.set(p, nullptr, false);
      tested.reset(c.make(p));
      e.set(p, nullptr, false);
      l.set(p, nullptr, false);
      if (c.dynamic)
        p->set_dynamic();
      p->set_sink();
      if (c.held)
        p->reference();

      if (c.how == LetGo::destroy)
        tested.reset();
      else
        tested->disconnect(c.how == LetGo::disconnect_true);

      if (tested) {
        EXPECT_EQ(tested->object(), nullptr);
      }
      Vorn::ObjectScoped* left = c.all_let_go ? nullptr : obj;
      EXPECT_EQ(u.object(), left);
      EXPECT_EQ(e.object(), left);
      EXPECT_EQ(l.object(), left);
      ASSERT_EQ(destroyed, c.destroyed);
      if (!destroyed) {
        EXPECT_EQ(p->count(), c.count);
        EXPECT_FALSE(p->invalidating());
      }
      if (!c.all_let_go) {
        EXPECT_EQ(u.next_, &e); // the tested scope's place is closed
      }

      if (c.held)
        p->unreference();
      if (!c.dynamic)
        delete p;
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(counter.live(), 0);
  }
}

struct MoveCase {
  const char* name;
  bool to_other; // to another object, or to null
  bool held;     // the old object is held outside the scope
  bool destroyed; // the old object is gone after the move
};

const MoveCase kMoveCases[] = {
    {"to another object, old one held", true, true, false},
    {"to null, old one held", false, true, false},
    {"to another object, old one released", true, false, true},
};

template <class S>
void check_move(const char* policy, const MoveCase& c) {
  SCOPED_TRACE(std::string(policy) + ", " + c.name);
  alloc::Counter counter;
  bool destroyed = false;
  {
    Probe q;
    Probe* p = new Probe(&destroyed);
    OpenUncounted u;
    S s;
    u.set(p, nullptr, false);
    s.set(p, nullptr, true);
    p->set_dynamic();
    if (c.held)
      p->reference();

    Probe* target = c.to_other ? &q : nullptr;

    s.set(target, nullptr, false);

    EXPECT_EQ(s.object(), target);
    ASSERT_EQ(destroyed, c.destroyed);
    if (c.held) {
      // Not invalidated: the other scope stays; only s's reference went.
      EXPECT_EQ(u.object(), p);
      EXPECT_EQ(p->count(), 1);
      p->unreference();
    }
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(counter.live(), 0);
}

TEST(Scopes, MovingWithSetReleasesTheOldObjectWithoutInvalidating) {
  for (const MoveCase& c : kMoveCases) {
    check_move<OpenExtend>("Extend", c);
    check_move<OpenLimit>("Limit", c);
  }
}

// A policy with an erase() hook of its own that counts its calls.
template <class Policy>
class Spy : public Policy {
public:
  explicit Spy(int& erases) : erases_(erases) {}

protected:
  void erase() override {
    ++erases_;
    Policy::erase();
  }

private:
  int& erases_;
};

template <class S>
void check_own_erase(const char* policy, int count_while_attached) {
  SCOPED_TRACE(policy);
  Probe p;
  Anchor a(p);
  int erases = 0;
  {
    Spy<S> s(erases);
    s.set(&p, nullptr, false);
    s.set(nullptr, nullptr, false);
  }
  EXPECT_EQ(erases, 1); // the override runs while the spy is whole

  {
    Spy<S> s(erases);
    s.set(&p, nullptr, false);
    EXPECT_EQ(p.count(), count_while_attached);
  }

  EXPECT_EQ(erases, 1);
  EXPECT_EQ(p.count(), 0); // the policy's own hook dropped the reference
  EXPECT_EQ(after(a), Nodes{});

  // It detaches through the object, not by unlinking alone: the first scope
  // of a list takes the ownership mark with it.
  Probe q;
  {
    Spy<S> s(erases);
    s.set(&q, nullptr, false);
  }
  EXPECT_FALSE(q.owned());
}

TEST(Scopes, DestructorDetachesThroughTheObjectWithThePolicysOwnHook) {
  struct Case {
    const char* policy;
    void (*check)(const char*, int);
    int count_while_attached;
  };
  const Case cases[] = {
      {"Uncounted", check_own_erase<OpenUncounted>, 0},
      {"Extend", check_own_erase<OpenExtend>, 1},
      {"Limit", check_own_erase<OpenLimit>, 1},
  };
  for (const Case& c : cases)
    c.check(c.policy, c.count_while_attached);
}

// A dynamic object with a handle of policy S, made to be the handle's last
// holder: the handle points at the object itself, or at a second object that
// holds this one back through `back`. Letting the handle go then frees the
// handle from inside its own release. The destructor notes where the handle
// was at that moment.
template <class S>
class Holder : public Vorn::Object {
public:
  Holder(bool* destroyed, Vorn::ObjectScoped** held_at_death)
      : destroyed_(destroyed), held_at_death_(held_at_death) {
    set_dynamic();
  }
  ~Holder() override {
    *destroyed_ = true;
    *held_at_death_ = held.scope().object();
  }

  using Vorn::ObjectReferenced::set_sink;
  int count() const { return obj_count_; }

  Vorn::Handle<Holder, S> held;
  Vorn::Reference back;

private:
  bool* destroyed_;
  Vorn::ObjectScoped** held_at_death_;
};

enum class Shape { self, cycle };
enum class Release { set_null, set_other, disconnect, reset };

struct LastHolderCase {
  const char* name;
  Shape shape;
  Release release;
  bool ends_on_other;   // the move was done when the holder went
  bool child_destroyed; // the child of a parent and child went too
  bool other_floating;  // the other object after it all
};

const LastHolderCase kLastHolderCases[] = {
    // name, shape, release, ends_on_other, child_destroyed, other_floating
    {"on itself, set to null", Shape::self, Release::set_null, false, false, true},
    {"on itself, set to another object", Shape::self, Release::set_other, true, false, false},
    {"on itself, disconnected", Shape::self, Release::disconnect, false, false, true},
    {"on itself, handle assigned null", Shape::self, Release::reset, false, false, true},
    {"parent and child, set to null", Shape::cycle, Release::set_null, false, true, true},
    {"parent and child, set to another object", Shape::cycle, Release::set_other, true, true,
     false},
    {"parent and child, disconnected", Shape::cycle, Release::disconnect, false, true, true},
    {"parent and child, handle assigned null", Shape::cycle, Release::reset, false, true, true},
};

template <class S>
void check_last_holder(const char* policy, const LastHolderCase& c) {
  SCOPED_TRACE(std::string(policy) + ", " + c.name);
  alloc::Counter counter;
  bool destroyed = false, child_destroyed = false;
  Vorn::ObjectScoped* held_at_death = nullptr;
  Vorn::ObjectScoped* child_held_at_death = nullptr;
  Probe other;
  Anchor anchor(other);
  {
    Holder<S>* h = new Holder<S>(&destroyed, &held_at_death);
    if (c.shape == Shape::self) {
      h->held = h; // from a pointer: sinks h, whose only reference this is
    } else {
      Holder<S>* child = new Holder<S>(&child_destroyed, &child_held_at_death);
      h->held = child;
      child->back = *h;
      h->set_sink();
    }

    switch (c.release) {
    case Release::set_null:
      h->held.scope().set(nullptr, nullptr, false);
      break;
    case Release::set_other:
      h->held.scope().set(&other, &other, true);
      break;
    case Release::disconnect:
      h->held.scope().disconnect(false);
      break;
    case Release::reset:
      h->held = static_cast<Holder<S>*>(nullptr);
      break;
    }
  }

  EXPECT_TRUE(destroyed);
  EXPECT_EQ(held_at_death, c.ends_on_other ? &other : nullptr);
  EXPECT_EQ(child_destroyed, c.child_destroyed);
  // The holder's handle let go of the other object when the holder went.
  EXPECT_EQ(other.count(), 0);
  EXPECT_EQ(other.is_floating(), c.other_floating); // sunk while the scope was on it
  EXPECT_EQ(after(anchor), Nodes{});
  EXPECT_EQ(counter.live(), 0);
}

TEST(Scopes, ReleasingItsHoldersLastReferenceTouchesNothingOfTheScopeAfterwards) {
  for (const LastHolderCase& c : kLastHolderCases) {
    check_last_holder<Vorn::Scopes::Extend>("Extend", c);
    check_last_holder<Vorn::Scopes::Limit>("Limit", c);
  }
}

template <class S>
void check_move_to_kept(const char* policy) {
  SCOPED_TRACE(policy);
  alloc::Counter counter;
  bool old_destroyed = false, kept_destroyed = false;
  Vorn::ObjectScoped* unused = nullptr;
  {
    Holder<S>* kept = new Holder<S>(&kept_destroyed, &unused);
    Holder<S>* old = new Holder<S>(&old_destroyed, &unused);
    old->back = *kept; // kept's only reference
    kept->set_sink();
    S s;
    s.set(old, old, true); // old's only reference

    s.set(kept, kept, false);

    EXPECT_TRUE(old_destroyed);
    ASSERT_FALSE(kept_destroyed);
    EXPECT_EQ(s.object(), kept);
    EXPECT_EQ(s.cache(), kept);
    EXPECT_EQ(kept->count(), 1);
  }
  EXPECT_TRUE(kept_destroyed);
  EXPECT_EQ(counter.live(), 0);
}

TEST(Scopes, SetSurvivesTheOldObjectTakingTheNewOneWithIt) {
  check_move_to_kept<Vorn::Scopes::Extend>("Extend");
  check_move_to_kept<Vorn::Scopes::Limit>("Limit");
}

TEST(Scopes, UncountedSetLeavesAnUnheldObjectAlone) {
  // Dynamic and sunk at count zero: a reference taken and dropped around the
  // move would delete it, though the scope never held it.
  bool destroyed = false;
  Probe* p = new Probe(&destroyed);
  p->set_dynamic();
  p->set_sink();
  Probe q;
  OpenUncounted u;
  u.set(p, nullptr, false);

  u.set(&q, nullptr, false);
  u.set(p, nullptr, false);
  u.set(nullptr, nullptr, false);

  ASSERT_FALSE(destroyed);
  EXPECT_EQ(p->count(), 0);
  delete p;
}

} // namespace
