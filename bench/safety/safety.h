// SPDX-License-Identifier: MIT
// The emission-safety cases, written once for every library. Each program
// describes its library in a class Lib and returns safety_main<Lib>(argc,
// argv); it runs the one case whose number (1-8) is its argument and prints
// "safe", or "unsafe: what happened". A crash or a sanitizer report ends the
// process instead; the markers it prints on the way ("at: ...") tell
// bench/safety/run where that happened. Lib has:
//
//   typedef ... Signal;                 // a void(int) signal
//   static Signal* make();              // a new signal
//   static void destroy(Signal*);
//   static void emit(Signal&);
//   static void connect(Signal&, int id);
//                   // makes receiver id (on the heap, tracked where the library
//                   // tracks receivers) and connects a member slot of it that
//                   // calls slot_called(id)
//   static void disconnect(Signal&, int id);  // ends that slot, as a user would
//   static void clear(Signal&);
//   static void kill(int id);           // destroys receiver id
//
// Three slots are connected (ids 0, 1, 2) and a first emission learns the
// order in which they run: the first one called is the actor, the one after
// it the next, then the third. In the second emission the actor does the
// case's deed once; a third emission shows what is left. Then every receiver
// is destroyed, and the signal last.
#ifndef ZEZURIR_SAFETY_H
#define ZEZURIR_SAFETY_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace safety {

const int most = 32; // slot ids
const int added = 16; // slots the actor connects in case 3

int phase = 0;        // 0: learning the order, 1: the actor's emission, 2: the one after
int calls[3][most] = {};
std::vector<int> order;
int actor = -1;
bool armed = false;
void (*deed)() = nullptr;

// Where the program is, for a crash report; flushed at once.
inline void at(const char* where) {
  std::printf("at: %s\n", where);
  std::fflush(stdout);
}

} // namespace safety

// What every slot does: count the call, and once, in the actor, the deed.
inline void slot_called(int id) {
  using namespace safety;
  ++calls[phase][id];
  if (phase == 0)
    order.push_back(id);
  if (armed && id == actor) {
    armed = false;
    deed();
  }
}

template <class Lib>
class Safety {
  typedef typename Lib::Signal Signal;
  struct Thrown {};

  static inline Signal* signal = nullptr;
  static inline int next = -1, third = -1;
  static inline bool alive[safety::most] = {};
  static inline int which = 0;

  static void connect(int id) {
    Lib::connect(*signal, id);
    alive[id] = true;
  }

  static void deed() {
    switch (which) {
    case 1: Lib::disconnect(*signal, safety::actor); break;
    case 2: Lib::disconnect(*signal, next); break;
    case 3:
      for (int i = 0; i < safety::added; ++i)
        connect(3 + i);
      break;
    case 4: Lib::clear(*signal); break;
    case 5:
      Lib::destroy(signal);
      signal = nullptr;
      break;
    case 6: Lib::emit(*signal); break;
    case 7: throw Thrown();
    case 8:
      Lib::kill(next);
      alive[next] = false;
      break;
    }
  }

  // Adds to problems, for the phase, each of the three slots whose calls
  // differ from what is expected of it.
  static void expect(std::string& problems, int phase, const int (&expected)[3]) {
    static const char* const role[3] = {"the actor", "the next slot", "the third slot"};
    const int ids[3] = {safety::actor, next, third};
    std::string found;
    for (int i = 0; i < 3; ++i) {
      int got = safety::calls[phase][ids[i]];
      if (got == expected[i])
        continue;
      found += std::string(found.empty() ? "" : ", ") + role[i];
      if (!got)
        found += " did not run";
      else if (!expected[i])
        found += got == 1 ? " ran" : " ran " + std::to_string(got) + "x";
      else
        found += " ran " + std::to_string(got) + "x, not " + std::to_string(expected[i]) + "x";
    }
    if (!found.empty())
      add(problems, (phase == 1 ? "in that emission: " : "in the emission after: ") + found);
  }

  static void add(std::string& problems, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
  }

public:
  static int main(int argc, char** argv) {
    which = argc == 2 ? std::atoi(argv[1]) : 0;
    if (which < 1 || which > 8) {
      std::fprintf(stderr, "usage: %s CASE (1-8)\n", argv[0]);
      return 2;
    }
    signal = Lib::make();
    for (int id = 0; id < 3; ++id)
      connect(id);
    safety::at("learning the order");
    Lib::emit(*signal);
    std::string note;
    std::string problems = safety::order.size() == 3 ? run(note) : "the first emission did not run 3 slots";

    safety::at("destroying the receivers and the signal");
    for (int id = 0; id < safety::most; ++id)
      if (alive[id])
        Lib::kill(id);
    if (signal)
      Lib::destroy(signal);
    if (problems.empty())
      std::printf("safe%s\n", note.c_str());
    else
      std::printf("unsafe: %s%s\n", problems.c_str(), note.c_str());
    return 0;
  }

private:
  // The actor's emission and the one after. Returns what went otherwise
  // than the case documents (nothing when all went as documented), and sets
  // note to what is recorded without a judgement.
  static std::string run(std::string& note) {
    safety::actor = safety::order[0];
    next = safety::order[1];
    third = safety::order[2];

    safety::at("the actor's emission");
    safety::phase = 1;
    safety::deed = &Safety::deed;
    safety::armed = true;
    bool threw = false;
    try {
      Lib::emit(*signal);
    } catch (const Thrown&) {
      threw = true;
    }
    safety::at("the emission after");
    safety::phase = 2;
    if (signal)
      Lib::emit(*signal);

    // What each case documents: calls of (actor, next, third) in the
    // actor's emission and in the one after.
    static const int during[9][3] = {{}, {1, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 0, 0},
                                     {1, 0, 0}, {2, 2, 2}, {1, 0, 0}, {1, 0, 1}};
    static const int after[9][3] = {{}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0},
                                    {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    std::string problems;
    expect(problems, 1, during[which]);
    expect(problems, 2, after[which]);
    if (which == 7 && !threw)
      add(problems, "the exception did not reach the emitter");
    if (which == 3) {
      int during_new = 0, after_new = 0;
      for (int i = 0; i < safety::added; ++i) {
        during_new += safety::calls[1][3 + i];
        after_new += safety::calls[2][3 + i];
      }
      if (after_new != safety::added)
        add(problems, "the emission after ran " + std::to_string(after_new) + " of the " +
                          std::to_string(safety::added) + " new slots");
      if (!during_new)
        note = " (new slots wait for the next emission)";
      else
        note = " (" + std::to_string(during_new) + " of the new slots run in that emission)";
    }
    return problems;
  }
};

template <class Lib>
int safety_main(int argc, char** argv) {
  return Safety<Lib>::main(argc, argv);
}

#endif
