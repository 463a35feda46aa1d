// SPDX-License-Identifier: MIT
// Results and bound slots: a signal that asks its slots whether a file may be
// closed, one marshaller collecting every answer and one of our own that stops
// at the first refusal, with slots made by binding a shared checker to the
// name of what it guards.
#include <zezurir/zezurir.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Stops the emission at the first slot that says no; yes when none did.
class AllAgree {
public:
  typedef bool result_type;
  AllAgree() : agreed_(true) {}
  bool marshal(bool agreed) {
    agreed_ = agreed;
    return !agreed; // true stops the emission here
  }
  bool value() { return agreed_; }

private:
  bool agreed_;
};

// A checker shared by every part of the editor: whether the part called
// `part` lets `file` close.
bool check(const std::string& file, const std::string& part) {
  bool agreed = part != "unsaved changes";
  std::printf("  %-16s %s: %s\n", part.c_str(), file.c_str(), agreed ? "yes" : "no");
  return agreed;
}

} // namespace

int main() {
  Vorn::Slot<bool(const std::string&, const std::string&)> checker = Vorn::slot(&check);
  const char* parts[] = {"spell checker", "unsaved changes", "search index"};

  Vorn::Signal<bool(const std::string&), Vorn::Collect<bool>> poll;
  Vorn::Signal<bool(const std::string&), AllAgree> may_close;
  // The log runs first and does not vote: it withholds its result.
  may_close.connect([](const std::string& file) {
    std::printf("  %-16s %s: noted\n", "log", file.c_str());
    Vorn::RetCode::ignore();
    return false;
  });
  for (const char* part : parts) {
    // The part's name is copied into the bound slot once, here.
    Vorn::Slot<bool(const std::string&)> asks = Vorn::bind(checker, std::string(part));
    poll.connect(asks);
    may_close.connect(asks);
  }

  std::printf("poll every part about notes.txt:\n");
  std::vector<bool> answers = poll("notes.txt");
  std::printf("%zu answers, %d yes\n", answers.size(),
              static_cast<int>(std::count(answers.begin(), answers.end(), true)));

  std::printf("may notes.txt close?\n");
  std::printf("%s\n", may_close("notes.txt") ? "closing" : "kept open");

  // Disconnecting the shared checker ends every slot bound from it.
  checker.disconnect();
  std::printf("after the checker is gone: %zu answers\n", poll("notes.txt").size());
  return 0;
}
