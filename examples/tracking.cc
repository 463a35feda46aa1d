// SPDX-License-Identifier: MIT
// A slot ends by itself when its receiver dies: a label that shows a counter
// stops hearing from it once the label is gone, with nothing to disconnect.
#include <zezurir/zezurir.h>

#include <cstdio>
#include <string>

namespace {

class Counter {
public:
  void increment() { changed(++value_); }

  Vorn::Signal<void(int)> changed;

private:
  int value_ = 0;
};

// Deriving from Vorn::Object is what makes a receiver tracked.
class Label : public Vorn::Object {
public:
  explicit Label(std::string name) : name_(std::move(name)) {}
  void show(int value) { std::printf("  %s shows %d\n", name_.c_str(), value); }

private:
  std::string name_;
};

} // namespace

int main() {
  Counter counter;
  Label status("status bar");
  Vorn::Connection popup_link;
  {
    Label popup("popup");
    counter.changed.connect(status, &Label::show);
    popup_link = counter.changed.connect(popup, &Label::show);
    std::puts("both labels listen:");
    counter.increment();
  } // the popup is destroyed here, and its connection with it

  std::printf("the popup's connection %s\n", popup_link.connected() ? "stands" : "has ended");
  std::puts("only the status bar listens:");
  counter.increment();

  // A lambda can be tied to a receiver's lifetime too.
  {
    Label log("log");
    counter.changed.connect(log, [](int value) { std::printf("  logged %d\n", value); });
    std::puts("with a logger tied to a label:");
    counter.increment();
  }
  std::puts("after the logger's label is gone:");
  counter.increment();
  return 0;
}
