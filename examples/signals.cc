// What the core does: counted objects that delete themselves, and one signal
// calling a function slot and a second signal. The small Signal0 below is a
// typed signal of the simplest kind, built on the core's public and protected
// operations alone.
#include <zezurir/basic_signal.h>
#include <zezurir/object.h>
#include <zezurir/slot.h>

#include <cstdio>

namespace {

// A heap slot record that deletes itself once nothing holds it.
class DynamicSlot : public Vorn::SlotData {
public:
  DynamicSlot() { set_dynamic(); }
};

// A signal without arguments whose slots are plain functions or other signals.
class Signal0 : public Vorn::Signal_ {
public:
  explicit Signal0(const char* name) : name_(name) {}

  Vorn::Connection connect(void (*function)()) {
    Vorn::SlotData* s = new DynamicSlot;
    Vorn::Callback0<void>::set(s->callback(), &call_function);
    s->callback().a1.f1 = reinterpret_cast<void* (*)()>(function);
    return Vorn::Connection(out_connect(s));
  }

  // Emitting this signal emits target too.
  Vorn::Connection connect(Signal0& target) {
    Vorn::SlotData* s = target.in_connect();
    Vorn::Callback0<void>::set(s->callback(), &call_signal);
    s->callback().a2.o = reinterpret_cast<Vorn::Callback_::O*>(&target);
    return Vorn::Connection(out_connect(s));
  }

  // Runs the slots, newest connection first. (A full typed layer also guards
  // against slots that disconnect others while the emission runs.)
  void emit() {
    std::printf("emit %s\n", name_);
    if (empty())
      return;
    Vorn::ScopeIterator_ i = impl->outgoing_.begin();
    while (i != impl->outgoing_.end()) {
      Vorn::SlotData* s = static_cast<Vorn::SlotDependent&>(*i).parent();
      ++i;
      Vorn::Callback0<void>::run(s->callback());
    }
  }

private:
  static void call_function(Vorn::Callback_& c) { reinterpret_cast<void (*)()>(c.a1.f1)(); }
  static void call_signal(Vorn::Callback_& c) { reinterpret_cast<Signal0*>(c.a2.o)->emit(); }

  const char* name_;
};

void hello() {
  std::puts("  hello from a function slot");
}

void relayed() {
  std::puts("  hello through the relayed signal");
}

class Widget : public Vorn::Object {
public:
  ~Widget() override { std::puts("widget deleted itself"); }
  void make_dynamic() { set_dynamic(); }
};

} // namespace

int main() {
  std::printf("zezurir %d.%d.%d\n", Vorn::vorn_major_version, Vorn::vorn_minor_version,
              Vorn::vorn_micro_version);

  // A dynamic object lives as long as references are held on it.
  {
    Widget* w = new Widget;
    w->make_dynamic();
    Vorn::Reference first(*w);
    first.set_sink(); // the creator's floating claim is handed to the reference
    Vorn::Reference second(first);
    std::puts("two references held");
  }

  Signal0 clicked("clicked"), relay("relay");
  Vorn::Connection to_hello = clicked.connect(&hello);
  Vorn::Connection to_relay = clicked.connect(relay);
  relay.connect(&relayed);

  clicked.emit();

  to_relay.disconnect();
  std::printf("relay connection %s\n", to_relay.connected() ? "stands" : "is gone");
  clicked.emit();

  clicked.clear();
  std::printf("hello connection %s, clicked is %s\n", to_hello.connected() ? "stands" : "is gone",
              clicked.empty() ? "empty" : "connected");
  return 0;
}
