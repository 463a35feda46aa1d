// SPDX-License-Identifier: MIT
// The flag word of a counted object, read where it lies: after the virtual
// table pointer, least significant bit first, the 24-bit count and then the
// dynamic, owned, floating, transfer, invalid, destroyed and weak flags. The
// tests read every bit through here, also on objects that no subclass can
// open, such as the records a signal makes.
#ifndef ZEZURIR_TESTS_SUPPORT_FLAGS_H
#define ZEZURIR_TESTS_SUPPORT_FLAGS_H

#include <zezurir/object.h>

#include <cstdint>
#include <cstring>

namespace flags {

constexpr std::uint32_t kCount = 0xFFFFFF;
constexpr std::uint32_t kDynamic = 1u << 24;
constexpr std::uint32_t kOwned = 1u << 25;
constexpr std::uint32_t kFloating = 1u << 26;
constexpr std::uint32_t kTransfer = 1u << 27;
constexpr std::uint32_t kInvalid = 1u << 28;
constexpr std::uint32_t kDestroyed = 1u << 29;
constexpr std::uint32_t kWeak = 1u << 30;
// The top bit is not declared, so its value is not ours to compare.
constexpr std::uint32_t kDeclared = 0x7FFFFFFF;

// The declared bits of o's flag word.
inline std::uint32_t word(const Vorn::ObjectReferenced& o) {
  static_assert(sizeof(Vorn::ObjectReferenced) == 2 * sizeof(void*),
                "a table pointer and one word");
  std::uint32_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&o) + sizeof(void*), sizeof w);
  return w & kDeclared;
}

inline unsigned count(std::uint32_t w) {
  return w & kCount;
}

// True when every bit of flag is set in w.
inline bool has(std::uint32_t w, std::uint32_t flag) {
  return (w & flag) == flag;
}

} // namespace flags

#endif
