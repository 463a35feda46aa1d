// SPDX-License-Identifier: MIT
// The benchmark cases, written once for every library. Each benchmark binary
// describes its library in a class Lib and includes this file, which then
// registers every case the library can express; its main() returns
// bench_main<Lib>(argc, argv). Lib has:
//
//   typedef ... Signal;       // a void(int) signal, default-constructible
//   typedef ... Receiver;     // owns one tracked receiver (a Work)
//   typedef ... Connection;   // what connect() gives back
//   template <void (*F)(int)> static Connection connect(Signal&);
//                             // a slot calling F, as the library connects a
//                             // function (a function pointer where it can)
//   static void connect(Signal&, Receiver&);  // a member slot on the receiver
//   static void emit(Signal&, int);
//   static void disconnect(Signal&, Connection&);
//   static void clear(Signal&);
//   static Receiver receiver();
//   static constexpr bool owns_functors;      // connect_functor copies the function
//                                             // object into the connection
//   static constexpr std::size_t handle;      // sizeof the connection handle, 0 for none
//
// and, where the library has the form, any of these (a case whose member is
// missing is not registered, and its cell in the table is "–"):
//
//   static void connect_member(Signal&, Work&);  // member slot, receiver not tracked
//   template <class F> static void connect_functor(Signal&, F&);
//                             // a slot calling f: copied if owns_functors, else
//                             // the caller keeps f alive
//   static void connect_weak(Signal&, const std::shared_ptr<Work>&);
//                             // member slot tracked through a std::weak_ptr
//   template <void (*F)(int)> static void connect_static(Signal&);
//                             // the target fixed at compile time (connect<&f>())
//   template <void (Work::*M)(int)> static void connect_static(Signal&, Work&);
//   static constexpr long most;  // most connections one signal can take in
//                                // reasonable time (cases above it are skipped)
//   static void disconnect_target(Signal&);
//                             // disconnects by target the slots calling
//                             // add_other (none are connected: the library
//                             // looks at every slot and ends nothing)
//
// Besides the Google Benchmark options, a binary takes --count=<case>, the
// name of an emission case (emit, tracked, member, lambda, weak,
// static_function, static_member, and the mixed-heap emit_mixed and
// member_mixed) or connect: it then runs that case's loop once inside
// counted_region(), the function that bench/run --instructions has callgrind
// count, and prints the number of units (slots called, or connect plus
// disconnect pairs) the loop ran. --count=cold:<case> runs one emission over
// 1,024 slots after evicting the caches (a 64 MiB walk), for callgrind's
// cache simulator: the cache lines an emission misses when nothing of it is
// cached.
//
// "mixed" cases put 1 to 3 unrelated allocations before each connect, as a
// program's heap does when it connects while doing other work, so that the
// connections do not lie one after another in memory.
#ifndef ZEZURIR_BENCH_CASES_H
#define ZEZURIR_BENCH_CASES_H

#include "alloc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// What every slot adds into.
inline volatile long bench_sink = 0;

inline void add_to_sink(int v) {
  bench_sink = bench_sink + v;
}

// A second function: the slot that the connect case connects and disconnects
// calls it, so that it differs in target from the slots beside it (a library
// that disconnects by target then ends that one slot).
inline void add_other(int v) {
  bench_sink = bench_sink - v;
}

// A receiver's work, the same in every library.
struct Work {
  void on(int v) { bench_sink = bench_sink + v; }
};

// The lambda of the lambda slots: it captures one pointer.
inline auto make_lambda(Work* w) {
  return [w](int v) { w->on(v); };
}
typedef decltype(make_lambda(nullptr)) Lambda;

// Runs body(arg) where callgrind counts; never inlined, so that its name is
// what --toggle-collect matches (with a trailing *: GCC may also make
// clones of it, such as counted_region.constprop.0, for a constant body).
extern "C" __attribute__((noinline)) void counted_region(void (*body)(void*), void* arg) {
  body(arg);
  benchmark::ClobberMemory();
}

// Which of the optional forms a Lib has.
template <class L, class = void>
struct HasMember_ : std::false_type {};
template <class L>
struct HasMember_<L, std::void_t<decltype(L::connect_member(std::declval<typename L::Signal&>(),
                                                            std::declval<Work&>()))>> : std::true_type {};
