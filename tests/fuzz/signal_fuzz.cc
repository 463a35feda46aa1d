// SPDX-License-Identifier: MIT
// The fuzzer's driver of the operation engine (tests/support/engine.h): the
// input bytes are the stream of choices. A difference from the model prints
// what differed and aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../support/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Bytes source(data, size);
  engine::Outcome o = engine::run(source, 5000);
  if (!o.ok) {
    std::fprintf(stderr, "%s\n", o.message.c_str());
    std::abort();
  }
  return 0;
}
