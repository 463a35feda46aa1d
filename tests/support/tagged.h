// SPDX-License-Identifier: MIT
// Recording fixtures for the tests of connection management. `calls` holds
// what a test's slots did, in order; Tagged is a function object that adds its
// tag to it, counts its live copies and compares equal by tag; Receiver is a
// tracked receiver whose member functions add its id; NothingLeft checks that
// a test leaves no Tagged and no allocation behind. reset_calls() makes room
// first, so that recording allocates nothing while a test counts allocations.
#ifndef ZEZURIR_TESTS_SUPPORT_TAGGED_H
#define ZEZURIR_TESTS_SUPPORT_TAGGED_H

#include <zezurir/object.h>

#include <gtest/gtest.h>

#include <vector>

#include "alloc.h"

inline std::vector<int> calls;

inline void reset_calls() {
  calls.clear();
  calls.reserve(64);
}

// A function object that adds its tag to calls. The tag is read from the
// object's own storage, so a call on a destroyed function object is a
// sanitizer report.
class Tagged {
public:
  explicit Tagged(int tag) : tag_(tag) { ++alive; }
  Tagged(const Tagged& t) : tag_(t.tag_) { ++alive; }
  ~Tagged() { --alive; }
  Tagged& operator=(const Tagged&) = delete;

  void operator()(int = 0) const { calls.push_back(tag_); }
  bool operator==(const Tagged& t) const { return tag_ == t.tag_; }

  static inline int alive = 0; // copies constructed and not yet destroyed

private:
  int tag_;
};

// A receiver whose death ends its slots; each member adds a number made from
// its id.
class Receiver : public Vorn::Object {
public:
  explicit Receiver(int id) : id_(id) {}

  void take(int) { calls.push_back(id_); }
  void look(int) const { calls.push_back(-id_); }

private:
  int id_;
};

// Counts the Tagged copies and the allocations made since it was made that
// are still there; when it goes, both must be 0. Declared before what a test
// makes, it goes after all of it.
class NothingLeft {
public:
  NothingLeft() : tagged_(Tagged::alive) {}
  NothingLeft(const NothingLeft&) = delete;
  NothingLeft& operator=(const NothingLeft&) = delete;
  ~NothingLeft() {
    EXPECT_EQ(tagged(), 0) << "function objects left alive";
    EXPECT_EQ(live(), 0) << "allocations left";
  }

  int tagged() const { return Tagged::alive - tagged_; }
  long live() const { return allocations_.live(); }

private:
  int tagged_;
  alloc::Counter allocations_;
};

#endif