template <class L, class = void>
struct HasFunctor_ : std::false_type {};
template <class L>
struct HasFunctor_<L, std::void_t<decltype(L::connect_functor(std::declval<typename L::Signal&>(),
                                                              std::declval<Lambda&>()))>> : std::true_type {};
template <class L, class = void>
struct HasWeak_ : std::false_type {};
template <class L>
struct HasWeak_<L, std::void_t<decltype(L::connect_weak(std::declval<typename L::Signal&>(),
                                                        std::declval<const std::shared_ptr<Work>&>()))>>
    : std::true_type {};
template <class L, class = void>
struct HasStaticFunction_ : std::false_type {};
template <class L>
struct HasStaticFunction_<
    L, std::void_t<decltype(L::template connect_static<&add_to_sink>(std::declval<typename L::Signal&>()))>>
    : std::true_type {};
template <class L, class = void>
struct HasStaticMember_ : std::false_type {};
template <class L>
struct HasStaticMember_<L, std::void_t<decltype(L::template connect_static<&Work::on>(
                               std::declval<typename L::Signal&>(), std::declval<Work&>()))>>
    : std::true_type {};
template <class L, class = void>
struct HasDisconnectTarget_ : std::false_type {};
template <class L>
struct HasDisconnectTarget_<L, std::void_t<decltype(L::disconnect_target(std::declval<typename L::Signal&>()))>>
    : std::true_type {};
template <class L, class = void>
struct Most_ {
  static constexpr long value = 1L << 40;
};
template <class L>
struct Most_<L, std::void_t<decltype(L::most)>> {
  static constexpr long value = L::most;
};

template <class Lib>
class Cases {
  typedef typename Lib::Signal Signal;
  typedef typename Lib::Receiver Receiver;

  // What the slots of an emission case call on; it outlives the signal.
  struct Keep {
    std::vector<Receiver> receivers;
    std::vector<Work> works;
    std::vector<std::shared_ptr<Work>> owners;
    std::vector<Lambda> lambdas;
    std::vector<std::unique_ptr<char[]>> litter; // the mixed cases' other allocations
    bool mixed = false;
    unsigned seed = 12345;

    // Before the i-th connect of a mixed case: 1 to 3 allocations of 16 to
    // 256 bytes, kept until the case ends.
    void before_connect() {
      if (!mixed)
        return;
      seed = seed * 1103515245u + 12345u;
      for (unsigned k = 0, count = 1 + (seed >> 16) % 3; k < count; ++k) {
        seed = seed * 1103515245u + 12345u;
        litter.emplace_back(new char[16 + (seed >> 16) % 241]);
      }
    }
  };
  typedef void (*Fill)(Signal&, Keep&, long);

  // An emission case: its name, how it connects n slots, whether the library
  // has that form, and the slot counts it runs with.
  struct Emission {
    const char* name;
    Fill fill;
    bool present;
    std::vector<long> sizes;
  };

public:
  static void add() {
    for (const Emission& e : emissions()) {
      if (!e.present)
        continue;
      for (long n : e.sizes)
        if (n <= Most_<Lib>::value)
          benchmark::RegisterBenchmark(e.name, [fill = e.fill](benchmark::State& state) {
          Keep keep;
          Signal s;
          fill(s, keep, state.range(0));
          for (auto _ : state)
            Lib::emit(s, 1);
        })->Arg(n);
    }
    benchmark::RegisterBenchmark("connect_disconnect", connect_disconnect)->Arg(100);
    if constexpr (HasDisconnectTarget_<Lib>::value)
      for (long n : {1000L, 100000L})
        if (n <= Most_<Lib>::value)
          benchmark::RegisterBenchmark("disconnect_target", disconnect_target)->Arg(n);
    benchmark::RegisterBenchmark("construct", construct)->Arg(0)->Arg(10);
    // Fixed iteration counts: filling is not timed, and a library whose
    // clear is nearly free would otherwise fill millions of times.
    benchmark::RegisterBenchmark("clear", clear)->Arg(1000)->Iterations(300);
    if (Most_<Lib>::value >= 1000000)
      benchmark::RegisterBenchmark("clear", clear)->Arg(1000000)->Iterations(3);
    benchmark::RegisterBenchmark("memory", memory)->Iterations(1);
  }

