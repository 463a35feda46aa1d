// SPDX-License-Identifier: MIT
// A program outside the project that uses the installed library.
#include <zezurir/basic_signal.h>
#include <zezurir/object.h>
#include <zezurir/slot.h>

#include <cstdio>

namespace {

class Counted : public Vorn::Object {
public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) { set_dynamic(); }
  ~Counted() override { ++*destroyed_; }

private:
  // Points outside the object, so the count can still be read after the deletion.
  int* destroyed_;
};

class Signal : public Vorn::Signal_ {
public:
  Vorn::SlotData* connect(Vorn::SlotData* s) { return out_connect(s); }
};

} // namespace

// The exit status tells which check failed: 1 version, 2 deletion, 3 connecting, 4 clearing.
int main() {
  if (Vorn::vorn_major_version != 1 || Vorn::vorn_minor_version != 0 ||
      Vorn::vorn_micro_version != 3)
    return 1;

  int destroyed = 0;
  {
    Counted* c = new Counted(&destroyed);
    Vorn::Reference r(*c);
    // Once sunk, the dynamic object is deleted when r ends with the block and drops the last
    // reference.
    r.set_sink();
  }
  if (destroyed != 1)
    return 2;

  // Declared before s and c, so it outlives both.
  Vorn::SlotData record;
  Signal s;
  Vorn::Connection c(s.connect(&record));
  if (s.empty() || !c.connected())
    return 3;
  s.clear();
  if (!s.empty())
    return 4;

  std::puts("consumer ok");
  return 0;
}
