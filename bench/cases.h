// The benchmark cases, written once for every library. Each benchmark binary
// describes its library in a class Lib and includes this file, which then
// registers every case; its main() returns bench_main<Lib>(argc, argv). Lib
// has:
//
//   typedef ... Signal;       // a void(int) signal, default-constructible
//   typedef ... Receiver;     // owns one tracked receiver
//   typedef ... Connection;   // what connect() gives back
//   static Connection connect(Signal&, void (*)(int));
//   static void connect(Signal&, Receiver&);   // a member slot on the receiver
//   template <class F> static void connect_functor(Signal&, F);
//   static void emit(Signal&, int);
//   static void disconnect(Signal&, Connection&);
//   static void clear(Signal&);
//   static Receiver receiver();
//   static constexpr bool functors;          // connect_functor exists
//   static constexpr std::size_t handle;     // sizeof the connection handle, 0 for none
//
// Besides the Google Benchmark options, a binary takes --count=<case> (one
// of emit, tracked, connect): it then runs that case's loop once inside
// counted_region(), the function that bench/run --instructions has callgrind
// count, and prints the number of units (slots called, or connect plus
// disconnect pairs) the loop ran.
#ifndef ZEZURIR_BENCH_CASES_H
#define ZEZURIR_BENCH_CASES_H

#include "alloc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <memory>
#include <vector>

// What every slot adds into.
inline volatile long bench_sink = 0;

inline void add_to_sink(int v) {
  bench_sink = bench_sink + v;
}

// A receiver's work, the same in every library.
struct Work {
  void on(int v) { bench_sink = bench_sink + v; }
};

// Runs body(arg) where callgrind counts; never inlined, so that its name is
// what --toggle-collect matches.
extern "C" __attribute__((noinline)) void counted_region(void (*body)(void*), void* arg) {
  body(arg);
  benchmark::ClobberMemory();
}

template <class Lib>
class Cases {
  typedef typename Lib::Signal Signal;
  typedef typename Lib::Receiver Receiver;

public:
  static void add() {
    for (long n : {1, 8, 64, 1024}) {
      benchmark::RegisterBenchmark("emit", emit)->Arg(n);
      benchmark::RegisterBenchmark("tracked", tracked)->Arg(n);
    }
    benchmark::RegisterBenchmark("connect_disconnect", connect_disconnect)->Arg(100);
    benchmark::RegisterBenchmark("construct", construct)->Arg(0)->Arg(10);
    benchmark::RegisterBenchmark("clear", clear)->Arg(1000);
    benchmark::RegisterBenchmark("clear", clear)->Arg(1000000)->Iterations(3);
    benchmark::RegisterBenchmark("memory", memory)->Iterations(1);
  }

  // --count=<case>: one run of the case's loop inside counted_region().
  static int count(const char* what) {
    const long slots = 1024, rounds = 20, pairs = 2000;
    Signal s;
    std::vector<Receiver> receivers;
    long units = 0;
    if (!std::strcmp(what, "emit") || !std::strcmp(what, "tracked")) {
      if (what[0] == 'e')
        for (long i = 0; i < slots; ++i)
          Lib::connect(s, &add_to_sink);
      else
        connect_receivers(s, receivers, slots);
      Lib::emit(s, 1); // warm
      counted_region([](void* p) {
        for (long i = 0; i < rounds; ++i)
          Lib::emit(*static_cast<Signal*>(p), 1);
      }, &s);
      units = slots * rounds;
    } else if (!std::strcmp(what, "connect")) {
      for (int i = 0; i < 100; ++i)
        Lib::connect(s, &add_to_sink);
      counted_region([](void* p) {
        Signal& signal = *static_cast<Signal*>(p);
        for (long i = 0; i < pairs; ++i) {
          typename Lib::Connection c = Lib::connect(signal, &add_to_sink);
          Lib::disconnect(signal, c);
        }
      }, &s);
      units = pairs;
    } else {
      std::fprintf(stderr, "unknown case: %s\n", what);
      return 2;
    }
    std::printf("units %ld\n", units);
    return 0;
  }

private:
  static void connect_receivers(Signal& s, std::vector<Receiver>& receivers, long n) {
    receivers.reserve(n);
    for (long i = 0; i < n; ++i) {
      receivers.push_back(Lib::receiver());
      Lib::connect(s, receivers.back());
    }
  }

  // 1. Emission with free-function slots.
  static void emit(benchmark::State& state) {
    Signal s;
    for (long i = 0; i < state.range(0); ++i)
      Lib::connect(s, &add_to_sink);
    for (auto _ : state)
      Lib::emit(s, 1);
  }

  // 2. Emission with member-function slots on tracked receivers.
  static void tracked(benchmark::State& state) {
    Signal s;
    std::vector<Receiver> receivers;
    connect_receivers(s, receivers, state.range(0));
    for (auto _ : state)
      Lib::emit(s, 1);
  }

  // 3. Connect then disconnect one slot next to a hundred others.
  static void connect_disconnect(benchmark::State& state) {
    Signal s;
    for (long i = 0; i < state.range(0); ++i)
      Lib::connect(s, &add_to_sink);
    for (auto _ : state) {
      typename Lib::Connection c = Lib::connect(s, &add_to_sink);
      Lib::disconnect(s, c);
    }
  }

  // 4. Construct and destroy a signal, never connected or with connections.
  static void construct(benchmark::State& state) {
    for (auto _ : state) {
      Signal s;
      benchmark::DoNotOptimize(&s);
      for (long i = 0; i < state.range(0); ++i)
        Lib::connect(s, &add_to_sink);
    }
  }

  // 6. Clearing a signal of many connections; filling it is not timed.
  static void clear(benchmark::State& state) {
    Signal s;
    for (auto _ : state) {
      state.PauseTiming();
      for (long i = 0; i < state.range(0); ++i)
        Lib::connect(s, &add_to_sink);
      state.ResumeTiming();
      Lib::clear(s);
    }
  }

  // 5. Memory per connection and of an empty signal, as counters.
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

      per_connection(state, "function", [](Signal& s) { Lib::connect(s, &add_to_sink); }, n);
      if constexpr (Lib::functors) {
        std::uint64_t a = 1, b = 2;
        per_connection(state, "lambda", [a, b](Signal& s) {
          Lib::connect_functor(s, [a, b](int v) { bench_sink = bench_sink + v + long(a + b); });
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
