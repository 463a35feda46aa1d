// SPDX-License-Identifier: MIT
// A slot record for the tests: it can be made dynamic, shows its count and
// weak flag, and notes the start of its destruction in *destroyed, when given.
#ifndef ZEZURIR_TESTS_SUPPORT_RECORD_H
#define ZEZURIR_TESTS_SUPPORT_RECORD_H

#include <zezurir/slot.h>

#include "destroyed.h"

class Record : public Vorn::SlotData {
public:
  explicit Record(bool* destroyed = nullptr) : destroyed_(destroyed) {}

  void make_dynamic() { set_dynamic(); }
  unsigned count() const { return obj_count_; }
  bool weak() const { return obj_weak_; }

private:
  DestroyedNote destroyed_;
};

#endif
