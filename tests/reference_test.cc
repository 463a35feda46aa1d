// SPDX-License-Identifier: MIT
// Tests of the counted reference: what init, set and the assignments do to the
// object's count and flags and to the cache, and replacing an object by one
// that only the old object keeps alive.
#include <zezurir/object.h>
#include <zezurir/scope.h>

#include <gtest/gtest.h>

#include "support/alloc.h"
#include "support/counted.h"

namespace {

using Vorn::ObjectReferenced;
using Vorn::Reference;

// An empty reference has no object to sink or release, so both set_sink() and a null assignment
// must pass through it without touching memory.
TEST(Reference, EmptyReferenceAcceptsNullEverywhere) {
  alloc::Counter counter;
  {
    Reference r;
    r.set_sink();
    r = nullptr;
    EXPECT_EQ(r.object(), nullptr);
  }
  EXPECT_EQ(counter.allocations(), 0);
}

// Taking a reference raises the count to 1 but leaves the object floating. A floating object
// outlives the drop back to 0, while one sunk through set_sink() is deleted at that drop.
TEST(Reference, ConstructedReferenceHoldsWithoutSinking) {
  struct Case {
    const char* name;
    bool sink;
    bool deleted;
  };
  const Case cases[] = {
      {"left floating, survives", false, false},
      {"sunk, deleted with the reference", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    alloc::Counter counter;
    Counted* o = new Counted(&ran);
    o->make_dynamic();
    {
      Reference r(*o);
      EXPECT_EQ(r.object(), o);
      EXPECT_EQ(r.cache(), nullptr);
      EXPECT_EQ(o->count(), 1u);
      EXPECT_TRUE(o->is_floating());
      if (c.sink)
        r.set_sink();
    }
    EXPECT_EQ(ran, c.deleted);
    // After a deletion o dangles, so its count is read just in the surviving case. The delete
    // there frees what the reference left behind, which lets the live() check expect 0 for both
    // cases.
    if (!ran) {
      EXPECT_EQ(o->count(), 0u);
      delete o;
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

// set() compares objects first: given the object it already holds, it ignores the new cache and
// the sink request. In "a, given a again" is_ptr is true, yet a stays floating and the old cache
// remains.
TEST(Reference, SetReplacesObjectAndCache) {
  enum Target { kNone, kA, kB };
  struct Case {
    const char* name;
    // What the reference holds before, with the old cache (kNone: it held a
    // and dropped it); set() is then given `given` with the new cache.
    Target held;
    Target given;
    bool is_ptr;
    unsigned a_count, b_count;
    bool a_floating, b_floating;
    bool new_cache; // false: the old cache is kept
  };
  const Case cases[] = {
      {"empty, take a", kNone, kA, false, 1, 0, true, true, true},
      {"empty, take and sink a", kNone, kA, true, 1, 0, false, true, true},
      {"a, move to b", kA, kB, false, 0, 1, true, true, true},
      {"a, move to and sink b", kA, kB, true, 0, 1, true, false, true},
      {"a, drop to null", kA, kNone, false, 0, 0, true, true, true},
      {"a, given a again", kA, kA, true, 1, 0, true, true, false},
      {"emptied, given null", kNone, kNone, true, 0, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counted a, b;
    // Indexed by Target, so the order must follow the enumerators: kNone is 0, kA is 1, kB is 2.
    ObjectReferenced* objects[] = {nullptr, &a, &b};
    int old_cache = 0, new_cache = 0;
    Reference r;
    r.set(&a, &old_cache, false);
    // For kA this repeats the held object and changes nothing. For kNone it drops a but stores
    // old_cache beside the null object, which is how "emptied, given null" can later expect the
    // old cache.
    r.set(objects[c.held], &old_cache, false);
    // Counting starts after the setup, so it covers just the set() under test.
    alloc::Counter counter;

    r.set(objects[c.given], &new_cache, c.is_ptr);

    EXPECT_EQ(r.object(), objects[c.given]);
    EXPECT_EQ(r.cache(), c.new_cache ? &new_cache : &old_cache);
    EXPECT_EQ(a.count(), c.a_count);
    EXPECT_EQ(b.count(), c.b_count);
    EXPECT_EQ(a.is_floating(), c.a_floating);
    EXPECT_EQ(b.is_floating(), c.b_floating);
    EXPECT_EQ(counter.allocations(), 0);
  }
}

TEST(Reference, AssignmentsNeitherSinkNorKeepTheCache) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so each converts to this plain function pointer. Every
    // form ignores the parameter it has no use for.
    void (*assign)(Reference& r, Counted& b, const Reference& holds_b);
  };
  const Case cases[] = {
      {"from a pointer", [](Reference& r, Counted& b, const Reference&) { r = &b; }},
      {"from an object", [](Reference& r, Counted& b, const Reference&) { r = b; }},
      {"from a reference", [](Reference& r, Counted&, const Reference& h) { r = h; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counted a, b;
    int a_cache = 0, b_cache = 0;
    Reference holds_b;
    // The source reference has a cache of its own, so a null cache in r afterwards shows that
    // neither a_cache was kept nor b_cache copied.
    holds_b.set(&b, &b_cache, false);
    Reference r;
    r.set(&a, &a_cache, false);
    alloc::Counter counter;

    c.assign(r, b, holds_b);

    EXPECT_EQ(r.object(), &b);
    EXPECT_EQ(r.cache(), nullptr);
    EXPECT_EQ(a.count(), 0u);
    // One count belongs to holds_b and one to r.
    EXPECT_EQ(b.count(), 2u);
    EXPECT_TRUE(b.is_floating());
    EXPECT_EQ(counter.allocations(), 0);
  }
}

TEST(Reference, AssigningTheHeldObjectChangesNothing) {
  Counted a;
  int cache = 0;
  Reference r;
  r.set(&a, &cache, false);
  const Reference& same = r;

  r = same;
  r = a;
  r = &a;

  EXPECT_EQ(r.object(), &a);
  // The cache is what gives a needless reassignment away: dropping and retaking a would end with
  // the same count of 1, but with a null cache.
  EXPECT_EQ(r.cache(), &cache);
  EXPECT_EQ(a.count(), 1u);
  EXPECT_TRUE(a.is_floating());
}

TEST(Reference, NullAssignmentDropsTheObject) {
  bool ran = false;
  Counted* o = new Counted(&ran);
  o->make_dynamic();
  int cache = 0;
  Reference r;
  // Sinking here makes r's release the one that deletes o, so o must not be used after the null
  // assignment.
  r.set(o, &cache, true);

  r = nullptr;

  EXPECT_EQ(r.object(), nullptr);
  EXPECT_EQ(r.cache(), nullptr);
  EXPECT_TRUE(ran);
}

TEST(Reference, CopyHoldsOneMoreReferenceAndNoCache) {
  Counted a;
  int cache = 0;
  Reference r;
  r.set(&a, &cache, false);

  Reference copy(r);

  EXPECT_EQ(copy.object(), &a);
  EXPECT_EQ(copy.cache(), nullptr);
  EXPECT_EQ(r.cache(), &cache);
  EXPECT_EQ(a.count(), 2u);
  EXPECT_TRUE(a.is_floating());
}

TEST(Reference, TakingAnObjectTakesOverItsTransferMark) {
  // Each way of taking o; held already holds o (taken before the marks were
  // set) for the forms that copy a reference.
  struct Take {
    const char* name;
    void (*take)(Counted& o, const Reference& held);
  };
  const Take takes[] = {
      {"constructor", [](Counted& o, const Reference&) { Reference r(o); }},
      {"copy constructor", [](Counted&, const Reference& held) { Reference r(held); }},
      {"set", [](Counted& o, const Reference&) { Reference().set(&o, nullptr, false); }},
      {"set, sinking", [](Counted& o, const Reference&) { Reference().set(&o, nullptr, true); }},
      {"assignment from a pointer", [](Counted& o, const Reference&) { Reference() = &o; }},
      {"assignment from an object", [](Counted& o, const Reference&) { Reference() = o; }},
      {"assignment from a reference", [](Counted&, const Reference& held) { Reference() = held; }},
  };
  // Taking an object clears its transfer mark in every row, and clears owned when that mark was
  // set: owned and transfer both true end as false and false, while owned without transfer stays
  // true.
  struct Marks {
    bool owned, transfer;
    bool owned_after;
  };
  const Marks marks[] = {
      {true, true, false},
      {false, true, false},
      {true, false, true},
      {false, false, false},
  };
  for (const Take& t : takes) {
    for (const Marks& m : marks) {
      SCOPED_TRACE(testing::Message()
                   << t.name << ", owned " << m.owned << ", transfer " << m.transfer);
      Counted o;
      // This must come before set_marks(), since constructing a reference would itself use up the
      // transfer mark.
      Reference held(o);
      o.set_marks(m.owned, m.transfer);

      t.take(o, held);

      EXPECT_EQ(o.owned(), m.owned_after);
      EXPECT_FALSE(o.transfer());
      // The reference made inside take() is gone by now, so held accounts for the one that is
      // left.
      EXPECT_EQ(o.count(), 1u);
    }
  }
}

// An object that holds, through a Reference, the only reference to another.
class Owner : public Counted {
public:
  // Sinking the inner object ties its life to this reference: when the owner is destroyed, its
  // member releases the object and deletes it if nobody else holds it.
  Owner(bool* ran, ObjectReferenced& owned) : Counted(ran), inner(owned) { inner.set_sink(); }
  Reference inner;
};

TEST(Reference, ReplacingAnObjectByOneOnlyItKeepsAlive) {
  // Each form replaces r's object, the owner, by the object the owner holds.
  // Releasing the owner first would delete the inner object before r took it.
  struct Case {
    const char* name;
    void (*replace)(Reference& r, Owner& owner, int* cache);
    // Just set() is handed a cache; the assignments leave it null.
    bool keeps_cache;
  };
  const Case cases[] = {
      {"set", [](Reference& r, Owner& w, int* c) { r.set(w.inner.object(), c, true); }, true},
      {"set, not sinking",
       [](Reference& r, Owner& w, int* c) { r.set(w.inner.object(), c, false); }, true},
      {"assignment from a pointer", [](Reference& r, Owner& w, int*) { r = w.inner.object(); },
       false},
      {"assignment from an object", [](Reference& r, Owner& w, int*) { r = *w.inner.object(); },
       false},
      // The source reference lives in the owner, so it goes with it.
      {"assignment from the owner's reference", [](Reference& r, Owner& w, int*) { r = w.inner; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    bool inner_ran = false, owner_ran = false;
    Counted* inner = new Counted(&inner_ran);
    inner->make_dynamic();
    Owner* owner = new Owner(&owner_ran, *inner);
    owner->make_dynamic();
    int cache = 0;
    {
      Reference r;
      r.set(owner, nullptr, true);
      // This one count is the owner's, the premise of the test: r does not hold the inner object
      // yet.
      ASSERT_EQ(inner->count(), 1u);

      // The inner count goes from 1 to 2 as r takes it, then back to 1 as the released owner is
      // deleted along with its own reference.
      c.replace(r, *owner, &cache);

      EXPECT_TRUE(owner_ran);
      // Stops the test here if the inner object is gone, because the checks below read it.
      ASSERT_FALSE(inner_ran);
      EXPECT_EQ(r.object(), inner);
      EXPECT_EQ(r.cache(), c.keeps_cache ? &cache : nullptr);
      EXPECT_EQ(inner->count(), 1u);
    }
    // Holds for the non-sinking forms too, because the owner had already sunk the inner object.
    EXPECT_TRUE(inner_ran);
    EXPECT_EQ(counter.live(), 0);
  }
}

} // namespace