  // --count=<case>: one run of the case's loop inside counted_region().
  static int count(const char* what) {
    const long slots = 1024, rounds = 20, pairs = 2000;
    Keep keep;
    Signal s;
    long units = 0;
    if (!std::strcmp(what, "connect")) {
      for (int i = 0; i < 100; ++i)
        Lib::template connect<&add_to_sink>(s);
      counted_region([](void* p) {
        Signal& signal = *static_cast<Signal*>(p);
        for (long i = 0; i < pairs; ++i) {
          typename Lib::Connection c = Lib::template connect<&add_other>(signal);
          Lib::disconnect(signal, c);
        }
      }, &s);
      units = pairs;
    } else {
      const bool cold = !std::strncmp(what, "cold:", 5);
      if (cold)
        what += 5;
      const std::vector<Emission> all = emissions();
      const Emission* found = nullptr;
      for (const Emission& e : all)
        if (e.present && !std::strcmp(what, e.name))
          found = &e;
      if (!found) {
        std::fprintf(stderr, "unknown case, or not one this library has: %s\n", what);
        return 2;
      }
      found->fill(s, keep, slots);
      Lib::emit(s, 1); // warm: what a first emission sets up is not counted
      if (cold) {
        evict_caches();
        counted_region([](void* p) { Lib::emit(*static_cast<Signal*>(p), 1); }, &s);
        units = slots;
      } else {
        counted_region([](void* p) {
          for (long i = 0; i < rounds; ++i)
            Lib::emit(*static_cast<Signal*>(p), 1);
        }, &s);
        units = slots * rounds;
      }
    }
    std::printf("units %ld\n", units);
    return 0;
  }

private:
  static std::vector<Emission> emissions() {
    const std::vector<long> all{1, 8, 64, 1024}, ends{1, 1024}, large{1, 8, 64, 1024, 16384, 100000},
        mixed{1024, 16384, 100000};
    return {
        {"emit", fill_functions, true, large},
        {"emit_mixed", [](Signal& s, Keep& keep, long n) { keep.mixed = true; fill_functions(s, keep, n); }, true,
         mixed},
        {"tracked", fill_tracked, true, all},
        {"member", fill_members, HasMember_<Lib>::value, large},
        {"member_mixed", [](Signal& s, Keep& keep, long n) { keep.mixed = true; fill_members(s, keep, n); },
         HasMember_<Lib>::value, mixed},
        {"lambda", fill_lambdas, HasFunctor_<Lib>::value, ends},
        {"weak", fill_weak, HasWeak_<Lib>::value, ends},
        {"static_function", fill_static_functions, HasStaticFunction_<Lib>::value, ends},
        {"static_member", fill_static_members, HasStaticMember_<Lib>::value, ends},
    };
  }

  // 1. Free-function slots.
  static void fill_functions(Signal& s, Keep& keep, long n) {
    for (long i = 0; i < n; ++i) {
      keep.before_connect();
      Lib::template connect<&add_to_sink>(s);
    }
  }

  // 2. Member-function slots on tracked receivers.
  static void fill_tracked(Signal& s, Keep& keep, long n) {
    keep.receivers.reserve(n);
    for (long i = 0; i < n; ++i) {
      keep.receivers.push_back(Lib::receiver());
      Lib::connect(s, keep.receivers.back());
    }
  }

  // 3. Member-function slots on receivers that nothing tracks.
  static void fill_members(Signal& s, Keep& keep, long n) {
    if constexpr (HasMember_<Lib>::value) {
      keep.works.resize(n);
      for (Work& w : keep.works) {
        keep.before_connect();
        Lib::connect_member(s, w);
      }
    }
  }

  // 4. Lambdas capturing a pointer.
  static void fill_lambdas(Signal& s, Keep& keep, long n) {
    if constexpr (HasFunctor_<Lib>::value) {
      keep.works.resize(1);
      keep.lambdas.reserve(n);
      for (long i = 0; i < n; ++i) {
        keep.lambdas.push_back(make_lambda(&keep.works[0]));
        Lib::connect_functor(s, keep.lambdas.back());
      }
    }
  }

  // 5. Member-function slots tracked through a std::weak_ptr to their owner.
  static void fill_weak(Signal& s, Keep& keep, long n) {
    if constexpr (HasWeak_<Lib>::value) {
      keep.owners.reserve(n);
      for (long i = 0; i < n; ++i) {
        keep.owners.push_back(std::make_shared<Work>());
        Lib::connect_weak(s, keep.owners.back());
      }
    }
  }

