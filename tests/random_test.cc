// SPDX-License-Identifier: MIT
// Seeded random sequences of every public operation on typed signals, slots
// (bound and hidden ones too), connections (scoped and blocked ones too),
// tracked receivers, owners, references and scopes, each step checked against
// a plain model (tests/support/engine.h).
//
//   ZEZURIR_RANDOM_SEED=n    replays seed n alone
//   ZEZURIR_RANDOM_SEEDS=k   runs seeds 1..k (default 1000)
//   ZEZURIR_RANDOM_STEPS=s   steps per seed (default 200)
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/engine.h"

namespace {

// A positive number from the environment, or fallback when it is not set; a
// value that is not one fails the test rather than running something else.
long from_env(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    return fallback;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (*end || n <= 0) {
    ADD_FAILURE() << name << "=" << value << " is not a positive number";
    return fallback;
  }
  return n;
}

// Runs one seed; a difference is reported with the seed and the step.
struct Totals {
  long steps = 0, calls = 0, throws = 0, nested = 0, failures = 0;
};

bool run_seed(long seed, long steps, Totals& total) {
  engine::Seeded source(static_cast<unsigned long long>(seed));
  engine::Outcome o = engine::run(source, steps);
  total.steps += o.steps;
  total.calls += o.calls;
  total.throws += o.throws;
  total.nested += o.nested;
  total.failures += o.failures;
  if (!o.ok)
    ADD_FAILURE() << "seed " << seed << ", " << o.message << "\nreplay: ZEZURIR_RANDOM_SEED=" << seed
                  << " ./random_test";
  return o.ok;
}

TEST(Signal, RandomSequencesMatchTheModel) {
  long steps = from_env("ZEZURIR_RANDOM_STEPS", 200);
  long one = from_env("ZEZURIR_RANDOM_SEED", 0);
  Totals total;
  if (HasFailure())
    return;
  if (one) {
    run_seed(one, steps, total);
    return;
  }
  long seeds = from_env("ZEZURIR_RANDOM_SEEDS", 1000);
  if (HasFailure())
    return;
  for (long seed = 1; seed <= seeds; ++seed)
    if (!run_seed(seed, steps, total))
      break;
  std::printf("%ld seeds, %ld steps, %ld slot calls, %ld throws, %ld steps run by slots, %ld failed allocations\n",
              seeds, total.steps, total.calls, total.throws, total.nested, total.failures);
}

} // namespace
