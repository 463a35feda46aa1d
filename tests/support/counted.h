// SPDX-License-Identifier: MIT
// A counted object for the tests of ObjectReferenced and Reference: it opens
// its flags, sets them from a flag word, and notes in *ran that its
// destructor ran, when given.
#ifndef ZEZURIR_TESTS_SUPPORT_COUNTED_H
#define ZEZURIR_TESTS_SUPPORT_COUNTED_H

#include <zezurir/object.h>

#include <cstdint>

#include "destroyed.h"
#include "flags.h"

class Counted : public Vorn::ObjectReferenced {
public:
  explicit Counted(bool* ran = nullptr) : ran_(ran) {}

  void make_dynamic() { set_dynamic(); }
  void sink() { set_sink(); }

  unsigned count() const { return obj_count_; }
  bool owned() const { return obj_owned_; }
  bool transfer() const { return obj_transfer_; }
  // The declared bits of the flag word, read where it lies.
  std::uint32_t word() const { return flags::word(*this); }

  void set_count(unsigned c) { obj_count_ = c; }
  void set_marks(bool owned, bool transfer) {
    obj_owned_ = owned;
    obj_transfer_ = transfer;
  }
  // Sets every flag from the matching bits of a flag word; the count is kept.
  void set_flags(std::uint32_t w) {
    obj_dynamic_ = flags::has(w, flags::kDynamic);
    obj_owned_ = flags::has(w, flags::kOwned);
    obj_floating_ = flags::has(w, flags::kFloating);
    obj_transfer_ = flags::has(w, flags::kTransfer);
    obj_invalid_ = flags::has(w, flags::kInvalid);
    obj_destroyed_ = flags::has(w, flags::kDestroyed);
    obj_weak_ = flags::has(w, flags::kWeak);
  }

private:
  DestroyedNote ran_;
};

#endif
