// SPDX-License-Identifier: MIT
// Signals chained into signals: a button's click is forwarded to a form's
// submit signal, which both a validator and a sender hear. A prepared slot
// that emits a signal can be handed around like any other slot.
#include <zezurir/zezurir.h>

#include <cstdio>

namespace {

void validate(int form_id) {
  std::printf("  validating form %d\n", form_id);
}

void send(long form_id) {
  std::printf("  sending form %ld\n", form_id);
}

} // namespace

int main() {
  Vorn::Signal<void(int)> clicked;
  Vorn::Signal<void(long)> submit; // the argument converts from int to long

  submit.connect(&send);
  submit.connect([](long id) { validate(int(id)); });
  Vorn::Connection forward = clicked.connect(submit);

  std::puts("click:");
  clicked(7);

  // The submit signal as a slot: here a shortcut key that also submits.
  Vorn::Signal<void(long)> shortcut;
  shortcut.connect(submit.slot());
  std::puts("shortcut:");
  shortcut(8);

  forward.disconnect();
  std::puts("click after the chain is cut:");
  clicked(9);
  std::printf("clicked is %s\n", clicked.empty() ? "empty" : "connected");

  // Chains end with either signal; no connection outlives them.
  {
    Vorn::Signal<void(int)> temporary;
    temporary.connect([](int v) { std::printf("  temporary heard %d\n", v); });
    clicked.connect(temporary);
    std::puts("click with a temporary signal chained:");
    clicked(10);
  }
  std::puts("click after the temporary signal is gone:");
  clicked(11);
  return 0;
}
