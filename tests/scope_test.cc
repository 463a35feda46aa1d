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

namespace {

// An object whose flags the tests read. It notes its destruction.
class Probe : public Vorn::Object {
public:
  Probe() : destroyed_(nullptr) {}
  explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_)
      *destroyed_ = true;
  }

  using Vorn::ObjectReferenced::set_dynamic;
  using Vorn::ObjectReferenced::set_sink;

  int count() const { return obj_count_; }
  bool owned() const { return obj_owned_; }
  bool invalidating() const { return obj_invalid_; }

private:
  bool* destroyed_;
};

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

struct SetCase {
  const char* name;
  At before;    // where the scope is attached first, with cache c1
  At target;    // the object passed to set, with cache c2
  bool is_ptr;
  bool in_walk; // set is called from a hook while x is being invalidated
  At ends_on;
};

const SetCase kSetCases[] = {
    {"detached to x", At::none, At::x, false, false, At::x},
    {"detached to x, sinking", At::none, At::x, true, false, At::x},
    {"x to x", At::x, At::x, false, false, At::x},
    {"x to x, sinking", At::x, At::x, true, false, At::x},
    {"x to y", At::x, At::y, false, false, At::y},
    {"x to y, sinking", At::x, At::y, true, false, At::y},
    {"x to null", At::x, At::none, true, false, At::none},
    {"detached to x while x is invalidated", At::none, At::x, true, true, At::none},
    {"y to x while x is invalidated", At::y, At::x, true, true, At::none},
};

// counted: the policy holds a reference; sinks: its set sinks on is_ptr.
template <class S>
void check_set(const char* policy, const SetCase& c, bool counted, bool sinks) {
  SCOPED_TRACE(std::string(policy) + ", " + c.name);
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
  void* cache = on == nullptr ? nullptr : c.before == c.target ? &c1 : &c2;
  EXPECT_EQ(s.cache(), cache);
  EXPECT_EQ(s.next_ == &s, on == nullptr);
  for (Probe* p : {&x, &y}) {
    bool here = p == on;
    EXPECT_EQ(p->count(), counted && here ? 1 : 0);
    EXPECT_EQ(p->is_floating(), !(sinks && c.is_ptr && here));
    EXPECT_EQ(after(p == &x ? ax : ay), here ? Nodes{&s} : Nodes{});
    EXPECT_FALSE(p->invalidating());
  }
}

TEST(Scopes, SetAttachesMovesAndDetaches) {
  for (const SetCase& c : kSetCases) {
    check_set<OpenUncounted>("Uncounted", c, false, false);
    check_set<OpenExtend>("Extend", c, true, true);
    check_set<OpenLimit>("Limit", c, true, true);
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
  };
  const Case cases[] = {
      {"null object", Via::null_object, false},
      {"object", Via::object, true},
      {"null parent", Via::null_parent, false},
      {"detached parent", Via::detached_parent, false},
      {"attached parent", Via::attached_parent, true},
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
    EXPECT_EQ(p.count(), (parent_on ? 1 : 0) + (c.attaches ? 1 : 0));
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
};

const LetGoCase kLetGoCases[] = {
    {"Limit disconnected(false), dynamic", attached_to<OpenLimit>, LetGo::disconnect_false, true,
     false, true},
    {"Limit disconnected(true), dynamic", attached_to<OpenLimit>, LetGo::disconnect_true, true,
     false, true},
    {"Limit destroyed, dynamic", attached_to<OpenLimit>, LetGo::destroy, true, false, true},
    {"Limit destroyed, dynamic, held elsewhere", attached_to<OpenLimit>, LetGo::destroy, true,
     true, true},
    {"Limit disconnected, static", attached_to<OpenLimit>, LetGo::disconnect_false, false, false,
     false},
    {"Limit destroyed, static", attached_to<OpenLimit>, LetGo::destroy, false, false, false},
    {"Extend disconnected, dynamic", attached_to<OpenExtend>, LetGo::disconnect_true, true, false,
     false},
    {"Extend destroyed, dynamic", attached_to<OpenExtend>, LetGo::destroy, true, false, false},
    {"Uncounted destroyed, dynamic", attached_to<OpenUncounted>, LetGo::destroy, true, false,
     false},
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
      ASSERT_EQ(destroyed, c.all_let_go && !c.held);
      if (!destroyed) {
        EXPECT_EQ(p->count(), (c.all_let_go ? 0 : 2) + (c.held ? 1 : 0));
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
};

const MoveCase kMoveCases[] = {
    {"to another object, old one held", true, true},
    {"to null, old one held", false, true},
    {"to another object, old one released", true, false},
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
    ASSERT_EQ(destroyed, !c.held);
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
void check_own_erase(const char* policy, bool counted) {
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
    EXPECT_EQ(p.count(), counted ? 1 : 0);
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
  check_own_erase<OpenUncounted>("Uncounted", false);
  check_own_erase<OpenExtend>("Extend", true);
  check_own_erase<OpenLimit>("Limit", true);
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
  bool ends_on_other; // the move was done when the holder went
};

const LastHolderCase kLastHolderCases[] = {
    {"on itself, set to null", Shape::self, Release::set_null, false},
    {"on itself, set to another object", Shape::self, Release::set_other, true},
    {"on itself, disconnected", Shape::self, Release::disconnect, false},
    {"on itself, handle assigned null", Shape::self, Release::reset, false},
    {"parent and child, set to null", Shape::cycle, Release::set_null, false},
    {"parent and child, set to another object", Shape::cycle, Release::set_other, true},
    {"parent and child, disconnected", Shape::cycle, Release::disconnect, false},
    {"parent and child, handle assigned null", Shape::cycle, Release::reset, false},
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
  EXPECT_EQ(child_destroyed, c.shape == Shape::cycle);
  // The holder's handle let go of the other object when the holder went.
  EXPECT_EQ(other.count(), 0);
  EXPECT_EQ(other.is_floating(), !c.ends_on_other); // sunk while the scope was on it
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
