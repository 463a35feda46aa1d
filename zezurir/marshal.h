// Result handling for the typed layer: the process-wide flag by which one
// party marks a return code to be ignored and another tests and resets it,
// and the marshallers that combine slot results (empty for void).
#ifndef ZEZURIR_MARSHAL_H
#define ZEZURIR_MARSHAL_H

#include <zezurir/config/config.h>

#include <utility>

namespace Vorn {

// Stores value in the flag and returns what it held before. The flag is a
// plain int shared by every signal and thread: use it from one thread at a
// time.
VORN_API int ignore_(int value);

class VORN_API RetCode {
public:
  // Returns the flag and resets it to 0.
  static int check_ignore();
  // Sets the flag to 1.
  static void ignore();
};

/// The default marshaller of a signal with a result R: the emission returns
/// the last result given to it, or R() when no slot gave one. A marshaller of
/// the caller's own has the same three members; marshal() returning true
/// stops the emission after that slot.
template <class R>
class Marshal {
public:
  typedef R result_type;

  Marshal() : value_() {}
  bool marshal(R value) {
    value_ = std::move(value);
    return false;
  }
  result_type value() { return std::move(value_); }

private:
  R value_;
};

// A void emission has nothing to combine.
template <>
class VORN_API Marshal<void> {
public:
  Marshal() {}
  Marshal(const Marshal&) {}
  Marshal& operator=(const Marshal&) { return *this; }
  ~Marshal() {}
};

} // namespace Vorn

#endif
