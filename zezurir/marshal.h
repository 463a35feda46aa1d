// Result handling for the typed layer: the process-wide flag by which one
// party marks a return code to be ignored and another tests and resets it,
// and the marshallers that combine slot results (empty for void).
#ifndef ZEZURIR_MARSHAL_H
#define ZEZURIR_MARSHAL_H

#include <zezurir/config/config.h>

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

template <class R>
class Marshal;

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
