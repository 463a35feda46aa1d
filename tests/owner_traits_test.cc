// SPDX-License-Identifier: MIT
// Tests of owners held by a pointer of the test's own, made an owner by a
// Vorn::OwnerTraits: every owner form takes it as it takes a std::shared_ptr,
// the connection keeps only its weak handle, each call locks it, an expired
// owner's connection is not counted and ends as an emission reaches it, and
// an owner that holds no object is refused by the member function forms.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace {

std::vector<int> calls;
int locks = 0; // strong handles made by locking

// A counted block shared by the strong and the weak handles of one object.
struct Block {
  int strong;
  int weak;
};

template <class T>
class Weak;

// A strong handle: the object lives while one does.
template <class T>
class Strong {
public:
  Strong() : p_(nullptr), b_(nullptr) {}
  explicit Strong(T* p) : p_(p), b_(new Block{1, 0}) {}
  Strong(const Strong& o) : p_(o.p_), b_(o.b_) {
    if (b_)
      ++b_->strong;
  }
  Strong& operator=(const Strong& o) {
    Strong copy(o);
    std::swap(p_, copy.p_);
    std::swap(b_, copy.b_);
    return *this;
  }
  ~Strong() { reset(); }

  void reset() {
    if (b_ && --b_->strong == 0) {
      delete p_;
      if (b_->weak == 0)
        delete b_;
    }
    p_ = nullptr;
    b_ = nullptr;
  }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  int count() const { return b_ ? b_->strong : 0; }

private:
  friend class Weak<T>;
  Strong(T* p, Block* b) : p_(p), b_(b) { ++b_->strong; }

  T* p_;
  Block* b_;
};

// A weak handle: it keeps the block, never the object.
template <class T>
class Weak {
public:
  Weak(const Strong<T>& s) : p_(s.p_), b_(s.b_) {
    if (b_)
      ++b_->weak;
  }
  Weak(const Weak& o) : p_(o.p_), b_(o.b_) {
    if (b_)
      ++b_->weak;
  }
  Weak& operator=(const Weak&) = delete;
  ~Weak() {
    if (b_ && --b_->weak == 0 && b_->strong == 0)
      delete b_;
  }

  bool expired() const { return !b_ || b_->strong == 0; }
  Strong<T> lock() const {
    if (expired())
      return Strong<T>();
    ++locks;
    return Strong<T>(p_, b_);
  }

private:
  T* p_;
  Block* b_;
};

} // namespace

template <class T>
struct Vorn::OwnerTraits<Strong<T>> {
  typedef Weak<T> weak_type;
  static Strong<T> lock(const weak_type& owner) { return owner.lock(); }
  static bool expired(const weak_type& owner) { return owner.expired(); }
};

namespace {

struct Model {
  explicit Model(int id) : id(id) {}
  void take(int v) { calls.push_back(id * 100 + v); }
  int peek(int v) const { return id * 100 + v; }
  void look(int v) const { calls.push_back(id * 100 + v); }
  void once(Vorn::Connection& self, int v) {
    calls.push_back(-v);
    self.disconnect();
  }
  int id;
};

TEST(OwnerTraits, EveryOwnerFormTakesTheTraitsPointer) {
  calls.clear();
  calls.reserve(16); // made before the count
  alloc::Counter counter;
  {
    Strong<Model> model(new Model(1));
    Strong<const Model> viewed(new Model(2));
    Vorn::Signal<void(int)> s;
    s.connect(model, &Model::take);
    s.connect(Vorn::Group{1}, viewed, &Model::peek);
    s.connect(model, [](int v) { calls.push_back(v); });
    s.connect_extended(model, &Model::once);
    s.connect_extended(model, [](Vorn::Connection&, int v) { calls.push_back(1000 + v); });
    Vorn::Slot<void(int)> prepared = Vorn::slot(viewed, &Model::look);
    prepared(5);
    EXPECT_EQ(calls, (std::vector<int>{205}));
    calls.clear();
    s.connect(prepared);
    EXPECT_EQ(model.count(), 1) << "the connections keep weak handles only";
    locks = 0;
    s(3);
    EXPECT_EQ(locks, 6) << "each call locks its owner";
    EXPECT_EQ(calls, (std::vector<int>{103, 3, -3, 1003, 203}));
    EXPECT_EQ(s.size(), 5u) << "the extended slot ended itself";
    EXPECT_EQ(model.count(), 1);

    EXPECT_EQ(s.disconnect(model, &Model::take), 1u);
    EXPECT_EQ(s.disconnect(model), 2u) << "the function objects tied to it";
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.disconnect(viewed.get()), 2u) << "by the object it holds, the prepared slot's connection too";
    EXPECT_TRUE(s.empty());
    Vorn::Connection again = s.connect_unique(model, &Model::take);
    EXPECT_EQ(s.connect_unique(model, &Model::take).data(), again.data());

    calls.clear();
    model.reset();
    viewed.reset();
    EXPECT_EQ(s.size(), 0u) << "expired owners are not counted";
    EXPECT_TRUE(again.connected()) << "until an emission reaches the connection";
    s(4);
    EXPECT_FALSE(again.connected());
    prepared(1); // finds its owner expired, and ends
    EXPECT_FALSE(prepared.connected());
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(counter.live(), 0) << "the blocks go with the last weak handle";
}

TEST(OwnerTraits, AnOwnerWithoutAnObject) {
  calls.clear();
  Vorn::Signal<void(int)> s;
  Strong<Model> none;
  Strong<int> null_holding(nullptr);
  EXPECT_FALSE(s.connect(none, &Model::take).connected());
  EXPECT_FALSE(Vorn::slot(none, &Model::take).connected());
  Vorn::Connection tied = s.connect(null_holding, [](int v) { calls.push_back(v); });
  s(1);
  EXPECT_TRUE(tied.connected()) << "alive while shared, whatever it points at";
  null_holding.reset();
  EXPECT_TRUE(s.empty());
  s(2);
  EXPECT_FALSE(tied.connected());
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

// The owner is released by the slot it calls: the call's own lock keeps the
// object alive until the call returns.
TEST(OwnerTraits, ACallHoldsItsOwner) {
  calls.clear();
  Vorn::Signal<void(int)> s;
  Strong<Model> model(new Model(3));
  s.connect(model, [&model](int v) {
    model.reset();
    calls.push_back(v);
  });
  s.connect(model, &Model::take);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_TRUE(s.empty());
}

} // namespace
