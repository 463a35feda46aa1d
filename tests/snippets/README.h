// SPDX-License-Identifier: MIT
// What the README's fragments name without showing it (see check.pl): the
// signal, function and receiver of its first program, and the targets of
// its results section.
#include <zezurir/zezurir.h>

#include <memory>
#include <vector>

struct Display : Vorn::Object {
  void show(int value);
};
void remember(int value);
void log_pair(int a, int b);
struct Widget {};

extern Vorn::Signal<void(int)> changed;
extern Display display;
