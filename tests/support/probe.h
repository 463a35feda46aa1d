// SPDX-License-Identifier: MIT
// A scoped object for the tests of scopes and invalidation: an Object that
// opens its flags to the tests and notes in *destroyed that its destructor
// ran, when given.
#ifndef ZEZURIR_TESTS_SUPPORT_PROBE_H
#define ZEZURIR_TESTS_SUPPORT_PROBE_H

#include <zezurir/object.h>

#include "destroyed.h"

class Probe : public Vorn::Object {
public:
  explicit Probe(bool* destroyed = nullptr) : destroyed_(destroyed) {}

  using Vorn::ObjectReferenced::set_dynamic;
  using Vorn::ObjectReferenced::set_sink;
  using Vorn::ObjectScoped::set_weak;
  void set_transfer() { obj_transfer_ = 1; }

  int count() const { return obj_count_; }
  bool owned() const { return obj_owned_; }
  bool transfer() const { return obj_transfer_; }
  bool invalidating() const { return obj_invalid_; }
  bool weak() const { return obj_weak_; }

private:
  DestroyedNote destroyed_;
};

#endif
