// SPDX-License-Identifier: MIT
// The operation engine of the random test and the fuzzer: it reads a stream of
// choices and turns it into calls on a pool of typed signals, slots,
// connections (scoped and blocked ones too, blockers of whole signals and
// their copies), groups and the two ends beside them, tracked receivers (and
// Vorn::disconnect on them), owners held by
// std::shared_ptr, references and scopes, beside a plain model of who is
// connected to whom. After every step it checks the library against the
// model; the first difference ends the sequence with a message.
#ifndef ZEZURIR_TESTS_SUPPORT_ENGINE_H
#define ZEZURIR_TESTS_SUPPORT_ENGINE_H

#include <string>

namespace engine {

// Where the engine's choices come from: a seeded generator or fuzzer bytes.
class Source {
public:
  virtual ~Source() {}
  // A number below n (n > 0).
  virtual unsigned pick(unsigned n) = 0;
  // True once the source has nothing more to give; pick() then gives 0.
  virtual bool exhausted() const = 0;
};

// A seeded generator (splitmix64): the same seed gives the same sequence.
class Seeded : public Source {
public:
  explicit Seeded(unsigned long long seed) : state_(seed) {}
  unsigned pick(unsigned n) override;
  bool exhausted() const override { return false; }

private:
  unsigned long long state_;
};

// Reads the choices from a byte string, one or two bytes each.
class Bytes : public Source {
public:
  Bytes(const unsigned char* data, unsigned long size) : data_(data), size_(size), at_(0) {}
  unsigned pick(unsigned n) override;
  bool exhausted() const override { return at_ >= size_; }

private:
  const unsigned char* data_;
  unsigned long size_;
  unsigned long at_;
};

struct Outcome {
  bool ok;
  long steps;          // steps run, the teardown not counted
  long failed_step;    // the step that failed (the teardown counts on)
  std::string message; // what differed, when !ok
  long calls;          // slot targets called
  long throws;         // slots that threw
  long nested;         // steps run from inside a slot
  long failures;       // connections and slots whose allocation was made to fail
};

// Runs one sequence: at most max_steps steps (fewer when the source runs
// out), then a teardown that destroys everything in an order the source
// picks and checks that nothing is left allocated or alive.
Outcome run(Source& source, long max_steps);

} // namespace engine

#endif
