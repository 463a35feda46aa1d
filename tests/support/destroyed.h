// SPDX-License-Identifier: MIT
// Notes a destruction: sets *flag when it is destroyed, if a flag is given. A
// probe holds one as a member, so the flag is set after the probe's own
// destructor body and before its base classes are destroyed.
#ifndef ZEZURIR_TESTS_SUPPORT_DESTROYED_H
#define ZEZURIR_TESTS_SUPPORT_DESTROYED_H

class DestroyedNote {
public:
  explicit DestroyedNote(bool* flag) : flag_(flag) {}
  DestroyedNote(const DestroyedNote&) = delete;
  DestroyedNote& operator=(const DestroyedNote&) = delete;
  ~DestroyedNote() {
    if (flag_)
      *flag_ = true;
  }

private:
  bool* flag_;
};

#endif
