// SPDX-License-Identifier: MIT
// Adaptor nodes: copies of a slot record's callback record, owned by the record.
#include <zezurir/adaptor.h>

#include <gtest/gtest.h>

#include <string>

#include "support/alloc.h"
#include "support/named.h"

namespace {

using Vorn::AdaptorNode;
using Vorn::AdaptorSlot_;
using Vorn::Callback_;
using Vorn::SlotData;
using Vorn::SlotIterator_;

int tags[3];
void* trampoline() {
  return &tags[0];
}
void* first_target() {
  return &tags[1];
}
void* second_target() {
  return &tags[2];
}

struct Target {
  void hit() { ++hits; }
  int hits = 0;
};

typedef void (Callback_::O::*Member)();

// A callback record for a plain function.
Callback_ plain(void* (*target)()) {
  Callback_ c{};
  c.func_ = trampoline;
  c.a1.f1 = target;
  return c;
}

// A callback record for a member function called on target.
Callback_ member(Target* target) {
  Callback_ c{};
  c.func_ = first_target;
  c.a2.o = reinterpret_cast<Callback_::O*>(target);
  c.a2.v = reinterpret_cast<Member>(&Target::hit);
  return c;
}

// Whether copy holds the record as it was; uses_member says which member of
// the union is in use.
bool same(const Callback_& copy, const Callback_& record, bool uses_member) {
  if (copy.func_ != record.func_)
    return false;
  if (uses_member)
    return copy.a2.o == record.a2.o && copy.a2.v == record.a2.v;
  return copy.a1.f1 == record.a1.f1;
}

// A slot record whose callback record has been copied at three calls, into
// nodes x, y and z in that order, and then changed again.
struct ThreeCopies {
  Target target;
  struct {
    char name;
    Callback_ record;
    bool uses_member;
  } calls[3] = {
      {'x', plain(first_target), false},
      {'y', member(&target), true},
      {'z', plain(second_target), false},
  };

  void file(SlotData& record, std::string* freed) {
    for (const auto& call : calls) {
      Named<AdaptorNode>* node = new Named<AdaptorNode>(call.name, freed);
      record.callback() = call.record;
      AdaptorSlot_::copy_callback(&record, node);
    }
    record.callback() = plain(nullptr);
  }
};

TEST(AdaptorSlot_, CopiesAreFiledNewestFirstAsTheRecordWas) {
  std::string freed;
  ThreeCopies copies;
  SlotData record;
  alloc::Counter counter;

  copies.file(record, &freed);

  EXPECT_EQ(counter.allocations(), 3); // the nodes themselves
  std::string order;
  for (SlotIterator_ i = record.list_.begin(); i != record.list_.end(); ++i) {
    Named<AdaptorNode>& node = static_cast<Named<AdaptorNode>&>(*i);
    order.push_back(node.name_);
    const auto& call = copies.calls[node.name_ - 'x'];
    EXPECT_TRUE(same(node.data_, call.record, call.uses_member)) << node.name_;
  }
  EXPECT_EQ(order, "zyx");
  EXPECT_TRUE(freed.empty());
}

TEST(AdaptorSlot_, DestroyingTheRecordFreesTheCopiesNewestFirst) {
  std::string freed;
  ThreeCopies copies;
  alloc::Counter counter;
  {
    SlotData record;
    copies.file(record, &freed);
  }

  EXPECT_EQ(freed, "zyx");
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
