// SPDX-License-Identifier: MIT
// Tests of the reference-counted object: its flag word, the rule by which a
// heap object deletes itself, the wrap of the count, and the version values.
#include <zezurir/object.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "support/alloc.h"
#include "support/counted.h"
#include "support/flags.h"

namespace {

using Vorn::ObjectReferenced;

using flags::kCount;
using flags::kDestroyed;
using flags::kDynamic;
using flags::kFloating;
using flags::kInvalid;
using flags::kOwned;
using flags::kTransfer;
using flags::kWeak;

TEST(Version, IsOneZeroThree) {
  EXPECT_EQ(Vorn::vorn_major_version, 1);
  EXPECT_EQ(Vorn::vorn_minor_version, 0);
  EXPECT_EQ(Vorn::vorn_micro_version, 3);
}

// The whole word is compared, so this also shows that the count is zero and that no other flag is
// set. Creating an object therefore takes no reference for its creator.
TEST(ObjectReferenced, StartsOwnedAndFloatingWithCountZero) {
  Counted o;

  EXPECT_EQ(o.word(), kOwned | kFloating);
  EXPECT_TRUE(o.is_floating());
  EXPECT_FALSE(o.is_dynamic());
}

TEST(ObjectReferenced, FlagWordHoldsTheFieldsInDeclaredOrder) {
  struct Case {
    const char* field;
    void (*set)(Counted&);
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"count", [](Counted& o) { o.set_count(1); }, 1},
      {"full count", [](Counted& o) { o.set_count(kCount); }, kCount},
      {"dynamic", [](Counted& o) { o.set_flags(kDynamic); }, kDynamic},
      {"owned", [](Counted& o) { o.set_flags(kOwned); }, kOwned},
      {"floating", [](Counted& o) { o.set_flags(kFloating); }, kFloating},
      {"transfer", [](Counted& o) { o.set_flags(kTransfer); }, kTransfer},
      {"invalid", [](Counted& o) { o.set_flags(kInvalid); }, kInvalid},
      {"destroyed", [](Counted& o) { o.set_flags(kDestroyed); }, kDestroyed},
      {"weak", [](Counted& o) { o.set_flags(kWeak); }, kWeak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Counted o;
    // A new object is already owned and floating, so the word is cleared first; otherwise those
    // two bits would show up in every comparison.
    o.set_flags(0);

    c.set(o);

    // Comparing the whole word, not one field, also catches a setter that spills into its
    // neighbours, such as a full count reaching the flags above it.
    EXPECT_EQ(o.word(), c.bits);
  }
}

TEST(ObjectReferenced, ReferenceAndUnreferenceChangeOnlyTheCount) {
  // The objects below live on the stack, so a set that is dynamic must also be floating or
  // destroyed. With kDynamic alone, the last unreference() would delete a local variable.
  const std::uint32_t flag_sets[] = {
      0,
      kOwned | kFloating,
      kDynamic | kFloating,
      kTransfer | kInvalid | kWeak,
      kDynamic | kOwned | kFloating | kTransfer | kInvalid | kDestroyed | kWeak,
  };
  for (std::uint32_t flags : flag_sets) {
    SCOPED_TRACE(flags);
    Counted o;
    o.set_flags(flags);

    o.reference();
    o.reference();
    // The sets leave the count bits clear, so OR-ing in a number gives the word expected at that
    // count: flags | 2, then flags | 1, then flags alone.
    EXPECT_EQ(o.word(), flags | 2);
    o.unreference();
    EXPECT_EQ(o.word(), flags | 1);
    // None of these deletes: each is floating, not dynamic or destroyed.
    o.unreference();
    EXPECT_EQ(o.word(), flags);
  }
}

TEST(ObjectReferenced, DeletesItselfOnlyWhenDynamicSunkAndNotDestroyed) {
  // Each case takes and drops one reference on a heap object with these flags.
  const std::uint32_t others = kOwned | kTransfer | kInvalid | kWeak;
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool deleted;
  };
  const Case cases[] = {
      {"dynamic and sunk", kDynamic, true},
      {"also owned, transferring, invalid and weak", kDynamic | others, true},
      {"still floating", kDynamic | kFloating, false},
      {"not dynamic", 0, false},
      {"not dynamic, with the other flags", others, false},
      {"already destroyed", kDynamic | kDestroyed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    alloc::Counter counter;
    Counted* o = new Counted(&ran);
    o->set_flags(c.flags);

    o->reference();
    o->unreference();

    EXPECT_EQ(ran, c.deleted);
    EXPECT_EQ(counter.live(), c.deleted ? 0 : 1);
    // After a self-deletion o dangles, so it is read only when the destructor has not run. The
    // surviving cases are deleted by hand.
    if (!ran) {
      EXPECT_EQ(o->word(), c.flags);
      delete o;
    }
  }
}

// The count starts at zero, so three references make it 3; the first two drops leave 1, and only
// the third reaches zero and deletes.
TEST(ObjectReferenced, DeletesAtTheLastOfSeveralReferences) {
  bool ran = false;
  Counted* o = new Counted(&ran);
  o->make_dynamic();
  o->sink();
  o->reference();
  o->reference();
  o->reference();

  o->unreference();
  o->unreference();
  EXPECT_FALSE(ran);
  EXPECT_EQ(o->count(), 1u);
  o->unreference();

  EXPECT_TRUE(ran);
}

// The object is dynamic and sunk, so nothing but the count already being zero keeps this call from
// deleting it. The whole word is compared because a decrement from zero would disturb more than
// the count.
TEST(ObjectReferenced, UnreferenceAtZeroChangesNothing) {
  bool ran = false;
  Counted* o = new Counted(&ran);
  o->make_dynamic();
  o->sink();
  const std::uint32_t before = o->word();

  o->unreference();

  EXPECT_FALSE(ran);
  EXPECT_EQ(o->word(), before);
  delete o;
}

TEST(ObjectReferenced, FloatingObjectSurvivesUntilSunk) {
  bool ran = false;
  alloc::Counter counter;
  Counted* o = new Counted(&ran);
  o->make_dynamic();

  o->reference();
  o->unreference();
  ASSERT_FALSE(ran);
  EXPECT_EQ(o->count(), 0u);

  // The earlier drop to zero is not made up for here: sinking deletes nothing by itself, and it
  // takes another reference and its release to end the object.
  o->sink();
  o->reference();
  o->unreference();
  EXPECT_TRUE(ran);
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectReferenced, SetDynamicAtZeroDeletesNothing) {
  bool ran = false;
  Counted* o = new Counted(&ran);
  o->sink();

  // Deletion is decided when a reference is dropped, not when a flag changes, so an object that
  // becomes dynamic while sunk and at zero stays alive.
  o->make_dynamic();
  ASSERT_FALSE(ran);
  EXPECT_TRUE(o->is_dynamic());

  o->reference();
  o->unreference();
  EXPECT_TRUE(ran);
}

TEST(ObjectReferenced, CountWrapsAtTwoToTheTwentyFourthAndEndsSelfDeletion) {
  bool ran = false;
  Counted* o = new Counted(&ran);
  o->make_dynamic();
  o->sink();

  // Takes 16,777,215 references from zero, which fills the count; the single reference() after the
  // loop is the one that wraps it.
  for (long i = 0; i < (1L << 24) - 1; ++i)
    o->reference();
  EXPECT_EQ(o->count(), kCount);
  EXPECT_TRUE(o->is_dynamic());
  o->reference();
  // The extra reference reaches past the count: dynamic was set just before and is now clear.
  // Without it no later drop to zero deletes the object, so the test has to.
  EXPECT_EQ(o->word(), kOwned);
  EXPECT_FALSE(o->is_dynamic());

  o->unreference();
  EXPECT_EQ(o->count(), 0u);
  o->reference();
  o->unreference();
  EXPECT_FALSE(ran);
  delete o;
}

// Widget's counted base is not at its start (it comes after Payload and is a
// virtual base), so deleting through that base has to find the whole object.
struct Payload {
  virtual ~Payload() {}
  char bytes[64] = {};
};

class Widget : public Payload, public Vorn::Object {
public:
  explicit Widget(bool* ran) : ran_(ran) {}
  ~Widget() override { *ran_ = true; }
  void make_dynamic() { set_dynamic(); }
  void sink() { set_sink(); }

private:
  bool* ran_;
};

// Places its library base before Payload, the reverse of Widget, so the same check runs over a
// different layout.
class Gadget : public Vorn::ObjectScoped, public Payload {
public:
  explicit Gadget(bool* ran) : ran_(ran) {}
  ~Gadget() override { *ran_ = true; }
  void make_dynamic() { set_dynamic(); }
  void sink() { set_sink(); }

private:
  // Points to a variable of the test, which outlives the object and so can be read after the
  // deletion.
  bool* ran_;
};

template <class T>
void expect_unreference_deletes_whole() {
  bool ran = false;
  alloc::Counter counter;
  T* t = new T(&ran);
  t->make_dynamic();
  t->sink();
  // From here the object is handled only through its counted base, so the deletion starts from
  // that type and not from T.
  ObjectReferenced* base = t;
  base->reference();

  base->unreference();

  EXPECT_TRUE(ran);
  EXPECT_EQ(counter.live(), 0);
}

TEST(ObjectReferenced, UnreferenceRunsTheMostDerivedDestructorAndFreesTheObject) {
  {
    SCOPED_TRACE("derived from Object, second base");
    expect_unreference_deletes_whole<Widget>();
  }
  {
    SCOPED_TRACE("derived from ObjectScoped");
    expect_unreference_deletes_whole<Gadget>();
  }
}

} // namespace
