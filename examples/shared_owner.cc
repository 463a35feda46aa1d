// SPDX-License-Identifier: MIT
// A slot tracked through a std::shared_ptr: a sensor's readings reach a
// panel that the program holds by std::shared_ptr and whose class knows
// nothing of zezurir. The connection keeps only a std::weak_ptr, so it never
// keeps the panel alive, and once the last owner lets the panel go its slot
// is never called again.
#include <zezurir/zezurir.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class Sensor {
public:
  void measure(double celsius) { reading(celsius); }

  Vorn::Signal<void(double)> reading;
};

// A plain class: no base, nothing to disconnect in its destructor.
class Panel {
public:
  explicit Panel(std::string name) : name_(std::move(name)) {}
  ~Panel() { std::printf("  (the %s is destroyed)\n", name_.c_str()); }
  void show(double celsius) const { std::printf("  %s shows %.1f C\n", name_.c_str(), celsius); }

private:
  std::string name_;
};

} // namespace

int main() {
  Sensor sensor;
  auto panel = std::make_shared<Panel>("front panel");
  auto log = std::make_shared<Panel>("log");

  Vorn::Connection shown = sensor.reading.connect(panel, &Panel::show);
  // A lambda tied to an owner, given here as a std::weak_ptr.
  std::weak_ptr<Panel> weak_log = log;
  sensor.reading.connect(weak_log, [](double celsius) { std::printf("  logged %.1f C\n", celsius); });
  std::printf("the panel has %ld owner(s): the connections keep none\n", panel.use_count());

  std::puts("both listen:");
  sensor.measure(21.5);

  panel.reset(); // the last owner: the panel goes, its slot with it
  log.reset();
  std::puts("after the owners let go:");
  sensor.measure(22.0);
  std::printf("the panel's connection %s\n", shown.connected() ? "stands" : "has ended");
  return 0;
}
