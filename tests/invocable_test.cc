// SPDX-License-Identifier: MIT
// Tests of member pointers connected without a receiver: each is called as
// std::invoke calls it, on the object the signal's first argument names (by
// reference, by pointer, const or not): member functions, members of a base,
// data members read as results; in the runtime and the compile-time forms,
// which disconnect ends either way; grouped and unique; ended from inside a
// running slot; one allocation to connect, none to call.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

struct Base {
  virtual ~Base() {}
  long pad = 0;
  void grow(int by) { calls.push_back(1000 + by); }
};

struct Widget : Base {
  explicit Widget(int w) : width(w) {}
  void resize(int w) {
    calls.push_back(w);
    width = w;
  }
  int area(int h) const noexcept { return width * h; }
  int width;
};

TEST(Unbound, MemberFunctionIsCalledOnTheFirstArgument) {
  reset_calls();
  Widget w(1);
  Vorn::Signal<void(Widget&, int)> by_ref;
  Vorn::Signal<void(Widget*, int)> by_ptr;
  Vorn::Signal<int(const Widget&, int)> on_const;
  by_ref.connect(&Widget::resize);
  by_ref.connect<&Widget::resize>();
  by_ref.connect(&Base::grow); // a member of a base class
  by_ptr.connect(&Widget::resize);
  by_ptr.connect<&Widget::resize>();
  on_const.connect(&Widget::area); // const noexcept, on a const object
  on_const.connect<&Widget::area>();
  by_ref(w, 3);
  by_ptr(&w, 4);
  EXPECT_EQ(on_const(w, 5), 20);
  EXPECT_EQ(calls, (std::vector<int>{3, 3, 1003, 4, 4}));
  EXPECT_EQ(w.width, 4);
}

TEST(Unbound, DataMemberIsReadFromTheFirstArgument) {
  Widget w(7);
  Vorn::Signal<int(const Widget&)> width;
  Vorn::Signal<long(Widget*)> through_pointer;
  Vorn::Signal<int&(Widget&)> reference;
  width.connect(&Widget::width);
  through_pointer.connect<&Widget::width>();
  reference.connect(&Widget::width);
  EXPECT_EQ(width(w), 7);
  EXPECT_EQ(through_pointer(&w), 7L);
  EXPECT_EQ(reference(w), &w.width) << "a reference result names the member itself";
  Vorn::Signal<void(const Widget&)> discards;
  discards.connect(&Widget::width); // a void signal reads and discards
  discards(w);
}

TEST(Unbound, DisconnectEndsEitherFormByItsMember) {
  reset_calls();
  Widget w(1);
  Receiver r(9);
  Vorn::Signal<void(Widget&, int)> s;
  s.connect(&Widget::resize);
  s.connect<&Widget::resize>();
  s.connect(Vorn::Group{-1}, &Widget::resize);
  s.connect<&Widget::resize>(Vorn::Group{1});
  s.connect(&Base::grow);
  s.connect([](Widget&, int) { calls.push_back(-1); });
  Vorn::Signal<void(Widget&, int)> other;
  other.connect(&Widget::resize);
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(s.disconnect<&Base::grow>(), 1u);
  EXPECT_EQ(s.disconnect(&Widget::resize), 4u) << "runtime and compile-time, in every group";
  EXPECT_EQ(s.disconnect(&Widget::resize), 0u);
  EXPECT_EQ(other.size(), 1u) << "another signal keeps its own";
  s(w, 2);
  EXPECT_EQ(calls, (std::vector<int>{-1}));

  // A member of the same type and bytes on another class is another target.
  struct Twin {
    void resize(int) {}
  };
  Vorn::Signal<void(Twin&, int)> twin;
  twin.connect(&Twin::resize);
  EXPECT_EQ(twin.disconnect(&Twin::resize), 1u);
}

TEST(Unbound, ConnectUniqueFindsEitherForm) {
  Vorn::Signal<int(const Widget&)> s;
  Vorn::Connection a = s.connect<&Widget::width>();
  Vorn::Connection b = s.connect_unique(&Widget::width);
  Vorn::Connection c = s.connect_unique<&Widget::width>();
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(c.data(), a.data());
  EXPECT_EQ(s.size(), 1u);
  a.disconnect();
  Vorn::Connection d = s.connect_unique(&Widget::width);
  EXPECT_TRUE(d.connected()) << "an ended connection is no longer there to find";
  EXPECT_EQ(s.size(), 1u);
}

// A running slot ends the member connections, its own among them: what it
// has not reached is not called, and it finishes its own call.
TEST(Unbound, EndedFromInsideARunningSlot) {
  reset_calls();
  NothingLeft check;
  {
    Widget w(0);
    Vorn::Signal<void(Widget&, int)> s;
    std::size_t ended = 0;
    s.connect(&Widget::resize);
    s.connect([&](Widget&, int v) {
      if (v == 1)
        ended = s.disconnect(&Widget::resize);
      calls.push_back(-v);
    });
    s.connect<&Widget::resize>();
    s(w, 1);
    s(w, 2);
    EXPECT_EQ(ended, 2u);
    EXPECT_EQ(calls, (std::vector<int>{1, -1, -2}));
  }
}

TEST(UnboundCost, OneAllocationToConnectNoneToCall) {
  Widget w(0);
  Vorn::Signal<int(const Widget&, int)> s;
  s.connect([](const Widget&, int) { return 0; }); // makes the body
  alloc::Counter counter;
  s.connect(&Widget::area);
  EXPECT_EQ(counter.allocations(), 1);
  s.connect<&Widget::area>();
  EXPECT_EQ(counter.allocations(), 2);
  alloc::Counter calling;
  EXPECT_EQ(s(w, 3), 0);
  EXPECT_EQ(calling.allocations(), 0);
}

} // namespace
