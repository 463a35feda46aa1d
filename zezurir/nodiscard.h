// SPDX-License-Identifier: MIT
// VORN_NODISCARD_(why): [[nodiscard]] with its reason, on the constructors of
// guards (ScopedConnection, Blocker) whose temporary would end what it guards
// at once. g++ and clang++ warn for a temporary made by such a constructor and
// dropped in a statement of its own. Clang calls the reason a C++20 extension
// before C++20 (-Wpedantic), so that warning is kept out of the callers' builds.
#ifndef ZEZURIR_NODISCARD_H
#define ZEZURIR_NODISCARD_H

#if defined(__clang__)
/// [[nodiscard]] with a reason, for a guard's constructor (see nodiscard.h).
#define VORN_NODISCARD_(why)                                                                                   \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wunknown-warning-option\"")          \
      _Pragma("clang diagnostic ignored \"-Wc++20-attribute-extensions\"")[[nodiscard(why)]]                 \
          _Pragma("clang diagnostic pop")
#elif defined(__GNUC__) || __cplusplus >= 202002L
#define VORN_NODISCARD_(why) [[nodiscard(why)]]
#else
#define VORN_NODISCARD_(why) [[nodiscard]]
#endif

#endif
