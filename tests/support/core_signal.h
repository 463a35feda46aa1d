// SPDX-License-Identifier: MIT
// A signal core for the tests: it opens Signal_'s protected parts and emits
// the simplest way, by running each record's Callback0<R> trampoline, newest
// connection first.
#ifndef ZEZURIR_TESTS_SUPPORT_CORE_SIGNAL_H
#define ZEZURIR_TESTS_SUPPORT_CORE_SIGNAL_H

#include <zezurir/basic_signal.h>

template <class R = void>
class CoreSignal : public Vorn::Signal_ {
public:
  using Vorn::Signal_::impl;
  using Vorn::Signal_::in_connect;
  using Vorn::Signal_::out_connect;

  // Runs every record this signal calls and returns how many ran.
  int emit() {
    ++emissions;
    int ran = 0;
    if (empty())
      return ran;
    Vorn::ScopeIterator_ i = impl->outgoing_.begin();
    while (i != impl->outgoing_.end()) {
      Vorn::SlotData* s = static_cast<Vorn::SlotDependent&>(*i).parent();
      ++i;
      Vorn::Callback0<R>::run(s->callback());
      ++ran;
    }
    return ran;
  }

  // True when no record leads into this signal.
  bool nothing_incoming() const { return !impl || impl->incoming_.empty(); }

  int emissions = 0;
};

#endif
