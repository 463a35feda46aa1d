// SPDX-License-Identifier: MIT
// Managing connections: an editor's cursor signal with a plugin that runs
// last and a history that runs first whatever the order of connecting
// (groups), a tip shown once (a slot that ends itself), a status bar that
// listens only while it is shown (a scoped connection), a log muted for a
// while (a blocker), and a window whose slots all go at once.
#include <zezurir/zezurir.h>

#include <cstdio>

namespace {

void log_line(int line) {
  std::printf("  log: cursor at line %d\n", line);
}

class Window : public Vorn::Object {
public:
  void redraw(int line) { std::printf("  window: redraw line %d\n", line); }
  void scroll(int line) const { std::printf("  window: scroll to line %d\n", line); }
};

} // namespace

int main() {
  Vorn::Signal<void(int)> cursor_moved; // the line the cursor moved to

  cursor_moved.connect(Vorn::Group{1}, [](int line) { std::printf("  plugin: lint line %d\n", line); });
  Window window;
  cursor_moved.connect(window, &Window::redraw);
  cursor_moved.connect(&window, &Window::scroll);
  Vorn::Connection log = cursor_moved.connect(&log_line);
  cursor_moved.connect(Vorn::Group{-1}, [](int line) { std::printf("  history: remember line %d\n", line); });
  cursor_moved.connect_extended([](Vorn::Connection& self, int) {
    std::puts("  tip: Ctrl+G goes to a line (shown once)");
    self.disconnect();
  });

  std::puts("move to line 1:");
  cursor_moved(1);

  {
    Vorn::ScopedConnection status =
        cursor_moved.connect([](int line) { std::printf("  status bar: Ln %d\n", line); });
    Vorn::Blocker quiet(log);
    std::puts("move to line 2, with the status bar shown and the log muted:");
    cursor_moved(2);
  }
  std::puts("move to line 3, the status bar hidden again:");
  cursor_moved(3);

  std::printf("the window's slots ended: %zu\n", cursor_moved.disconnect(&window));
  std::puts("move to line 4:");
  cursor_moved(4);
  std::printf("%zu connections left\n", cursor_moved.size());
  return 0;
}