  // 6. A free function known at compile time.
  static void fill_static_functions(Signal& s, Keep&, long n) {
    if constexpr (HasStaticFunction_<Lib>::value)
      for (long i = 0; i < n; ++i)
        Lib::template connect_static<&add_to_sink>(s);
  }

  // 7. A member function known at compile time, receivers not tracked.
  static void fill_static_members(Signal& s, Keep& keep, long n) {
    if constexpr (HasStaticMember_<Lib>::value) {
      keep.works.resize(n);
      for (Work& w : keep.works)
        Lib::template connect_static<&Work::on>(s, w);
    }
  }

  // Connect then disconnect one slot next to a hundred others.
  static void connect_disconnect(benchmark::State& state) {
    Signal s;
    for (long i = 0; i < state.range(0); ++i)
      Lib::template connect<&add_to_sink>(s);
    for (auto _ : state) {
      typename Lib::Connection c = Lib::template connect<&add_other>(s);
      Lib::disconnect(s, c);
    }
  }

  // Disconnect by a target that no slot calls, beside n function slots in a
  // mixed heap: every slot is looked at (a record, or what a library keeps
  // of it elsewhere) and none ends, so the signal stays as it is from one
  // iteration to the next. bench/run shows the cost per slot.
  static void disconnect_target(benchmark::State& state) {
    if constexpr (HasDisconnectTarget_<Lib>::value) {
      Keep keep;
      Signal s;
      keep.mixed = true;
      fill_functions(s, keep, state.range(0));
      for (auto _ : state)
        Lib::disconnect_target(s);
    }
  }

  // Writes to every line of a buffer larger than the last-level cache, so
  // that nothing a signal touched before is cached.
  static void evict_caches() {
    const std::size_t size = std::size_t(64) << 20;
    std::unique_ptr<char[]> buffer(new char[size]);
    for (std::size_t i = 0; i < size; i += 64)
      buffer[i] = char(i);
    benchmark::DoNotOptimize(buffer.get());
  }

  // Construct and destroy a signal, never connected or with connections.
  static void construct(benchmark::State& state) {
    for (auto _ : state) {
      Signal s;
      benchmark::DoNotOptimize(&s);
      for (long i = 0; i < state.range(0); ++i)
        Lib::template connect<&add_to_sink>(s);
    }
  }

  // Clearing a signal of many connections; filling it is not timed.
  static void clear(benchmark::State& state) {
    Signal s;
    for (auto _ : state) {
      state.PauseTiming();
      for (long i = 0; i < state.range(0); ++i)
        Lib::template connect<&add_to_sink>(s);
      state.ResumeTiming();
      Lib::clear(s);
    }
  }

  // Memory per connection and of an empty signal, as counters.
  static void memory(benchmark::State& state) {
    const long n = 64;
    for (auto _ : state) {
      AllocCount before = alloc_now();
      auto* empty = new Signal;
      AllocCount made = alloc_now();
      state.counters["signal_sizeof"] = sizeof(Signal);
      state.counters["signal_bytes"] = double(made.live - before.live - malloc_usable_size(empty));
      state.counters["signal_allocs"] = double(made.allocations - before.allocations) - 1;
      delete empty;
      state.counters["handle_sizeof"] = Lib::handle;

      per_connection(state, "function", [](Signal& s) { Lib::template connect<&add_to_sink>(s); }, n);
      if constexpr (Lib::owns_functors) {
        std::uint64_t a = 1, b = 2;
        per_connection(state, "lambda", [a, b](Signal& s) {
          auto f = [a, b](int v) { bench_sink = bench_sink + v + long(a + b); };
          Lib::connect_functor(s, f);
        }, n);
      }
    }
  }

  // Connections after the first (which may make the signal's body).
  template <class Connect>
  static void per_connection(benchmark::State& state, const char* name, Connect connect, long n) {
    Signal s;
    connect(s);
    AllocCount before = alloc_now();
    for (long i = 0; i < n; ++i)
      connect(s);
    AllocCount after = alloc_now();
    std::string key(name);
    state.counters[key + "_bytes"] = double(after.live - before.live) / n;
    state.counters[key + "_allocs"] = double(after.allocations - before.allocations) / n;
  }
};

// The main() of every benchmark binary.
template <class Lib>
int bench_main(int argc, char** argv) {
  if (argc == 2 && !std::strncmp(argv[1], "--count=", 8))
    return Cases<Lib>::count(argv[1] + 8);
  Cases<Lib>::add();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif
