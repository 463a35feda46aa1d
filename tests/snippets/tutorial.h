// SPDX-License-Identifier: MIT
// What the tutorial's fragments name without showing it (see check.pl): the
// functions and classes its sections connect, each printing what it is
// called with, so that the page can show what an emission prints. The
// signals and receivers themselves are in tutorial.locals.h: every fragment
// starts with fresh ones.
#include <zezurir/zezurir.h>

#include <cassert>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

inline void print(int value) { std::printf("%d\n", value); }
inline void log_value(int value) { std::printf("log %d\n", value); }

class Label : public Vorn::Object {
public:
  void show(int value) { std::printf("show %d\n", value); }
};
class View {
public:
  void refresh(int value) { std::printf("refresh %d\n", value); }
};
