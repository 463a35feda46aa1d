// SPDX-License-Identifier: MIT
// Tests of owners held by boost::shared_ptr, made owners by a
// Vorn::OwnerTraits written as a user writes one (built where Boost is
// installed): connecting, calling, never keeping the owner alive, expiry,
// disconnecting by owner, a null-holding owner.
#include <zezurir/zezurir.h>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <vector>

// Lets signals track owners held by boost::shared_ptr, then tests it. The two OwnerTraits
// specializations name the weak handle kept for an owner and say how to lock it and tell that it
// has expired. Both tests log into the shared calls vector, so each clears it first.
template <class T>
struct Vorn::OwnerTraits<boost::shared_ptr<T>> {
  typedef boost::weak_ptr<T> weak_type;
  static boost::shared_ptr<T> lock(const weak_type& owner) { return owner.lock(); }
  static bool expired(const weak_type& owner) { return owner.expired(); }
};
// Inherits the whole mapping, so a weak_ptr can be passed wherever its shared_ptr can.
template <class T>
struct Vorn::OwnerTraits<boost::weak_ptr<T>> : Vorn::OwnerTraits<boost::shared_ptr<T>> {};

namespace {

std::vector<int> calls;

struct Model {
  void take(int v) { calls.push_back(v); }
  void once(Vorn::Connection& self, int v) {
    calls.push_back(-v);
    self.disconnect();
  }
};

TEST(OwnerBoost, TracksABoostSharedPtr) {
  calls.clear();
  Vorn::Signal<void(int)> s;
  boost::shared_ptr<Model> model = boost::make_shared<Model>();
  boost::weak_ptr<Model> weak = model;
  Vorn::Connection member = s.connect(model, &Model::take);
  s.connect(weak, [](int v) { calls.push_back(10 + v); });
  s.connect_extended(model, &Model::once);
  Vorn::Slot<void(int)> prepared = Vorn::slot(weak, &Model::take);
  s.connect(prepared);
  EXPECT_EQ(model.use_count(), 1);
  s(1);
  // With v = 1: take logs 1, the lambda 10 + 1, once logs -1 and disconnects itself, the prepared
  // slot logs 1. Three of four connections remain.
  EXPECT_EQ(calls, (std::vector<int>{1, 11, -1, 1}));
  EXPECT_EQ(s.size(), 3u);
  // Returns the equal connection made first and adds none, so the count stays 3.
  EXPECT_EQ(s.connect_unique(model, &Model::take).data(), member.data());
  EXPECT_EQ(s.disconnect(weak), 3u) << "the member, the function object and the prepared slot's connection";
  s.connect(model, &Model::take);
  model.reset();
  EXPECT_TRUE(s.empty());
  s(2);
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_FALSE(s.connect(model, &Model::take).connected()) << "an empty owner gives no object";
}

TEST(OwnerBoost, NullHoldingOwnerKeepsItsFunctionObject) {
  calls.clear();
  Vorn::Signal<void(int)> s;
  // Unlike a default-constructed shared_ptr, this one has a use count of 1 though get() is null,
  // so expiry must follow the count, not the pointer.
  boost::shared_ptr<int> owner(static_cast<int*>(nullptr));
  Vorn::Connection c = s.connect(owner, [](int v) { calls.push_back(v); });
  s(1);
  EXPECT_TRUE(c.connected());
  owner.reset();
  s(2);
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

} // namespace
