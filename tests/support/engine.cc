// SPDX-License-Identifier: MIT
// The operation engine (engine.h). The library side is a fixed pool of
// objects; the model side is plain vectors that use malloc directly, so that
// the allocation counter sees only what the library and the pool allocate.
//
// Emissions are checked in lock step: every slot target calls Engine::call,
// which asks the model which call the running emissions must make next and
// compares. A call may run any step itself (nested), throw, or mark its
// result ignored; the model follows each, so the order of calls is checked
// across disconnections, clears, destroyed signals and receivers, blocks,
// groups, moved signals, expired owners and recursive emissions. Queued
// connections post closures to the engine's queue, which a step runs; the
// model keeps what is pending and checks each closure's call in order.
#include "engine.h"

#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "alloc.h"

// The printf that fail() formats with: on MinGW that is its own C99 one
// (__USE_MINGW_ANSI_STDIO, which has %zu), whose archetype is gnu_printf.
#ifdef __MINGW32__
#define ENGINE_PRINTF gnu_printf
#else
#define ENGINE_PRINTF printf
#endif

namespace engine {

unsigned Seeded::pick(unsigned n) {
  unsigned long long z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<unsigned>(z % n);
}

unsigned Bytes::pick(unsigned n) {
  unsigned value = 0;
  for (unsigned span = 1; span < n && span < (1u << 16); span <<= 8) {
    if (at_ >= size_)
      return 0;
    value = (value << 8) | data_[at_++];
  }
  return value % n;
}

namespace {

// An allocator the counter does not see.
template <class T>
struct Raw {
  typedef T value_type;
  Raw() {}
  template <class U>
  Raw(const Raw<U>&) {}
  T* allocate(std::size_t n) {
    void* p = std::malloc(n * sizeof(T));
    if (!p)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  bool operator==(const Raw&) const { return true; }
  bool operator!=(const Raw&) const { return false; }
};
template <class T>
using Vec = std::vector<T, Raw<T>>;

// Empties the places that hold x.
template <std::size_t N>
void forget(int (&places)[N], int x) {
  for (int& place : places)
    if (place == x)
      place = -1;
}

template <class T>
void erase_value(Vec<T>& v, const T& x) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] == x) {
      v.erase(v.begin() + static_cast<long>(i));
      return;
    }
}

// Live probe objects, by kind.
int live_receivers = 0;
int live_functors = 0;
int live_data = 0;
int live_owners = 0;

// What a slot throws when the stream says so.
struct Thrown {};

class Engine;
Engine* current = nullptr;

int call_target(int label, int arg);
int queued_target(int label, int arg);
int call_extended(int label, Vorn::Connection& self, int arg);
void emit_on_death(int p);
void functor_dies();

// The cells a signal of int& gets references to: the one of a label holds
// that label, and a result is checked by its address.
int cells[1024];
int& cell(int label) {
  int& c = cells[static_cast<unsigned>(label) % 1024];
  c = label;
  return c;
}

// What most targets return: their label, which converts to an int and to
// the label's cell, so that they connect to every kind of signal.
struct Result {
  int label;
  operator int&() const { return cell(label); }
};

template <int K>
Result function(int a) {
  return Result{call_target(K + 1, a)};
}

// The function a queued connection with no owner calls, in the queue's run.
int queued_function(int a) {
  return queued_target(5, a);
}

// The function an extended slot calls with its own connection.
Result extended_function(Vorn::Connection& self, int a) {
  return Result{call_extended(4, self, a)};
}

// A tracked receiver; it reads its own count and flags for the checks.
class Recv : public Vorn::Object {
public:
  Recv(int label, bool dynamic) : label_(label) {
    ++live_receivers;
    if (dynamic)
      set_dynamic();
  }
  // A receiver told so emits a signal from its destructor body, where its
  // own slots still reach it.
  ~Recv() override {
    if (death_ >= 0)
      emit_on_death(death_);
    --live_receivers;
  }
  void emit_when_destroyed(int p) { death_ = p; }

  // Nothing of the receiver is touched after the call: the call may destroy it.
  int m(int a) { return call_target(label_, a); }
  int cm(int a) const { return call_target(label_ + 1, a); }
  void v(int a) { call_target(label_ + 2, a); }
  Result rm(int a) { return Result{call_target(label_ + 3, a)}; }
  // Called with its own connection (connect_extended(receiver, &Recv::em)).
  Result em(Vorn::Connection& self, int a) { return Result{call_extended(label_ + 4, self, a)}; }

  unsigned count() const { return obj_count_; }
  bool weak() const { return obj_weak_; }
  void weaken() { set_weak(); }

  // The receiver's own hold and reference on another receiver, or on
  // itself. Either may release the last reference on this receiver: nothing
  // is touched after them.
  void hold(Vorn::ObjectScoped* o, bool is_ptr) { hold_.set(o, o, is_ptr); }
  void limit(Vorn::ObjectScoped* o, bool is_ptr) { limit_.set(o, o, is_ptr); }
  void unlimit() { limit_.disconnect(false); }
  Vorn::ObjectScoped* limited() const { return limit_.object(); }
  void refer(Vorn::ObjectReferenced* o, bool sink) { ref_.set(o, nullptr, sink); }
  Vorn::ObjectScoped* held() const { return hold_.object(); }
  Vorn::ObjectReferenced* referred() const { return ref_.object(); }

private:
  int label_;
  int death_ = -1;
  Vorn::Scopes::Limit limit_; // goes last of the three
  Vorn::Scopes::Extend hold_;
  Vorn::Reference ref_;
};

// An object owned through std::shared_ptr, of a class that is not a
// Vorn::Object. Its members touch it after their call: a call holds its
// owner until it returns, however the owner's holders are released meanwhile.
class Owner {
public:
  explicit Owner(int label) : label_(label) { ++live_owners; }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { --live_owners; }

  int m(int a) {
    int r = call_target(label_, a);
    ++calls_;
    return r;
  }
  int cm(int a) const {
    int r = call_target(label_ + 1, a);
    return label_ ? r : 0;
  }
  void v(int a) {
    call_target(label_ + 2, a);
    ++calls_;
  }
  int em(Vorn::Connection& self, int a) {
    int r = call_extended(label_ + 3, self, a);
    ++calls_;
    return r;
  }

private:
  int label_;
  int calls_ = 0;
};

// A receiver that is not tracked: it lives as long as the engine.
struct Plain {
  int label;
  Result m(int a) { return Result{call_target(label, a)}; }
  void v(int a) { call_target(label + 2, a); }
};

// Function objects. The copy a record owns is the one made by a copy or a
// move; its destructor may clear or destroy a signal, or end a connection,
// wherever the record happens to die. A quiet one does nothing as it dies:
// one tied to an owner may die as an emission passes its record (the owner
// has expired), where the model, which follows the records passed only as
// the next call comes, could not say what is due.
struct Functor {
  explicit Functor(int l, bool q = false) : label(l), owned(false), quiet(q) { ++live_functors; }
  Functor(const Functor& f) : label(f.label), owned(true), quiet(f.quiet) { ++live_functors; }
  ~Functor() {
    --live_functors;
    if (owned && !quiet)
      functor_dies();
  }
  // Touches itself after the call, which may have ended its record: the
  // record must live until its running calls return.
  Result operator()(int a) {
    int r = call_target(label, a);
    ++returns;
    return Result{r};
  }
  // Equal when their labels are, modulo 3: disconnecting by an equal
  // function object may end several connections.
  bool operator==(const Functor& f) const { return label % 3 == f.label % 3; }
  int label;
  bool owned;
  bool quiet;
  int returns = 0;
};

// The same, moved into its record rather than copied.
struct MoveOnly : Functor {
  explicit MoveOnly(int l, bool q = false) : Functor(l, q) {}
  MoveOnly(const MoveOnly&) = delete;
  MoveOnly(MoveOnly&& f) : Functor(f) {}
};

// The same, called with its own connection (connect_extended).
struct Extended : Functor {
  explicit Extended(int l, bool q = false) : Functor(l, q) {}
  Result operator()(Vorn::Connection& self, int a) {
    int r = call_extended(label, self, a);
    ++returns;
    return Result{r};
  }
};

class DataProbe : public Vorn::DataNode {
public:
  DataProbe() { ++live_data; }
  ~DataProbe() override { --live_data; }
};

class UncountedScope : public Vorn::Scopes::Uncounted {
public:
  void attach(Vorn::ObjectScoped* o) { set(o, o, false); }

protected:
  void on_connect() override {}
};

// A signal whose body the checks can walk.
template <class Base>
class Peek : public Base {
public:
  Vorn::Signal_::Impl* body() { return this->impl; }
};
typedef Peek<Vorn::Signal<void(int)>> VoidSignal;
typedef Peek<Vorn::Signal<int(int)>> IntSignal;
typedef Peek<Vorn::Signal<int(int), Vorn::Optional<int>>> OptionalSignal;
typedef Peek<Vorn::Signal<int&(int)>> RefSignal;
typedef Vorn::Slot<void(int)> VoidSlot;
typedef Vorn::Slot<int(int)> IntSlot;

// A signal type's R, and what may be connected between signal types.
template <class S>
struct ResultOf_;
template <class R, class... A>
struct ResultOf_<Vorn::Slot<R(A...)>> {
  typedef R type;
};
template <class S>
using result_of_ = typename ResultOf_<typename S::slot_type>::type;
// A chain from S into O: O's emission result converts to S's result.
template <class S, class O>
constexpr bool chains_ =
    std::is_void<result_of_<S>>::value || std::is_convertible<typename O::result_type, result_of_<S>>::value;
// S's slot() is a slot of type SlotT.
template <class S, class SlotT>
constexpr bool makes_slot_ = std::is_same<typename S::slot_type, SlotT>::value &&
                             (std::is_void<result_of_<S>>::value ||
                              std::is_convertible<typename S::result_type, result_of_<S>>::value);

// The places of signals: 0, 2, 4 void(int); 1, 3 int(int); 5 int(int) with
// Optional<int> results; 6 int&(int). A slot of the pool connects to the
// signals of its signature; a signal moves only to a place of its type.
constexpr int kSignals = 7;
enum Family { kVoid, kInt, kRef }; // the signal's result: none, int, int&
Family family(int p) {
  return p == 6 ? kRef : p % 2 ? kInt : kVoid;
}
// Places of one type have one number: 1 and 3 share theirs.
int type_of(int p) {
  return p == 5 ? 2 : p == 6 ? 3 : p % 2;
}
constexpr int kSlots = 6;   // the same split
constexpr int kReceivers = 5;
constexpr int kRefs = 4;
constexpr int kScopes = 6; // 0-1 Extend, 2-3 Limit, 4-5 Uncounted
constexpr int kConns = 6;
constexpr int kScoped = 4;
constexpr int kBlockers = 4;
constexpr int kShared = 4; // places holding an owner's std::shared_ptr
constexpr int kWeak = 2;   // places holding a std::weak_ptr on one
// What the members of owner o report: m, then cm, v and em.
constexpr int owner_label(int o) {
  return 2000000 + 4 * o;
}

// The model.
enum Kind { kFunction, kFunctor, kMember, kReceiverFunctor, kChain, kForward, kSignalSlot, kExtended };

// What a record calls, as a disconnect by target sees it; a forwarding
// record is seen through the record it calls. As a pattern, kByReceiver
// names the members and the function objects tied to a receiver.
// kByGroup names the connections of a group, or of an end (what: the
// group, or kAtFront or kAtBack), by the place of the connection itself.
enum By { kByNothing, kByFunction, kByMember, kByFunctor, kByTied, kByChain, kByReceiver, kByGroup };
constexpr int kAtFront = 100;
constexpr int kAtBack = 101;
// Where an emission runs a connection of the group (or end) g: the ends lie
// beyond every Group value.
long long rank_of(int g) {
  return g == kAtFront ? -(1ll << 40) : g == kAtBack ? 1ll << 40 : g;
}

// Calls form(where, target...) with the place a connection of group g takes
// (Vorn::at_front or Vorn::at_back for an end, else Vorn::Group{g}), or
// form(target...) when it takes none: what every placed connect form gets.
template <class Form, class... T>
Vorn::Connection placed(bool grouped, int g, Form&& form, T&&... target) {
  if (!grouped)
    return form(std::forward<T>(target)...);
  if (g == kAtFront || g == kAtBack)
    return form(g == kAtFront ? Vorn::at_front : Vorn::at_back, std::forward<T>(target)...);
  return form(Vorn::Group{g}, std::forward<T>(target)...);
}

struct Key {
  By by = kByNothing;
  const void* who = nullptr; // the receiver
  int what = 0; // the function, the member (0 m, 1 cm, 2 v), the function object's type and
                // equality class (functor_key), the chained signal
};

Key functor_key(bool move_only, int label) {
  return Key{kByFunctor, nullptr, 3 * move_only + label % 3};
}

struct Rec {
  Kind kind;
  bool alive;     // not ended: reachable and allocated
  bool connected; // made by connect (holds itself while it lasts)
  bool is_int;
  int sig;    // the signal whose outgoing list holds it, or -1
  int label;  // what its target reports when called
  int recv;   // the tracked receiver, or -1
  int other;  // the signal it emits (chain, signal slot), or -1
  int target; // the record a forwarding record calls, or -1
  int cost;   // allocations
  bool functor;
  long long group; // where it runs: its Group, or beyond every Group (rank_of)
  Key key;
  int owner;  // the owner it calls through (locked for each call), or -1
  bool queued; // posts a closure to the engine's queue instead of calling
};

// A closure posted by a queued connection: what it calls, with what, on
// which owner (-1: none).
struct Post {
  int label;
  int arg;
  int owner;
};

// A run() of the queue: the closures pending when it began, and how many
// of them it has taken (the last one taken may be running).
struct Run {
  Vec<Post> posts;
  std::size_t pos;
};

enum RecvKind { kHeap, kInline, kDynamic };

struct MRecv {
  RecvKind kind;
  bool alive;
  unsigned count;
  bool floating;
  bool weak;
  int data;
  Recv* ptr;
  int hold;  // the receiver its own Extend scope is on, or -1
  int refer; // the receiver its own Reference holds, or -1
  int limit; // the receiver its own Limit scope is on, or -1
  bool dying; // its destructor body runs: no step may reach it
};

// An object held by std::shared_ptr. The records on it hold std::weak_ptr.
struct MOwner {
  bool alive;        // a shared_ptr holds it: a place's or a running call's
  bool together;     // made by make_shared: one allocation with its control block
  int holders;       // places holding it
  int locks;         // calls running on it
  const void* addr;  // the object, for disconnecting by receiver; null for a null-holding owner
  bool null;         // it holds a null pointer (and owns a control block of its own)
};

// A signal's connections and the chains into it: they move with the signal
// from place to place of the pool.
struct MSig {
  bool alive;
  bool is_int; // it has a result (an int, an Optional or an int&)
  bool body;
  bool blocked; // Signal::block()
  std::size_t room; // the emission table's entries: 4 at the first connection, doubled when full
  Vec<int> out; // oldest first
  Vec<int> in;
};

enum FrameKind { kExplicit, kChained, kDirect };

struct Frame {
  FrameKind kind;
  int sid;
  bool is_int;
  bool ended;
  int arg;
  int result;
  std::size_t pos;
  Vec<int> entries;
};

class Engine {
public:
  explicit Engine(Source& source) : src_(source) {
    current = this;
    for (int i = 0; i < kSignals; ++i)
      sig_at_[i] = -1;
    for (int i = 0; i < kSlots; ++i)
      slot_rec_[i] = -1;
    for (int i = 0; i < kReceivers; ++i)
      recv_at_[i] = -1;
    for (int i = 0; i < kRefs; ++i) {
      ref_rid_[i] = -1;
      refs_[i].emplace();
    }
    for (int i = 0; i < kScopes; ++i) {
      scope_rid_[i] = -1;
      make_scope(i);
    }
    for (int i = 0; i < kConns; ++i)
      conn_rec_[i] = -1;
    for (int i = 0; i < kScoped; ++i)
      scoped_rec_[i] = -1;
    for (int i = 0; i < kBlockers; ++i) {
      blocker_rec_[i] = -1;
      blocker_on_[i] = false;
      blocker_sig_[i] = -1;
    }
    for (int i = 0; i < kShared; ++i)
      shared_at_[i] = -1;
    for (int i = 0; i < kWeak; ++i)
      weak_at_[i] = -1;
    plain_[0].label = 11;
    plain_[1].label = 21;
  }
  ~Engine() { current = nullptr; }

  Outcome run(long max_steps);
  // A slot target's call; an extended slot's comes with its connection.
  int call(int label, int arg, Vorn::Connection* self = nullptr);
  // A queued closure's call of its target, in a run() of the queue.
  int queued_call(int label, int arg);
  // What a record's function object does as it is destroyed: now and then
  // it clears or destroys a signal, or ends a connection.
  void functor_dies() {
    if (failed_ || nest_ >= 3 || pick(4) != 0)
      return;
    ++nest_;
    ++restricted_;
    if (trace_)
      std::fprintf(stderr, "step %ld: a function object dies and acts\n", step_);
    step();
    --restricted_;
    --nest_;
  }
  // The emission a dying receiver makes from its destructor body.
  void death(int p) {
    ++nest_;
    emit(p);
    --nest_;
  }

private:
  // The stream and failures.
  unsigned pick(unsigned n) { return src_.pick(n); }
  void fail(const char* format, ...) __attribute__((format(ENGINE_PRINTF, 2, 3)));
  bool failed() const { return failed_; }

  // Steps.
  void step();
  void create_signal(int p);
  void destroy_signal(int p);
  template <class Library>
  void end_signal(int sid, Library&& library);
  void move_signal(int p);
  void block_signal(int p);
  void disconnect_target(int p);
  template <class Library>
  void end_matching(int sid, const Key& key, Library&& library);
  template <class S>
  std::size_t disconnect_by(S& s, const Key& key);
  void connect(int p);
  template <class S>
  void connect_to(S& s, int sid, int slot_place);
  template <class S, class Connect>
  void connect_owner(Connect& connect, int sid);
  template <class S>
  void connect_unique(S& s, int sid, int rid, bool grouped, int group);
  int owner_place(int w) const;
  int owner_handle(const Owner* owner);
  int owner_rec(Kind kind, int sid, bool is_int, int label, int o, Key key);
  void emit(int p);
  void clear(int p);
  void make_slot(int q);
  void make_slot_now(int q);
  int adapted(int target);
  template <class Step>
  void failing(Step&& step);
  void unmake(int id);
  void call_slot(int q);
  void connection_step();
  void disconnect_connection(int c);
  void scoped_step();
  void scope_connection(int i, int rec, Vorn::Connection c);
  void destroy_scoped(int i);
  void blocker_step();
  void destroy_blocker(int i);
  void owner_step();
  void run_queue();
  template <class S, class Connect>
  void connect_queued(Connect& connect, int sid);
  void hold_owner(int i, int o, std::shared_ptr<Owner> p);
  void settle_owner(int o);
  void slot_step();
  template <class SlotT>
  void copy_slot(std::optional<SlotT>* pool, int q, int r);
  void receiver_step();
  void end_receiver(int p);
  void reference_step();
  void scope_step();
  void teardown();

  // The model's moves.
  int new_signal(bool is_int);
  int new_rec(Kind kind, int sid, bool is_int, int label, int recv, int other, int target, bool functor,
              Key key = Key());
  void keep_connection(int rec, Vorn::Connection&& c);
  void end_rec(int id);
  void maybe_free(int id);
  int handles(int id) const;
  int followers(int id) const;
  bool matches(int id, const Key& pattern) const;
  bool blocked_rec(int id) const;
  bool blocked_sig(int sid) const;
  bool blocker_blocks(int i) const;
  int base_of(int id) const;
  bool expired(int id) const;
  Owner* owner_at(const void* who) const;
  int emits(int id) const;
  bool reaches(int from, int to) const;
  void signal_ends(int sid);
  void invalidate_recv(int rid);
  void destroy_recv(int rid);
  void check_delete(int rid);
  void move_holder(int& place, int to, bool counted, bool sink, bool same_sinks);
  void hold_moved(int rid, int to, bool is_ptr);
  void refer_moved(int rid, int to, bool sink);
  bool counted_scope(int i) const { return i < 4; }
  int refs_on(int rid) const;
  int live_recv_at(int p) const {
    int rid = recv_at_[p];
    return rid >= 0 && recvs_[rid].alive && !recvs_[rid].dying ? rid : -1;
  }
  // Where a receiver's own holder moves: a live receiver at a random place,
  // or none (one time in four, or when the place holds no live receiver).
  int pick_holder_target() {
    int to = live_recv_at(static_cast<int>(pick(kReceivers)));
    return pick(4) == 0 ? -1 : to;
  }
  Recv* ptr(int rid) { return rid >= 0 ? recvs_[rid].ptr : nullptr; }
  int new_label() { return 1000000 + labels_++; }

  // Emissions in the model.
  void push_frame(FrameKind kind, int sid, int arg, bool is_int);
  int next_call(std::size_t floor);
  std::size_t floor_frame() const;
  template <class T>
  void drain(std::size_t fi, bool is_int, const T& got);

  // The library's pool.
  // A place of the same signature as p, at random.
  int like(int p) { return family(p) == kRef ? p : static_cast<int>(pick(3)) * 2 + p % 2; }
  template <class F>
  void with_place(int p, F f) {
    if (p == 5)
      f(osig_);
    else if (p == 6)
      f(rsig_);
    else if (p % 2 == 0)
      f(vsig_[p / 2]);
    else
      f(isig_[p / 2]);
  }
  template <class F>
  void with_signal(int p, F f) {
    with_place(p, [&](auto& s) { f(*s); });
  }
  // The places p and q of one type, as optionals.
  template <class F>
  void with_places(int p, int q, F f) {
    with_place(p, [&](auto& a) {
      with_place(q, [&](auto& b) {
        if constexpr (std::is_same<decltype(a), decltype(b)>::value)
          f(a, b);
      });
    });
  }
  template <class F>
  void with_slot(int q, F f) {
    if (q % 2 == 0)
      f(vslot_[q / 2]);
    else
      f(islot_[q / 2]);
  }
  Vorn::Scope* scope(int i);
  void make_scope(int i);
  void reset_scope(int i);
  void end_scope(int i, bool destroy);
  void set_scope(int i, Vorn::ObjectScoped* o, bool is_ptr);

  // Checks.
  void check();
  void check_handles();
  std::size_t ring_length(Vorn::ScopeNode* start, const char* what, int who);
  void check_table(int p, const Vorn::Body_& b, std::size_t out);

  Source& src_;
  bool failed_ = false;
  bool trace_ = std::getenv("ZEZURIR_RANDOM_TRACE") != nullptr;
  long step_ = 0;
  char message_[600] = {};
  int nest_ = 0;
  int restricted_ = 0; // steps run from a function object's destructor
  // Set while a disconnect by target runs: the model has ended what it
  // will end, and a function object that dies meanwhile may only end
  // connections, which leaves the count it returns as the model says.
  int matching_ = 0;
  // Set while the library acts before the model has followed it (an
  // invalidation walk ends records one by one): a function object that dies
  // meanwhile emits nothing, as the model could not say what is due.
  int inexact_ = 0;
  struct Inexact {
    explicit Inexact(Engine& e) : e_(e) { ++e_.inexact_; }
    ~Inexact() { --e_.inexact_; }
    Engine& e_;
  };
  long calls_ = 0;
  long throws_ = 0;
  long nested_ = 0;
  long failures_ = 0;
  int labels_ = 0;
  long base_live_ = 0;

  std::optional<VoidSignal> vsig_[3];
  std::optional<IntSignal> isig_[2];
  std::optional<OptionalSignal> osig_;
  std::optional<RefSignal> rsig_;
  std::optional<VoidSlot> vslot_[kSlots / 2];
  std::optional<IntSlot> islot_[kSlots / 2];
  std::optional<Recv> inline_[kReceivers];
  std::optional<Vorn::Reference> refs_[kRefs];
  std::optional<Vorn::Scopes::Extend> extend_[2];
  std::optional<Vorn::Scopes::Limit> limit_[2];
  std::optional<UncountedScope> uncounted_[2];
  std::optional<Vorn::Connection> conns_[kConns];
  std::optional<Vorn::ScopedConnection> scoped_[kScoped];
  std::optional<Vorn::Blocker> blockers_[kBlockers];
  std::shared_ptr<Owner> shared_[kShared];
  std::weak_ptr<Owner> weak_[kWeak];
  Plain plain_[2];

  // The queue of the queued connections, the closures pending in it, and
  // the run()s of it that are running, innermost last.
  std::unique_ptr<Vorn::Queue> queue_; // made as the run begins
  Vec<Post> pending_;
  Vec<Run> runs_;

  Vec<Rec> recs_;
  Vec<MRecv> recvs_;
  Vec<MSig> sigs_;
  Vec<Frame> frames_;
  Vec<MOwner> owners_;
  int sig_at_[kSignals];
  int slot_rec_[kSlots];
  int recv_at_[kReceivers];
  int ref_rid_[kRefs];
  int scope_rid_[kScopes];
  int conn_rec_[kConns];
  int scoped_rec_[kScoped];   // the record a scoped connection ends, or -1
  int blocker_rec_[kBlockers]; // the record a blocker holds, or -1 once it has ended
  bool blocker_on_[kBlockers]; // the blocker blocks (when its record or signal lives)
  int blocker_sig_[kBlockers]; // the signal a blocker of a whole signal is on, or -1
  int shared_at_[kShared];     // the owner a shared place holds, or -1
  int weak_at_[kWeak];         // the owner a weak place is on (expired maybe), or -1
};

int queued_target(int label, int arg) {
  return current ? current->queued_call(label, arg) : 0;
}

int call_target(int label, int arg) {
  return current->call(label, arg);
}

int call_extended(int label, Vorn::Connection& self, int arg) {
  return current->call(label, arg, &self);
}

void emit_on_death(int p) {
  current->death(p);
}

// After a failed sequence the pool is destroyed with the engine, which is
// gone by then.
void functor_dies() {
  if (current)
    current->functor_dies();
}

void Engine::fail(const char* format, ...) {
  if (failed_)
    return;
  failed_ = true;
  int n = std::snprintf(message_, sizeof message_, "step %ld: ", step_);
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_ + n, sizeof message_ - static_cast<std::size_t>(n), format, args);
  va_end(args);
}

// ---- the model -------------------------------------------------------------

int Engine::new_signal(bool is_int) {
  MSig s;
  s.alive = true;
  s.is_int = is_int;
  s.body = false;
  s.blocked = false;
  s.room = 0;
  sigs_.push_back(std::move(s));
  return static_cast<int>(sigs_.size()) - 1;
}

int Engine::new_rec(Kind kind, int sid, bool is_int, int label, int recv, int other, int target, bool functor,
                    Key key) {
  Rec r;
  r.kind = kind;
  r.alive = true;
  r.connected = sid >= 0;
  r.is_int = is_int;
  r.sig = sid;
  r.label = label;
  r.recv = recv;
  r.other = other;
  r.target = target;
  r.cost = 1;
  r.functor = functor;
  r.group = 0;
  r.key = key;
  r.owner = -1;
  r.queued = false;
  int id = static_cast<int>(recs_.size());
  recs_.push_back(r);
  if (sid >= 0) {
    MSig& m = sigs_[sid];
    if (m.out.size() >= m.room)
      m.room = m.room ? 2 * m.room : 4; // made at connect, before the record goes in
    m.out.push_back(id);
    m.body = true;
  }
  if (other >= 0 && (kind == kChain || kind == kSignalSlot)) {
    sigs_[other].in.push_back(id);
    sigs_[other].body = true;
  }
  return id;
}

int Engine::handles(int id) const {
  int n = 0;
  for (int q = 0; q < kSlots; ++q)
    n += slot_rec_[q] == id;
  return n;
}

int Engine::followers(int id) const {
  int n = 0;
  for (const Rec& r : recs_)
    n += r.alive && r.kind == kForward && r.target == id;
  return n;
}

// True when a disconnect by target of pattern ends record id.
bool Engine::matches(int id, const Key& pattern) const {
  const Rec* r = &recs_[static_cast<std::size_t>(id)];
  // A group is the connection's own, whatever it calls, expired or not.
  if (pattern.by == kByGroup)
    return r->group == rank_of(pattern.what);
  if (r->kind == kForward)
    r = &recs_[static_cast<std::size_t>(r->target)];
  // A connection whose owner has expired is on no receiver any more.
  if (r->owner >= 0 && !owners_[static_cast<std::size_t>(r->owner)].alive)
    return false;
  const Key& k = r->key;
  if (pattern.by == kByReceiver)
    return (k.by == kByMember || k.by == kByTied) && k.who == pattern.who;
  if (pattern.by == kByGroup)
    return false; // see below
  return k.by == pattern.by && k.who == pattern.who && k.what == pattern.what;
}

// The record whose target a record calls: a forwarding record's, followed.
int Engine::base_of(int id) const {
  while (recs_[static_cast<std::size_t>(id)].kind == kForward)
    id = recs_[static_cast<std::size_t>(id)].target;
  return id;
}

// True when the record calls through an owner that has expired.
bool Engine::expired(int id) const {
  int o = recs_[static_cast<std::size_t>(base_of(id))].owner;
  return o >= 0 && !owners_[static_cast<std::size_t>(o)].alive;
}

// The live owner whose object is at who, or null.
Owner* Engine::owner_at(const void* who) const {
  for (const MOwner& m : owners_)
    if (m.alive && m.addr == who)
      return static_cast<Owner*>(const_cast<void*>(who));
  return nullptr;
}

// True while the signal's switch is on or a blocker of it blocks.
bool Engine::blocked_sig(int sid) const {
  if (sigs_[static_cast<std::size_t>(sid)].blocked)
    return true;
  for (int i = 0; i < kBlockers; ++i)
    if (blocker_sig_[i] == sid && blocker_blocks(i))
      return true;
  return false;
}

// What blocking() of blocker i says: it blocks, and what it blocks lives.
bool Engine::blocker_blocks(int i) const {
  if (!blocker_on_[i])
    return false;
  if (blocker_sig_[i] >= 0)
    return sigs_[static_cast<std::size_t>(blocker_sig_[i])].alive;
  return blocker_rec_[i] >= 0 && recs_[static_cast<std::size_t>(blocker_rec_[i])].alive;
}

// True while a blocker blocks the record.
bool Engine::blocked_rec(int id) const {
  for (int i = 0; i < kBlockers; ++i)
    if (blocker_rec_[i] == id && blocker_on_[i])
      return true;
  return false;
}

// The signal a call of the record emits, or -1.
int Engine::emits(int id) const {
  const Rec& r = recs_[static_cast<std::size_t>(id)];
  if (r.kind == kChain || r.kind == kSignalSlot)
    return r.other;
  if (r.kind == kForward)
    return emits(r.target);
  return -1;
}

// True when emitting signal from reaches signal to through connections.
bool Engine::reaches(int from, int to) const {
  if (from == to)
    return true;
  for (int id : sigs_[static_cast<std::size_t>(from)].out) {
    int next = emits(id);
    if (next >= 0 && reaches(next, to))
      return true;
  }
  return false;
}

void Engine::end_rec(int id) {
  Rec& r = recs_[static_cast<std::size_t>(id)];
  if (!r.alive)
    return;
  r.alive = false;
  if (r.sig >= 0)
    erase_value(sigs_[static_cast<std::size_t>(r.sig)].out, id);
  if (r.other >= 0 && (r.kind == kChain || r.kind == kSignalSlot))
    erase_value(sigs_[static_cast<std::size_t>(r.other)].in, id);
  for (int q = 0; q < kSlots; ++q)
    if (slot_rec_[q] == id)
      slot_rec_[q] = -1;
  forget(conn_rec_, id);
  forget(scoped_rec_, id);
  forget(blocker_rec_, id); // a blocker lets go of an ended connection
  for (std::size_t f = 0; f < recs_.size(); ++f)
    if (recs_[f].alive && recs_[f].kind == kForward && recs_[f].target == id)
      end_rec(static_cast<int>(f));
  Rec& again = recs_[static_cast<std::size_t>(id)];
  if (again.kind == kForward)
    maybe_free(again.target);
}

// A slot's record lives while a slot handle or a forwarding record holds it.
void Engine::maybe_free(int id) {
  const Rec& r = recs_[static_cast<std::size_t>(id)];
  if (r.alive && !r.connected && handles(id) == 0 && followers(id) == 0)
    end_rec(id);
}

// The signal is cleared or destroyed: its running walks end.
void Engine::signal_ends(int sid) {
  for (Frame& f : frames_)
    if (f.kind != kDirect && f.sid == sid)
      f.ended = true;
}

// References on the receiver, its own not counted: its destructor drops
// that one before anything else.
int Engine::refs_on(int rid) const {
  int n = 0;
  for (int i = 0; i < kRefs; ++i)
    n += ref_rid_[i] == rid;
  for (std::size_t other = 0; other < recvs_.size(); ++other)
    n += recvs_[other].alive && recvs_[other].refer == rid && static_cast<int>(other) != rid;
  return n;
}

// The receiver's invalidation: only a dynamic receiver acts on it.
void Engine::invalidate_recv(int rid) {
  MRecv& m = recvs_[static_cast<std::size_t>(rid)];
  if (!m.alive || m.kind != kDynamic)
    return;
  if (m.weak) {
    m.weak = false;
    --m.count;
  }
  for (int i = 0; i < kScopes; ++i)
    if (scope_rid_[i] == rid) {
      scope_rid_[i] = -1;
      if (counted_scope(i))
        --recvs_[static_cast<std::size_t>(rid)].count;
    }
  for (MRecv& other : recvs_) {
    if (other.alive && other.hold == rid) {
      other.hold = -1;
      --recvs_[static_cast<std::size_t>(rid)].count;
    }
    if (other.alive && other.limit == rid) {
      other.limit = -1;
      --recvs_[static_cast<std::size_t>(rid)].count;
    }
  }
  for (std::size_t id = 0; id < recs_.size(); ++id)
    if (recs_[id].alive && recs_[id].recv == rid)
      end_rec(static_cast<int>(id));
  check_delete(rid);
}

// After the receiver's destruction: every scope detached, every tracked slot
// ended, every data node freed.
void Engine::destroy_recv(int rid) {
  MRecv& m = recvs_[static_cast<std::size_t>(rid)];
  m.alive = false;
  m.data = 0;
  m.ptr = nullptr;
  // Its members go first, and may take the receivers they held with them;
  // its Limit scope invalidates a dynamic receiver it is on.
  int held = m.hold, referred = m.refer, limited = m.limit;
  m.hold = m.refer = m.limit = -1;
  for (int other : {referred, held, limited})
    if (other >= 0 && other != rid) {
      MRecv& o = recvs_[static_cast<std::size_t>(other)];
      if (other == limited && o.alive && o.kind == kDynamic) {
        --o.count; // the invalidation's walk detaches the scope
        invalidate_recv(other);
        continue;
      }
      --o.count;
      check_delete(other);
    }
  for (int i = 0; i < kScopes; ++i)
    if (scope_rid_[i] == rid)
      scope_rid_[i] = -1;
  for (MRecv& other : recvs_) {
    if (other.alive && other.hold == rid)
      other.hold = -1;
    if (other.alive && other.limit == rid)
      other.limit = -1;
  }
  for (std::size_t id = 0; id < recs_.size(); ++id)
    if (recs_[id].alive && recs_[id].recv == rid)
      end_rec(static_cast<int>(id));
}

void Engine::check_delete(int rid) {
  MRecv& m = recvs_[static_cast<std::size_t>(rid)];
  if (m.alive && m.kind == kDynamic && m.count == 0 && !m.floating)
    destroy_recv(rid);
}

// ---- emissions in the model ------------------------------------------------

void Engine::push_frame(FrameKind kind, int sid, int arg, bool is_int) {
  Frame f;
  f.kind = kind;
  f.sid = sid;
  f.is_int = is_int;
  f.ended = false;
  f.arg = arg;
  f.result = -1;
  f.pos = 0;
  if (kind != kDirect) {
    // Groups run in ascending order, each oldest first.
    f.entries = sigs_[static_cast<std::size_t>(sid)].out;
    std::stable_sort(f.entries.begin(), f.entries.end(), [this](int a, int b) {
      return recs_[static_cast<std::size_t>(a)].group < recs_[static_cast<std::size_t>(b)].group;
    });
  }
  frames_.push_back(std::move(f));
}

std::size_t Engine::floor_frame() const {
  for (std::size_t i = frames_.size(); i-- > 0;)
    if (frames_[i].kind != kChained)
      return i;
  return frames_.size();
}

// The record whose target the running emissions call next, at or above the
// frame floor: chained emissions are entered and left on the way, ended and
// blocked records passed by (as the blocks stand when the walk reaches them).
// -1 when the floor frame has nothing more to call.
int Engine::next_call(std::size_t floor) {
  for (;;) {
    std::size_t top = frames_.size() - 1;
    Frame& f = frames_[top];
    int e = -1;
    while (!f.ended && f.pos < f.entries.size()) {
      int id = f.entries[f.pos++];
      bool blocked = f.kind != kDirect && (blocked_sig(f.sid) || blocked_rec(id));
      if (recs_[static_cast<std::size_t>(id)].alive && !blocked) {
        const Rec& b = recs_[static_cast<std::size_t>(base_of(id))];
        if (!expired(id) && b.queued) {
          // The emission posts a closure and goes on.
          if (trace_)
            std::fprintf(stderr, "  frame %zu posts record %d's closure\n", top, id);
          pending_.push_back(Post{b.label, f.arg, b.owner});
          continue;
        }
        if (!expired(id)) {
          e = id;
          break;
        }
        // The call finds the owner expired: it calls nothing, and the
        // record on the owner ends, with every record that forwards to it.
        if (trace_)
          std::fprintf(stderr, "  frame %zu finds the owner of record %d expired\n", top, id);
        end_rec(base_of(id));
        continue;
      }
      if (trace_)
        std::fprintf(stderr, "  frame %zu skips record %d%s\n", top, id, blocked ? " (blocked)" : "");
    }
    if (trace_ && e < 0)
      std::fprintf(stderr, "  frame %zu (signal %d) is done%s\n", top, f.sid, f.ended ? ", ended" : "");
    if (e < 0) {
      if (top == floor)
        return -1;
      // A chain gives what its signal's emission returned: 0 for none.
      int result = f.result < 0 ? 0 : f.result;
      frames_.pop_back();
      if (frames_.back().is_int)
        frames_.back().result = result;
      continue;
    }
    int emitted = emits(e);
    if (emitted >= 0) {
      push_frame(kChained, emitted, f.arg, sigs_[static_cast<std::size_t>(emitted)].is_int);
      continue;
    }
    return e;
  }
}

int Engine::call(int label, int arg, Vorn::Connection* self) {
  if (failed_)
    return 0;
  std::size_t floor = floor_frame();
  if (floor == frames_.size()) {
    fail("target %d called outside any emission", label);
    return 0;
  }
  int e = next_call(floor);
  if (e < 0) {
    fail("target %d called, but the emission has nothing more to call", label);
    return 0;
  }
  const Rec& r = recs_[static_cast<std::size_t>(e)];
  std::size_t fi = frames_.size() - 1;
  if (trace_)
    std::fprintf(stderr, "  call %d (record %d, frame %zu)\n", label, e, fi);
  if (r.label != label) {
    fail("target %d called where %d (record %d) was due", label, r.label, e);
    return 0;
  }
  if (frames_[fi].arg != arg) {
    fail("target %d called with %d instead of %d", label, arg, frames_[fi].arg);
    return 0;
  }
  // A call on an owner holds it until it returns.
  int o = recs_[static_cast<std::size_t>(base_of(e))].owner;
  if (o >= 0 && !owners_[static_cast<std::size_t>(o)].alive) {
    fail("target %d (record %d) called, but its owner has expired", label, e);
    return 0;
  }
  if (o >= 0)
    ++owners_[static_cast<std::size_t>(o)].locks;
  // What the slot does while it runs.
  if (nest_ < 3 && frames_.size() < 8 && pick(3) == 0) {
    ++nest_;
    ++nested_;
    step();
    --nest_;
  }
  if (o >= 0) {
    --owners_[static_cast<std::size_t>(o)].locks;
    settle_owner(o);
  }
  if (failed_)
    return 0;
  if (self && !inexact_) {
    // An extended slot's own connection is connected while its record
    // lives; the slot may end itself through it (a one-shot slot).
    bool alive = recs_[static_cast<std::size_t>(e)].alive;
    if (self->connected() != alive) {
      fail("extended slot %d (record %d): its connection's connected() is %d", label, e, !alive);
      return 0;
    }
    if (alive && pick(3) == 0) {
      end_rec(e);
      self->disconnect();
    }
  }
  ++calls_;
  if (pick(20) == 0) {
    ++throws_;
    throw Thrown();
  }
  Frame& f = frames_[fi];
  if (f.is_int && f.kind != kDirect && pick(10) == 0) {
    Vorn::RetCode::ignore(); // the result is withheld
    return label;
  }
  if (f.is_int)
    f.result = label;
  return label;
}

int Engine::queued_call(int label, int arg) {
  if (failed_)
    return 0;
  if (runs_.empty()) {
    fail("queued target %d called outside the queue's run()", label);
    return 0;
  }
  Run& run = runs_.back();
  // Closures whose owner has expired were run, and called nothing.
  while (run.pos < run.posts.size() && run.posts[run.pos].owner >= 0 &&
         !owners_[static_cast<std::size_t>(run.posts[run.pos].owner)].alive)
    ++run.pos;
  if (run.pos == run.posts.size()) {
    fail("queued target %d called, but the run has nothing more to call", label);
    return 0;
  }
  Post due = run.posts[run.pos++];
  if (trace_)
    std::fprintf(stderr, "  queued call %d(%d)\n", label, arg);
  if (due.label != label || due.arg != arg) {
    fail("queued target %d(%d) called where %d(%d) was due", label, arg, due.label, due.arg);
    return 0;
  }
  // The closure holds its owner until the target returns.
  if (due.owner >= 0)
    ++owners_[static_cast<std::size_t>(due.owner)].locks;
  if (nest_ < 3 && frames_.size() < 8 && pick(3) == 0) {
    ++nest_;
    ++nested_;
    step();
    --nest_;
  }
  if (due.owner >= 0) {
    --owners_[static_cast<std::size_t>(due.owner)].locks;
    settle_owner(due.owner);
  }
  if (failed_)
    return 0;
  ++calls_;
  if (pick(20) == 0) {
    ++throws_;
    throw Thrown(); // from run(): the closures after it stay pending
  }
  return label;
}

// What an emission or a direct call returned, against the last result the
// model kept (-1: none): an int, 0 for none; an Optional, empty for none; a
// pointer to the result's cell, null for none.
bool same_result(int got, int want) {
  return got == (want < 0 ? 0 : want);
}
bool same_result(const std::optional<int>& got, int want) {
  return want < 0 ? !got : got == want;
}
bool same_result(int* got, int want) {
  return got == (want < 0 ? nullptr : &cell(want));
}
long shown(int got) {
  return got;
}
long shown(const std::optional<int>& got) {
  return got ? *got : -1;
}
long shown(int* got) {
  return got ? *got : -1;
}

// After an emission or a direct call returned normally: nothing more may be
// due, and one with a result returns the last result the model kept.
template <class T>
void Engine::drain(std::size_t fi, bool is_int, const T& got) {
  if (!failed_) {
    int e = next_call(fi);
    if (e >= 0) {
      const Rec& r = recs_[static_cast<std::size_t>(e)];
      fail("the emission ended before target %d (record %d, kind %d, signal %d, receiver %d) was called", r.label, e,
           r.kind, r.sig, r.recv);
      if (trace_)
        for (std::size_t i = 0; i < frames_.size(); ++i)
          std::fprintf(stderr, "  frame %zu: kind %d signal %d ended %d at %zu of %zu\n", i, frames_[i].kind,
                       frames_[i].sid, frames_[i].ended, frames_[i].pos, frames_[i].entries.size());
    }
    else if (is_int && !same_result(got, frames_[fi].result))
      fail("the emission returned %ld where the model has %d (-1: none)", shown(got), frames_[fi].result);
  }
  frames_.resize(fi);
}

// ---- steps -------------------------------------------------------------------

void Engine::step() {
  if (restricted_) {
    // Inside a function object's destructor: only steps that cannot reach a
    // place of the pool that is being assigned or reset further up, and
    // while the model lags behind the library, only those that need no
    // receiver and call nothing; while a disconnect by target runs, only
    // ends of connections.
    int what = static_cast<int>(pick(6));
    if (inexact_ && (what == 0 || what == 1 || what == 5))
      return;
    if (matching_ && what != 4)
      return;
    if (trace_)
      std::fprintf(stderr, "step %ld, depth %d: restricted operation %d\n", step_, nest_, what);
    switch (what) {
    case 0:
      connect(static_cast<int>(pick(kSignals)));
      break;
    case 1:
      if (!inexact_)
        emit(static_cast<int>(pick(kSignals)));
      break;
    case 2:
      clear(static_cast<int>(pick(kSignals)));
      break;
    case 3:
      destroy_signal(static_cast<int>(pick(kSignals)));
      break;
    case 4:
      disconnect_connection(static_cast<int>(pick(kConns)));
      break;
    default:
      end_receiver(static_cast<int>(pick(kReceivers)));
      break;
    }
    return;
  }
  static const int weights[] = {3, 2, 14, 8, 2, 5, 6, 3, 3, 6, 5, 6, 5, 4, 4, 2, 4, 3, 2, 4, 4};
  int total = 0;
  for (int w : weights)
    total += w;
  int r = static_cast<int>(pick(static_cast<unsigned>(total)));
  int op = 0;
  while (r >= weights[op])
    r -= weights[op++];
  static const char* const names[] = {"create signal", "destroy signal", "connect", "emit", "clear",
                                      "connection", "make slot", "slot", "call slot", "receiver",
                                      "reference", "scope", "emit", "scoped connection", "blocker",
                                      "block signal", "disconnect by target", "move signal", "look",
                                      "owner", "run the queue"};
  static_assert(sizeof names / sizeof *names == sizeof weights / sizeof *weights, "a name per operation");
  if (trace_)
    std::fprintf(stderr, "step %ld, depth %d: operation %d (%s)\n", step_, nest_, op, names[op]);
  switch (op) {
  case 0:
    create_signal(static_cast<int>(pick(kSignals)));
    break;
  case 1:
    destroy_signal(static_cast<int>(pick(kSignals)));
    break;
  case 2:
    connect(static_cast<int>(pick(kSignals)));
    break;
  case 3:
    emit(static_cast<int>(pick(kSignals)));
    break;
  case 4:
    clear(static_cast<int>(pick(kSignals)));
    break;
  case 5:
    connection_step();
    break;
  case 6:
    make_slot(static_cast<int>(pick(kSlots)));
    break;
  case 7:
    slot_step();
    break;
  case 8:
    call_slot(static_cast<int>(pick(kSlots)));
    break;
  case 9:
    receiver_step();
    break;
  case 10:
    reference_step();
    break;
  case 11:
    scope_step();
    break;
  case 12:
    emit(static_cast<int>(pick(kSignals)));
    break;
  case 13:
    scoped_step();
    break;
  case 14:
    blocker_step();
    break;
  case 15:
    block_signal(static_cast<int>(pick(kSignals)));
    break;
  case 16:
    disconnect_target(static_cast<int>(pick(kSignals)));
    break;
  case 17:
    move_signal(static_cast<int>(pick(kSignals)));
    break;
  case 19:
    owner_step();
    break;
  case 20:
    if (!inexact_ && queue_)
      run_queue();
    break;
  default:
    // What the handles say, from inside a slot too (where the model is
    // exact).
    if (!inexact_)
      check_handles();
    break;
  }
}

void Engine::create_signal(int p) {
  if (sig_at_[p] >= 0)
    return;
  sig_at_[p] = new_signal(family(p) != kVoid);
  with_place(p, [](auto& s) { s.emplace(); });
}

void Engine::destroy_signal(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  if (trace_)
    std::fprintf(stderr, "  destroy signal %d (model %d)\n", p, sid);
  sig_at_[p] = -1;
  end_signal(sid, [&] { with_place(p, [](auto& s) { s.reset(); }); });
}

// The signal sid, at no place of the pool any more, ends as the library
// runs: destroyed, or move-assigned over. The model moves in the library's
// order, around it: the signal is empty to everything that the ends of its
// records do while it goes (they may emit a signal chained into it, which
// then calls nothing), and the records that call it end last.
template <class Library>
void Engine::end_signal(int sid, Library&& library) {
  signal_ends(sid);
  Vec<int> gone = sigs_[static_cast<std::size_t>(sid)].out;
  for (int id : gone)
    end_rec(id);
  sigs_[static_cast<std::size_t>(sid)].alive = false;
  library();
  sigs_[static_cast<std::size_t>(sid)].body = false;
  gone = sigs_[static_cast<std::size_t>(sid)].in;
  for (int id : gone)
    end_rec(id);
}

// Moves the signal at p: its connections and the chains into it go with it,
// and a running emission of it goes on over them.
void Engine::move_signal(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  int q = like(p);
  if (type_of(q) != type_of(p))
    return;
  int other = sig_at_[q];
  if (trace_)
    std::fprintf(stderr, "  move signal %d (model %d), place %d (model %d)\n", p, sid, q, other);
  switch (pick(3)) {
  case 0:
    if (other < 0) {
      // Into the empty place q; p is left empty and usable.
      sig_at_[q] = sid;
      sig_at_[p] = new_signal(family(p) != kVoid);
      with_places(p, q, [](auto& from, auto& to) { to.emplace(std::move(*from)); });
    } else {
      // Out through a temporary and back into a new signal at p.
      with_places(p, p, [](auto& place, auto&) {
        auto moved(std::move(*place));
        place.reset();
        place.emplace(std::move(moved));
      });
    }
    break;
  case 1: {
    // p = std::move(q): p's own signal ends, unless q is p.
    auto assign = [](auto& to, auto& from) { *to = std::move(*from); };
    if (other < 0)
      return;
    if (q == p) {
      with_places(p, q, assign);
      return;
    }
    sig_at_[p] = other;
    sig_at_[q] = new_signal(family(q) != kVoid);
    end_signal(sid, [&] { with_places(p, q, assign); });
    break;
  }
  default:
    if (other < 0)
      return;
    std::swap(sig_at_[p], sig_at_[q]);
    with_places(p, q, [&](auto& a, auto& b) {
      if (pick(2))
        a->swap(*b);
      else
        swap(*a, *b);
    });
    break;
  }
}

// Blocks or unblocks the signal at p; block() makes its body.
void Engine::block_signal(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  MSig& m = sigs_[static_cast<std::size_t>(sid)];
  if (pick(2)) {
    m.blocked = m.body = true;
    with_signal(p, [](auto& s) { s.block(); });
  } else {
    m.blocked = false;
    with_signal(p, [](auto& s) { s.unblock(); });
  }
}

void Engine::clear(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  if (trace_)
    std::fprintf(stderr, "  clear signal %d (model %d)\n", p, sid);
  // The model moves first: the signal is empty while its records' ends run.
  Vec<int> gone = sigs_[static_cast<std::size_t>(sid)].out;
  for (int id : gone)
    end_rec(id);
  signal_ends(sid);
  with_signal(p, [](auto& s) { s.clear(); });
}

// Ends every connection of the signal at p that calls a target, named by
// each form of Signal::disconnect: half the time the target of one of its
// connections, so that something is there to end.
void Engine::disconnect_target(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  Family f = family(p);
  const Vec<int>& out = sigs_[static_cast<std::size_t>(sid)].out;
  Key key;
  if (!out.empty() && pick(2)) {
    // (Not one whose owner has expired: its object is gone.)
    int id = out[pick(static_cast<unsigned>(out.size()))];
    const Rec& r = recs_[static_cast<std::size_t>(id)];
    key = expired(id) ? Key() : recs_[static_cast<std::size_t>(r.kind == kForward ? r.target : id)].key;
    if (key.by == kByTied || (key.by == kByMember && pick(3) == 0))
      key = Key{kByReceiver, key.who, 0};
  } else {
    // A tracked receiver, a plain one or a live owner's object.
    Recv* r = ptr(live_recv_at(static_cast<int>(pick(kReceivers))));
    int o = shared_at_[pick(kShared)];
    const void* who = r && pick(4) ? static_cast<const void*>(r) : &plain_[pick(2)];
    if (o >= 0 && pick(3) == 0 && owners_[static_cast<std::size_t>(o)].addr)
      who = owners_[static_cast<std::size_t>(o)].addr;
    switch (pick(6)) {
    case 0:
      key = Key{kByFunction, nullptr, static_cast<int>(pick(3))};
      break;
    case 1:
      // A member that connects: m, cm or v (v on a void signal) on a
      // receiver, rm on the signal of int&; m or v on a plain one.
      if (who == r)
        key = Key{kByMember, who, f == kRef ? 3 : static_cast<int>(pick(f == kInt ? 2 : 3))};
      else if (f != kRef && owner_at(who))
        key = Key{kByMember, who, static_cast<int>(pick(f == kInt ? 2 : 3))};
      else if (f != kRef)
        key = Key{kByMember, who, static_cast<int>(pick(f == kInt ? 1 : 2)) * 2};
      break;
    case 2:
      key = Key{kByReceiver, who, 0};
      break;
    case 3: {
      int tid = sig_at_[pick(kSignals)];
      if (tid >= 0)
        key = Key{kByChain, nullptr, tid};
      break;
    }
    case 4: {
      // A group (disconnect(Group)), or an end (disconnect(at_front)).
      int g = static_cast<int>(pick(7));
      key = Key{kByGroup, nullptr, g == 5 ? kAtFront : g == 6 ? kAtBack : g - 2};
      break;
    }
    default:
      key = functor_key(pick(2), static_cast<int>(pick(3)));
      break;
    }
  }
  if (key.by == kByNothing)
    return;
  with_signal(p, [&](auto& s) { end_matching(sid, key, [&] { return disconnect_by(s, key); }); });
}

// The library's disconnect by target that key names.
template <class S>
std::size_t Engine::disconnect_by(S& s, const Key& key) {
  constexpr bool is_void = std::is_same<S, VoidSignal>::value;
  int k = key.what;
  switch (key.by) {
  case kByFunction:
    if (pick(2))
      return k == 0 ? s.disconnect(&function<0>) : k == 1 ? s.disconnect(&function<1>) : s.disconnect(&function<2>);
    return k == 0   ? s.template disconnect<&function<0>>()
           : k == 1 ? s.template disconnect<&function<1>>()
                    : s.template disconnect<&function<2>>();
  case kByChain: {
    std::size_t n = 0;
    for (int t = 0; t < kSignals; ++t)
      if (sig_at_[t] == k)
        with_signal(t, [&](auto& other) { n = s.disconnect(other); });
    return n;
  }
  case kByFunctor:
    return k >= 3 ? s.disconnect(MoveOnly(k - 3)) : s.disconnect(Functor(k));
  case kByGroup:
    if (k == kAtFront || k == kAtBack)
      return s.disconnect(k == kAtFront ? Vorn::at_front : Vorn::at_back);
    return s.disconnect(Vorn::Group{k});
  default:
    break;
  }
  // By receiver, or by a member on it.
  if (Owner* owner = owner_at(key.who)) {
    // The owner's object, or a place holding the owner.
    int w = owner_handle(owner);
    auto on = [&](auto... member) -> std::size_t {
      if (w < 0)
        return s.disconnect(static_cast<const Owner*>(owner), member...);
      if (w < kShared)
        return s.disconnect(shared_[w], member...);
      return s.disconnect(weak_[w - kShared], member...);
    };
    if (key.by == kByReceiver)
      return on();
    if constexpr (is_void)
      if (k == 2)
        return on(&Owner::v);
    if (k == 3)
      return on(&Owner::em);
    return k == 0 ? on(&Owner::m) : on(&Owner::cm);
  }
  if (key.who == &plain_[0] || key.who == &plain_[1]) {
    Plain* plain = key.who == &plain_[0] ? &plain_[0] : &plain_[1];
    if (key.by == kByReceiver)
      return s.disconnect(static_cast<const Plain*>(plain));
    if constexpr (is_void)
      if (k == 2)
        return s.disconnect(plain, &Plain::v);
    return s.disconnect(*plain, &Plain::m);
  }
  Recv* r = static_cast<Recv*>(const_cast<void*>(key.who));
  if (key.by == kByReceiver)
    return s.disconnect(static_cast<const Recv*>(r));
  if constexpr (is_void)
    if (k == 2)
      return s.disconnect(r, &Recv::v);
  if (k == 4)
    return pick(2) ? s.disconnect(*r, &Recv::em) : s.template disconnect<&Recv::em>(r);
  if (k == 0)
    return pick(2) ? s.disconnect(*r, &Recv::m) : s.template disconnect<&Recv::m>(*r);
  return k == 1 ? s.disconnect(r, &Recv::cm) : s.disconnect(r, &Recv::rm);
}

// A place holding the owner whose object is owner, a shared one or a weak
// one, at random; -1 when none does (only running calls hold it).
int Engine::owner_handle(const Owner* owner) {
  int places[kShared + kWeak];
  int n = 0;
  for (int w = 0; w < kShared + kWeak; ++w) {
    int o = owner_place(w);
    if (o >= 0 && owners_[static_cast<std::size_t>(o)].alive && owners_[static_cast<std::size_t>(o)].addr == owner)
      places[n++] = w;
  }
  return n ? places[pick(static_cast<unsigned>(n))] : -1;
}

// The model ends the connections of signal sid that match key first, then
// the library; its count must be the model's.
template <class Library>
void Engine::end_matching(int sid, const Key& key, Library&& library) {
  Vec<int> gone;
  for (int id : sigs_[static_cast<std::size_t>(sid)].out)
    if (matches(id, key))
      gone.push_back(id);
  if (trace_)
    std::fprintf(stderr, "  disconnect by target %d/%d from signal %d: %zu to end\n", key.by, key.what, sid,
                 gone.size());
  for (int id : gone)
    end_rec(id);
  ++matching_;
  std::size_t n = library();
  --matching_;
  if (n != gone.size())
    fail("disconnect by target (%d/%d) on signal %d ended %zu connections, the model %zu", key.by, key.what, sid, n,
         gone.size());
}

// connect<Target>(receiver...), in a group, at an end (group kAtFront or
// kAtBack) or neither: the forms whose target is fixed at compile time.
template <auto Target, class S, class... T>
Vorn::Connection connect_fixed(S& s, bool grouped, int group, T&&... receiver) {
  return placed(
      grouped, group, [&s](auto&&... a) { return s.template connect<Target>(std::forward<decltype(a)>(a)...); },
      std::forward<T>(receiver)...);
}

// Keeps the connection in a place of the pool, scoped or not, or drops it.
// Inside a function object's destructor a scoped place may be the one being
// assigned or reset further up: only plain places are used there.
void Engine::keep_connection(int rec, Vorn::Connection&& c) {
  int scoped = restricted_ ? 0 : kScoped;
  int place = static_cast<int>(pick(static_cast<unsigned>(kConns + scoped + 1)));
  if (place < kConns) {
    conns_[place] = std::move(c);
    conn_rec_[place] = rec;
  } else if (place < kConns + scoped) {
    scope_connection(place - kConns, rec, std::move(c));
  }
}

void Engine::connect(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  int q = static_cast<int>(pick(kSlots / 2)) * 2 + p % 2; // a slot of the same signature, if any
  failing([&] { with_signal(p, [&](auto& s) { connect_to(s, sid, q); }); });
}

// Connects a member of an owner, or a function object tied to it, through
// connect (the signal's connect forms, grouped maybe), given the owner as a
// std::shared_ptr or a std::weak_ptr: an owner expired already gives a
// connection that is never called and ends when an emission reaches it.
template <class S, class Connect>
void Engine::connect_owner(Connect& connect, int sid) {
  constexpr bool is_int = !std::is_void<result_of_<S>>::value;
  int w = static_cast<int>(pick(kShared + kWeak));
  int o = owner_place(w);
  if (o < 0)
    return;
  const void* addr = owners_[static_cast<std::size_t>(o)].addr;
  auto owned = [&](auto&& target) {
    if (w < kShared)
      return connect(shared_[w], std::forward<decltype(target)>(target));
    return connect(weak_[w - kShared], std::forward<decltype(target)>(target));
  };
  // A member function needs an object: an owner that gives none (expired,
  // or holding a null pointer) connects nothing.
  bool object = owners_[static_cast<std::size_t>(o)].alive && addr;
  auto made = [&](Kind kind, int label, Key key) {
    return kind == kMember && !object ? -1 : owner_rec(kind, sid, is_int, label, o, key);
  };
  int label = owner_label(o);
  switch (pick(is_int ? 3 : 4)) {
  case 0:
    keep_connection(made(kMember, label, Key{kByMember, addr, 0}), owned(&Owner::m));
    break;
  case 1: {
    // Through an owner of a const object.
    int id = made(kMember, label + 1, Key{kByMember, addr, 1});
    keep_connection(id, w < kShared ? connect(std::shared_ptr<const Owner>(shared_[w]), &Owner::cm)
                                    : connect(std::weak_ptr<const Owner>(weak_[w - kShared]), &Owner::cm));
    break;
  }
  case 2: {
    label = new_label();
    int id = made(kReceiverFunctor, label, Key{kByTied, addr, 0});
    keep_connection(id, pick(2) ? owned(Functor(label, true)) : owned(MoveOnly(label, true)));
    break;
  }
  default:
    if constexpr (!is_int)
      keep_connection(made(kMember, label + 2, Key{kByMember, addr, 2}), owned(&Owner::v));
    break;
  }
}

// The owner that place w holds (a shared place, then a weak one), or -1.
int Engine::owner_place(int w) const {
  return w < kShared ? shared_at_[w] : weak_at_[w - kShared];
}

// The model's record of a slot on owner o: one made on an owner that has
// expired already names no receiver.
int Engine::owner_rec(Kind kind, int sid, bool is_int, int label, int o, Key key) {
  bool live = owners_[static_cast<std::size_t>(o)].alive && owners_[static_cast<std::size_t>(o)].addr;
  int id = new_rec(kind, sid, is_int, label, -1, -1, -1, kind == kReceiverFunctor, live ? key : Key());
  recs_[static_cast<std::size_t>(id)].owner = o;
  return id;
}

// Runs a step that makes one record, now and then with one of its first
// allocations made to fail. A failed step leaves the record unmade; only the
// signal bodies made before the failure stay.
template <class Step>
void Engine::failing(Step&& step) {
  std::size_t before = recs_.size();
  bool inject = pick(6) == 0;
  if (inject)
    alloc::fail_at(1 + pick(4));
  try {
    Inexact inexact(*this); // a failed record's function object dies unfollowed
    step();
  } catch (const std::bad_alloc&) {
    alloc::fail_at(0);
    ++failures_;
    for (std::size_t id = before; id < recs_.size(); ++id)
      unmake(static_cast<int>(id));
    for (int p = 0; p < kSignals; ++p)
      if (sig_at_[p] >= 0)
        with_signal(p, [&](auto& sig) {
          MSig& m = sigs_[static_cast<std::size_t>(sig_at_[p])];
          m.body = sig.body() != nullptr;
          m.room = m.body ? static_cast<Vorn::Body_*>(sig.body())->capacity_ : 0; // a table made stays
        });
    return;
  }
  alloc::fail_at(0);
}

// Takes back a record the model made for a step that failed.
void Engine::unmake(int id) {
  Rec& r = recs_[static_cast<std::size_t>(id)];
  r.alive = false;
  if (r.sig >= 0)
    erase_value(sigs_[static_cast<std::size_t>(r.sig)].out, id);
  if (r.other >= 0 && (r.kind == kChain || r.kind == kSignalSlot))
    erase_value(sigs_[static_cast<std::size_t>(r.other)].in, id);
}

template <class S>
void Engine::connect_to(S& s, int sid, int slot_place) {
  constexpr bool is_int = !std::is_void<result_of_<S>>::value;
  constexpr bool is_ref = std::is_reference<result_of_<S>>::value; // its members: rm
  int rid = live_recv_at(static_cast<int>(pick(kReceivers)));
  Plain& plain = plain_[pick(2)];
  // Now and then in a group of its own, through the connect forms that
  // take one; the model's record takes the group once it is made.
  // Or at an end: before or after every group.
  bool grouped = pick(4) == 0;
  int group = grouped ? static_cast<int>(pick(7)) - 2 : 0;
  if (group == 3 || group == 4)
    group = group == 3 ? kAtFront : kAtBack;
  auto connect = [&](auto&&... target) {
    return placed(
        grouped, group, [&s](auto&&... a) { return s.connect(std::forward<decltype(a)>(a)...); },
        std::forward<decltype(target)>(target)...);
  };
  std::size_t made = recs_.size();
  switch (pick(15)) {
  case 0: {
    // A function, given at run time or fixed at compile time.
    int k = static_cast<int>(pick(3));
    int id = new_rec(kFunction, sid, is_int, k + 1, -1, -1, -1, false, Key{kByFunction, nullptr, k});
    if (pick(2))
      keep_connection(id, k == 0 ? connect(&function<0>) : k == 1 ? connect(&function<1>) : connect(&function<2>));
    else
      keep_connection(id, k == 0   ? connect_fixed<&function<0>>(s, grouped, group)
                          : k == 1 ? connect_fixed<&function<1>>(s, grouped, group)
                                   : connect_fixed<&function<2>>(s, grouped, group));
    break;
  }
  case 1: {
    Functor f(new_label());
    int id = new_rec(kFunctor, sid, is_int, f.label, -1, -1, -1, true, functor_key(false, f.label));
    keep_connection(id, connect(f));
    break;
  }
  case 2: {
    int label = new_label();
    int id = new_rec(kFunctor, sid, is_int, label, -1, -1, -1, true, functor_key(true, label));
    keep_connection(id, connect(MoveOnly(label)));
    break;
  }
  case 3:
  case 4: {
    if (rid < 0)
      return;
    Recv* r = ptr(rid);
    int base = 1000 * (rid + 1);
    auto member = [&](int label_offset, int k) {
      return new_rec(kMember, sid, is_int, base + label_offset, rid, -1, -1, false, Key{kByMember, r, k});
    };
    if constexpr (is_ref) {
      keep_connection(member(3, 3), pick(2) ? connect(*r, &Recv::rm) : connect_fixed<&Recv::rm>(s, grouped, group, r));
    } else {
      switch (pick(is_int ? 3 : 4)) {
      case 0:
        keep_connection(member(0, 0), pick(2) ? connect(*r, &Recv::m) : connect_fixed<&Recv::m>(s, grouped, group, *r));
        break;
      case 1:
        keep_connection(member(0, 0), pick(2) ? connect(r, &Recv::m) : connect_fixed<&Recv::m>(s, grouped, group, r));
        break;
      case 2: {
        const Recv& c = *r;
        keep_connection(member(1, 1), connect(c, &Recv::cm));
        break;
      }
      default:
        if constexpr (!is_int)
          keep_connection(member(2, 2), connect(r, &Recv::v));
        break;
      }
    }
    break;
  }
  case 5: {
    if (rid < 0)
      return;
    int label = new_label();
    int id = new_rec(kReceiverFunctor, sid, is_int, label, rid, -1, -1, true, Key{kByTied, ptr(rid), 0});
    if (pick(2))
      keep_connection(id, connect(*ptr(rid), Functor(label)));
    else
      keep_connection(id, connect(ptr(rid), MoveOnly(label)));
    break;
  }
  case 6: {
    if (pick(2)) {
      keep_connection(new_rec(kFunction, sid, is_int, plain.label, -1, -1, -1, false, Key{kByMember, &plain, 0}),
                      connect(plain, &Plain::m));
    } else {
      // A function object given with a receiver that is not tracked.
      int label = new_label();
      keep_connection(new_rec(kFunctor, sid, is_int, label, -1, -1, -1, true, Key{kByTied, &plain, 0}),
                      connect(plain, Functor(label)));
    }
    break;
  }
  case 7:
  case 8: {
    int t = static_cast<int>(pick(kSignals));
    int tid = sig_at_[t];
    if (tid < 0 || reaches(tid, sid))
      return;
    with_signal(t, [&](auto& other) {
      if constexpr (chains_<S, std::decay_t<decltype(other)>>)
        keep_connection(new_rec(kChain, sid, is_int, 0, -1, tid, -1, false, Key{kByChain, nullptr, tid}),
                        connect(other));
    });
    break;
  }
  case 9: {
    // A slot called with its own connection, which it may end: a function
    // object or a function, a member of a receiver or an owner, a function
    // object tied to either; in a group or not.
    auto extended = [&](auto&&... target) {
      return placed(
          grouped, group, [&s](auto&&... a) { return s.connect_extended(std::forward<decltype(a)>(a)...); },
          std::forward<decltype(target)>(target)...);
    };
    switch (pick(4)) {
    case 0: {
      int label = pick(2) ? new_label() : 4;
      int id = new_rec(kExtended, sid, is_int, label, -1, -1, -1, label != 4);
      keep_connection(id, label != 4 ? extended(Extended(label)) : extended(&extended_function));
      break;
    }
    case 1: {
      if (rid < 0)
        return;
      Recv* r = ptr(rid);
      if (pick(2)) {
        int id = new_rec(kExtended, sid, is_int, 1000 * (rid + 1) + 4, rid, -1, -1, false, Key{kByMember, r, 4});
        keep_connection(id, pick(2) ? extended(*r, &Recv::em) : extended(r, &Recv::em));
      } else {
        int label = new_label();
        int id = new_rec(kExtended, sid, is_int, label, rid, -1, -1, true, Key{kByTied, r, 0});
        keep_connection(id, extended(*r, Extended(label)));
      }
      break;
    }
    case 2: {
      // On an owner: its member needs an object, its function object (quiet,
      // as every one tied to an owner) only a live owner.
      if constexpr (!is_ref) {
        int w = static_cast<int>(pick(kShared + kWeak));
        int o = owner_place(w);
        if (o < 0)
          return;
        const MOwner& m = owners_[static_cast<std::size_t>(o)];
        auto owned = [&](auto&& target) {
          if (w < kShared)
            return extended(shared_[w], std::forward<decltype(target)>(target));
          return extended(weak_[w - kShared], std::forward<decltype(target)>(target));
        };
        if (pick(2)) {
          int id = m.alive && m.addr ? owner_rec(kExtended, sid, is_int, owner_label(o) + 3, o,
                                                 Key{kByMember, m.addr, 3})
                                     : -1;
          keep_connection(id, owned(&Owner::em));
        } else {
          int label = new_label();
          int id = owner_rec(kExtended, sid, is_int, label, o, Key{kByTied, m.addr, 0});
          recs_[static_cast<std::size_t>(id)].functor = true;
          keep_connection(id, owned(Extended(label, true)));
        }
      }
      break;
    }
    default:
      // Only when no equal one is connected (connect_unique).
      connect_unique(s, sid, rid, grouped, group);
      break;
    }
    break;
  }
  case 10:
    // On an owner (not for a result that R() cannot make).
    if constexpr (!is_ref)
      connect_owner<S>(connect, sid);
    break;
  case 11:
    connect_unique(s, sid, rid, grouped, group);
    break;
  case 12:
  case 13:
    // Queued, to the engine's queue (not for a result that R() cannot make).
    if constexpr (!is_ref)
      connect_queued<S>(connect, sid);
    break;
  default:
    with_slot(slot_place, [&](auto& slot) {
      if constexpr (std::is_same<typename S::slot_type, typename std::decay_t<decltype(slot)>::value_type>::value) {
        int target = slot_rec_[slot_place];
        if (!slot || target < 0) {
          if (slot)
            keep_connection(-1, connect(*slot));
          return;
        }
        int other = emits(target);
        if (other >= 0 && reaches(other, sid))
          return;
        int id = new_rec(kForward, sid, is_int, recs_[static_cast<std::size_t>(target)].label, -1, -1, target, false);
        keep_connection(id, connect(*slot));
      }
    });
    break;
  }
  if (grouped && recs_.size() > made)
    recs_[made].group = rank_of(group);
}

// connect_unique with a target that disconnect can match: the model looks
// for an equal connection first, in the order an emission runs them (the
// oldest of the lowest group first), and the library must give that one, or
// connect anew when there is none.
template <class S>
void Engine::connect_unique(S& s, int sid, int rid, bool grouped, int group) {
  constexpr bool is_int = !std::is_void<result_of_<S>>::value;
  constexpr bool is_ref = std::is_reference<result_of_<S>>::value;
  auto unique = [&](auto&&... target) {
    return placed(
        grouped, group, [&s](auto&&... a) { return s.connect_unique(std::forward<decltype(a)>(a)...); },
        std::forward<decltype(target)>(target)...);
  };
  auto found = [&](const Key& key) {
    Vec<int> order = sigs_[static_cast<std::size_t>(sid)].out;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
      return recs_[static_cast<std::size_t>(a)].group < recs_[static_cast<std::size_t>(b)].group;
    });
    for (int id : order)
      if (matches(id, key))
        return id;
    return -1;
  };
  auto keep = [&](Kind kind, int label, int recv, int other, bool functor, const Key& key, auto&& library) {
    int id = found(key);
    bool made = id < 0;
    if (made)
      id = new_rec(kind, sid, is_int, label, recv, other, -1, functor, key);
    if (trace_)
      std::fprintf(stderr, "  connect_unique %d/%d on signal %d: %s record %d\n", key.by, key.what, sid,
                   made ? "makes" : "finds", id);
    Vorn::Connection c = library();
    if (!c.connected())
      fail("connect_unique (%d/%d) on signal %d gave an empty connection", key.by, key.what, sid);
    keep_connection(id, std::move(c));
  };
  switch (pick(4)) {
  case 0: {
    int k = static_cast<int>(pick(2));
    bool fixed = !grouped && pick(2);
    keep(kFunction, k + 1, -1, -1, false, Key{kByFunction, nullptr, k}, [&] {
      if (fixed)
        return k == 0 ? s.template connect_unique<&function<0>>() : s.template connect_unique<&function<1>>();
      return k == 0 ? unique(&function<0>) : unique(&function<1>);
    });
    break;
  }
  case 1: {
    // Half the time equal to a function object already connected.
    int label = new_label();
    bool move_only = pick(2);
    const Vec<int>& out = sigs_[static_cast<std::size_t>(sid)].out;
    if (!out.empty() && pick(2)) {
      const Rec& r = recs_[static_cast<std::size_t>(out[pick(static_cast<unsigned>(out.size()))])];
      if (r.key.by == kByFunctor) {
        move_only = r.key.what >= 3;
        label = r.key.what % 3 + 3 * new_label();
      }
    }
    keep(kFunctor, label, -1, -1, true, functor_key(move_only, label),
         [&] { return move_only ? unique(MoveOnly(label)) : unique(Functor(label)); });
    break;
  }
  case 2: {
    if (rid < 0)
      return;
    Recv* r = ptr(rid);
    int base = 1000 * (rid + 1);
    bool by_pointer = pick(2);
    if constexpr (is_ref)
      keep(kMember, base + 3, rid, -1, false, Key{kByMember, r, 3},
           [&] { return by_pointer ? unique(r, &Recv::rm) : unique(*r, &Recv::rm); });
    else
      keep(kMember, base, rid, -1, false, Key{kByMember, r, 0},
           [&] { return by_pointer ? unique(r, &Recv::m) : unique(*r, &Recv::m); });
    break;
  }
  default: {
    int t = static_cast<int>(pick(kSignals));
    int tid = sig_at_[t];
    if (tid < 0 || reaches(tid, sid))
      return;
    with_signal(t, [&](auto& other) {
      if constexpr (chains_<S, std::decay_t<decltype(other)>>)
        keep(kChain, 0, -1, tid, false, Key{kByChain, nullptr, tid}, [&] { return unique(other); });
    });
    break;
  }
  }
}

void Engine::emit(int p) {
  int sid = sig_at_[p];
  if (sid < 0)
    return;
  int arg = static_cast<int>(pick(100));
  bool by_const = pick(4) == 0;
  // Over a warm table or over the ring: every change a slot makes then
  // settles a walk of either kind.
  Vorn::test_warm_table_ = pick(2) == 0;
  if (trace_)
    std::fprintf(stderr, "  emit signal %d (model %d)\n", p, sid);
  push_frame(kExplicit, sid, arg, family(p) != kVoid);
  std::size_t fi = frames_.size() - 1;
  try {
    // The signal may be destroyed by its own emission: nothing of it is
    // touched afterwards.
    with_signal(p, [&](auto& s) {
      const auto& c = s;
      if constexpr (std::is_void<result_of_<std::decay_t<decltype(s)>>>::value) {
        by_const ? c(arg) : s.emit(arg);
        drain(fi, false, 0);
      } else {
        drain(fi, true, by_const ? c(arg) : s.emit(arg));
      }
    });
  } catch (const Thrown&) {
    frames_.resize(fi);
  }
}

void Engine::make_slot(int q) {
  failing([&] { make_slot_now(q); });
}

void Engine::make_slot_now(int q) {
  bool is_int = q % 2 == 1;
  int rid = live_recv_at(static_cast<int>(pick(kReceivers)));
  int id = -1;
  // The model moves first: the old record may die in the assignment, and its
  // function object's destructor may end the new one.
  auto fill = [&](auto& place, auto make) {
    auto made = make();
    int old = slot_rec_[q];
    slot_rec_[q] = id;
    if (old >= 0)
      maybe_free(old);
    place = made;
  };
  auto make_in = [&](auto& place) {
    typedef typename std::decay_t<decltype(place)>::value_type SlotT;
    typedef std::conditional_t<std::is_same<SlotT, IntSlot>::value, int(int), void(int)> Sig;
    switch (pick(7)) {
    case 0: {
      int k = static_cast<int>(pick(2));
      id = new_rec(kFunction, -1, is_int, k + 1, -1, -1, -1, false, Key{kByFunction, nullptr, k});
      // Made by slot(), or converted from the function.
      fill(place, [&] {
        if (pick(2))
          return k == 0 ? Vorn::slot<Sig>(&function<0>) : Vorn::slot<Sig>(&function<1>);
        return k == 0 ? SlotT(&function<0>) : SlotT(&function<1>);
      });
      break;
    }
    case 1: {
      int label = new_label();
      id = new_rec(kFunctor, -1, is_int, label, -1, -1, -1, true, functor_key(false, label));
      fill(place, [&] { return pick(2) ? Vorn::slot<Sig>(Functor(label)) : SlotT(Functor(label)); });
      break;
    }
    case 2: {
      if (rid < 0)
        return;
      int base = 1000 * (rid + 1);
      Recv* r = ptr(rid);
      if constexpr (std::is_same<SlotT, IntSlot>::value) {
        id = new_rec(kMember, -1, is_int, base, rid, -1, -1, false, Key{kByMember, r, 0});
        fill(place, [&] { return pick(2) ? Vorn::slot(*r, &Recv::m) : Vorn::slot<&Recv::m>(*r); });
      } else {
        id = new_rec(kMember, -1, is_int, base + 2, rid, -1, -1, false, Key{kByMember, r, 2});
        fill(place, [&] { return pick(2) ? Vorn::slot(r, &Recv::v) : Vorn::slot<&Recv::v>(r); });
      }
      break;
    }
    case 3: {
      if constexpr (std::is_same<SlotT, IntSlot>::value) {
        const Recv* r = ptr(rid);
        if (!r)
          return;
        id = new_rec(kMember, -1, is_int, 1000 * (rid + 1) + 1, rid, -1, -1, false, Key{kByMember, r, 1});
        fill(place, [&] { return Vorn::slot(r, &Recv::cm); });
      } else {
        Plain& plain = plain_[pick(2)];
        id = new_rec(kFunction, -1, is_int, plain.label + 2, -1, -1, -1, false, Key{kByMember, &plain, 2});
        fill(place, [&] { return Vorn::slot(plain, &Plain::v); });
      }
      break;
    }
    case 4: {
      // Binding adaptors: trailing arguments bound to values the target
      // checks, or hidden. Each adaptor is a record that follows the one it
      // wraps, as a connection made from a slot does.
      auto check = [](int got, int want) {
        if (got != want)
          current->fail("a bound argument is %d instead of %d", got, want);
      };
      switch (pick(3)) {
      case 0: {
        int label = new_label();
        int inner = new_rec(kFunctor, -1, is_int, label, -1, -1, -1, false);
        id = adapted(inner);
        typedef std::conditional_t<std::is_same<SlotT, IntSlot>::value, int(int, int), void(int, int)> Sig2;
        fill(place, [&] {
          return Vorn::bind(Vorn::slot<Sig2>([label, check, returns = 0](int a, int b) mutable {
                              int r = call_target(label, a);
                              ++returns; // the function object outlives its call
                              check(b, 7);
                              return r;
                            }),
                            7);
        });
        break;
      }
      case 1: {
        // A bind of a bind: the first binds the last argument.
        int label = new_label();
        int inner = new_rec(kFunctor, -1, is_int, label, -1, -1, -1, false);
        id = adapted(adapted(inner));
        typedef std::conditional_t<std::is_same<SlotT, IntSlot>::value, int(int, int, int), void(int, int, int)> Sig3;
        fill(place, [&] {
          return Vorn::bind(Vorn::bind(Vorn::slot<Sig3>([label, check, returns = 0](int a, int b, int c) mutable {
                                         int r = call_target(label, a);
                                         ++returns;
                                         check(b, 7);
                                         check(c, 8);
                                         return r;
                                       }),
                                       8),
                            7);
        });
        break;
      }
      default: {
        // A bind of a hide, around the slot at this place.
        int target = slot_rec_[q];
        if (!place || target < 0)
          return;
        id = adapted(adapted(target));
        fill(place, [&] { return Vorn::bind(Vorn::hide<int>(*place), 9); });
        break;
      }
      }
      break;
    }
    case 5: {
      // A member of an owner, given as a std::shared_ptr or a std::weak_ptr.
      int w = static_cast<int>(pick(kShared + kWeak));
      int o = owner_place(w);
      if (o < 0)
        return;
      const void* addr = owners_[static_cast<std::size_t>(o)].addr;
      int label = owner_label(o);
      auto on_owner = [&](auto member) {
        return w < kShared ? Vorn::slot(shared_[w], member) : Vorn::slot(weak_[w - kShared], member);
      };
      // An owner that gives no object gives an empty slot.
      bool object = owners_[static_cast<std::size_t>(o)].alive && addr;
      if constexpr (std::is_same<SlotT, IntSlot>::value) {
        id = object ? owner_rec(kMember, -1, is_int, label, o, Key{kByMember, addr, 0}) : -1;
        fill(place, [&] { return on_owner(&Owner::m); });
      } else {
        id = object ? owner_rec(kMember, -1, is_int, label + 2, o, Key{kByMember, addr, 2}) : -1;
        fill(place, [&] { return on_owner(&Owner::v); });
      }
      break;
    }
    default: {
      // A slot that emits a signal of the same signature (whose results
      // convert to the slot's).
      int p = static_cast<int>(pick(3)) * 2 + q % 2;
      int sid = sig_at_[p];
      if (sid < 0)
        return;
      with_signal(p, [&](auto& s) {
        if constexpr (makes_slot_<std::decay_t<decltype(s)>, SlotT>) {
          id = new_rec(kSignalSlot, -1, is_int, 0, -1, sid, -1, false, Key{kByChain, nullptr, sid});
          fill(place, [&] { return s.slot(); });
        }
      });
      break;
    }
    }
  };
  with_slot(q, make_in);
}

// The model of a bound or hiding slot's record around target: it calls what
// target calls and lives while target does and something holds it.
int Engine::adapted(int target) {
  const Rec& t = recs_[static_cast<std::size_t>(target)];
  return new_rec(kForward, -1, t.is_int, t.label, -1, -1, target, false);
}

void Engine::call_slot(int q) {
  int id = slot_rec_[q];
  if (id < 0)
    return;
  bool is_int = q % 2 == 1;
  int arg = static_cast<int>(pick(100));
  push_frame(kDirect, -1, arg, is_int);
  std::size_t fi = frames_.size() - 1;
  frames_[fi].entries.push_back(id);
  // A slot whose owner has expired gives R() and leaves the flag alone:
  // the typed layer withholds through an emission's walk, never the flag.
  bool withheld = false;
  int got = 0;
  try {
    if (is_int)
      got = islot_[q / 2]->call(arg);
    else
      (*vslot_[q / 2])(arg);
  } catch (const Thrown&) {
    frames_.resize(fi);
    return;
  }
  if ((Vorn::RetCode::check_ignore() != 0) != withheld)
    fail("a direct call of slot %d left the return-code flag %s", q, withheld ? "unset" : "set");
  drain(fi, is_int, got);
}

// The model moves first: the record's function object may act as it dies.
void Engine::disconnect_connection(int c) {
  // While a disconnect by target runs, a connection the model has ended
  // may still be connected: ending it here would change the count.
  if (!conns_[c] || (matching_ && conn_rec_[c] < 0))
    return;
  if (trace_)
    std::fprintf(stderr, "  disconnect connection %d (record %d)\n", c, conn_rec_[c]);
  if (conn_rec_[c] >= 0)
    end_rec(conn_rec_[c]);
  conns_[c]->disconnect();
}

void Engine::connection_step() {
  int c = static_cast<int>(pick(kConns));
  if (!conns_[c])
    return;
  switch (pick(4)) {
  case 0:
    disconnect_connection(c);
    break;
  case 1: {
    int d = static_cast<int>(pick(kConns));
    if (!conns_[d])
      return;
    *conns_[c] = *conns_[d];
    conn_rec_[c] = conn_rec_[d];
    break;
  }
  case 2:
    conns_[c].reset();
    conn_rec_[c] = -1;
    break;
  default:
    *conns_[c] = Vorn::Connection();
    conn_rec_[c] = -1;
    break;
  }
}

// Scoped place i takes connection c to record rec (-1: none), ending the
// connection it scoped before; the model moves first.
void Engine::scope_connection(int i, int rec, Vorn::Connection c) {
  int old = scoped_rec_[i];
  scoped_rec_[i] = rec;
  if (old >= 0)
    end_rec(old); // when old is rec, c empties before the scope takes it
  scoped_[i] = Vorn::ScopedConnection(c);
}

void Engine::destroy_scoped(int i) {
  int rec = scoped_rec_[i];
  scoped_rec_[i] = -1;
  if (rec >= 0)
    end_rec(rec);
  scoped_[i].reset();
}

void Engine::scoped_step() {
  int i = static_cast<int>(pick(kScoped));
  int j = static_cast<int>(pick(kScoped));
  int c = static_cast<int>(pick(kConns));
  switch (pick(5)) {
  case 0:
    // Scopes a connection of the pool, which more than one may scope.
    if (conns_[c])
      scope_connection(i, conn_rec_[c], *conns_[c]);
    break;
  case 1: {
    // i takes j's connection, moved into it or move-assigned over what it
    // scoped; j is left empty.
    if (i == j || !scoped_[j])
      return;
    int old = scoped_rec_[i];
    scoped_rec_[i] = scoped_rec_[j];
    scoped_rec_[j] = -1;
    if (old >= 0)
      end_rec(old);
    if (scoped_[i])
      *scoped_[i] = std::move(*scoped_[j]);
    else
      scoped_[i].emplace(std::move(*scoped_[j]));
    break;
  }
  case 2: {
    // Stops scoping: the connection stays, kept or dropped.
    if (!scoped_[i])
      return;
    int rec = scoped_rec_[i];
    scoped_rec_[i] = -1;
    keep_connection(rec, scoped_[i]->release());
    break;
  }
  case 3:
    if (!scoped_[i])
      return;
    if (scoped_rec_[i] >= 0)
      end_rec(scoped_rec_[i]);
    scoped_[i]->disconnect();
    break;
  default:
    destroy_scoped(i);
    break;
  }
}

// Owners made, copied into other places and released in any order, from
// inside their own calls too; weak places on them.
void Engine::owner_step() {
  int i = static_cast<int>(pick(kShared));
  int j = static_cast<int>(pick(kShared));
  switch (pick(4)) {
  case 0: {
    int o = static_cast<int>(owners_.size());
    bool together = pick(2);
    int label = owner_label(o);
    std::shared_ptr<Owner> p = together ? std::make_shared<Owner>(label) : std::shared_ptr<Owner>(new Owner(label));
    owners_.push_back(MOwner{true, together, 0, 0, p.get(), false});
    hold_owner(i, o, std::move(p));
    break;
  }
  case 1:
    hold_owner(i, shared_at_[j], shared_[j]);
    break;
  case 2:
    if (pick(2)) {
      hold_owner(i, -1, nullptr);
    } else {
      // An owner that holds a null pointer: alive while shared, it keeps
      // the function objects tied to it called; member functions refuse it.
      int o = static_cast<int>(owners_.size());
      std::shared_ptr<Owner> p(static_cast<Owner*>(nullptr));
      owners_.push_back(MOwner{true, false, 0, 0, nullptr, true});
      hold_owner(i, o, std::move(p));
    }
    break;
  default: {
    int k = static_cast<int>(pick(kWeak));
    weak_[k] = shared_[i];
    weak_at_[k] = shared_at_[i];
    break;
  }
  }
}

// Place i holds owner o (-1: none) through p; the owner it held is let go.
void Engine::hold_owner(int i, int o, std::shared_ptr<Owner> p) {
  int old = shared_at_[i];
  shared_at_[i] = o;
  if (o >= 0)
    ++owners_[static_cast<std::size_t>(o)].holders;
  shared_[i] = std::move(p);
  if (old >= 0) {
    --owners_[static_cast<std::size_t>(old)].holders;
    settle_owner(old);
  }
}

// The owner dies once neither a place nor a running call holds it.
void Engine::settle_owner(int o) {
  MOwner& m = owners_[static_cast<std::size_t>(o)];
  if (m.holders + m.locks == 0)
    m.alive = false;
}

// Runs the queue: the closures pending when it begins, in posting order; a
// closure posted meanwhile waits, and after a closure that throws the rest
// stay pending, in front of what was posted since.
void Engine::run_queue() {
  if (trace_)
    std::fprintf(stderr, "  run the queue (%zu pending)\n", pending_.size());
  Run run;
  run.posts = std::move(pending_);
  run.pos = 0;
  pending_ = Vec<Post>();
  runs_.push_back(std::move(run));
  std::size_t ran = 0;
  bool threw = false;
  try {
    ran = queue_->run();
  } catch (const Thrown&) {
    threw = true;
  }
  Run done = std::move(runs_.back());
  runs_.pop_back();
  if (failed_)
    return;
  if (threw) {
    Vec<Post> rest(done.posts.begin() + static_cast<std::ptrdiff_t>(done.pos), done.posts.end());
    rest.insert(rest.end(), pending_.begin(), pending_.end());
    pending_ = std::move(rest);
    return;
  }
  while (done.pos < done.posts.size() && done.posts[done.pos].owner >= 0 &&
         !owners_[static_cast<std::size_t>(done.posts[done.pos].owner)].alive)
    ++done.pos;
  if (done.pos != done.posts.size())
    fail("the queue's run() left %zu closures uncalled", done.posts.size() - done.pos);
  else if (ran != done.posts.size())
    fail("the queue's run() says %zu ran, the model has %zu", ran, done.posts.size());
}

// A queued connection: a function object tied to an owner, copied into each
// closure, or a function with no owner.
template <class S, class Connect>
void Engine::connect_queued(Connect& connect, int sid) {
  constexpr bool is_int = !std::is_void<result_of_<S>>::value;
  if (!queue_) // gone, at the teardown
    return;
  if (trace_)
    std::fprintf(stderr, "  connect queued to signal %d\n", sid);
  if (pick(3) == 0) {
    int id = new_rec(kFunction, sid, is_int, 5, -1, -1, -1, false);
    recs_[static_cast<std::size_t>(id)].queued = true;
    keep_connection(id, connect(Vorn::queued(*queue_), &queued_function));
    return;
  }
  int w = static_cast<int>(pick(kShared + kWeak));
  int o = owner_place(w);
  if (o < 0)
    return;
  int label = new_label();
  int id = owner_rec(kReceiverFunctor, sid, is_int, label, o,
                     Key{kByTied, owners_[static_cast<std::size_t>(o)].addr, 0});
  recs_[static_cast<std::size_t>(id)].queued = true;
  recs_[static_cast<std::size_t>(id)].functor = false; // a plain lambda, copied into each closure
  auto target = [label](int a) { return queued_target(label, a); };
  keep_connection(id, w < kShared ? connect(Vorn::queued(*queue_), shared_[w], target)
                                  : connect(Vorn::queued(*queue_), weak_[w - kShared], target));
}

void Engine::destroy_blocker(int i) {
  blocker_rec_[i] = -1;
  blocker_on_[i] = false;
  blocker_sig_[i] = -1;
  blockers_[i].reset();
}

// Blockers on the connections of the pool; several may block one.
void Engine::blocker_step() {
  int i = static_cast<int>(pick(kBlockers));
  int j = static_cast<int>(pick(kBlockers));
  int what = static_cast<int>(pick(8));
  if (trace_)
    std::fprintf(stderr, "  blocker %d (and %d): case %d\n", i, j, what);
  switch (what) {
  case 0: {
    int c = static_cast<int>(pick(kConns));
    if (!conns_[c])
      return;
    destroy_blocker(i);
    blocker_rec_[i] = conn_rec_[c];
    blocker_on_[i] = conn_rec_[c] >= 0; // nothing to block once it has ended
    blockers_[i].emplace(*conns_[c]);
    break;
  }
  case 1:
    // Moved into j; i stays, blocking nothing.
    if (i == j || !blockers_[i])
      return;
    destroy_blocker(j);
    blocker_rec_[j] = blocker_rec_[i];
    blocker_on_[j] = blocker_on_[i];
    blocker_sig_[j] = blocker_sig_[i];
    blocker_on_[i] = false;
    blockers_[j].emplace(std::move(*blockers_[i]));
    break;
  case 2:
    if (!blockers_[i])
      return;
    blocker_on_[i] = blocker_on_[i] || blocker_rec_[i] >= 0 ||
                     (blocker_sig_[i] >= 0 && sigs_[static_cast<std::size_t>(blocker_sig_[i])].alive);
    blockers_[i]->block();
    break;
  case 3:
    if (!blockers_[i])
      return;
    blocker_on_[i] = false;
    blockers_[i]->unblock();
    break;
  case 4: {
    // A blocker of a whole signal: it makes the signal's body.
    int p = static_cast<int>(pick(kSignals));
    int sid = sig_at_[p];
    if (sid < 0)
      return;
    destroy_blocker(i);
    blocker_sig_[i] = sid;
    blocker_on_[i] = true;
    sigs_[static_cast<std::size_t>(sid)].body = true;
    with_signal(p, [&](auto& s) { blockers_[i].emplace(s); });
    break;
  }
  case 5: {
    // A copy of i in j, copy-constructed or assigned over j's own block
    // (which it releases first): one more block on what i blocks, when i
    // blocks it.
    if (i == j || !blockers_[i])
      return;
    blocker_rec_[j] = blocker_rec_[i];
    blocker_sig_[j] = blocker_sig_[i];
    blocker_on_[j] = blocker_blocks(i);
    if (blockers_[j] && pick(2))
      *blockers_[j] = *blockers_[i];
    else
      blockers_[j].emplace(*blockers_[i]);
    break;
  }
  case 6: {
    // A blocker of a scoped connection, or one that blocks nothing.
    int k = static_cast<int>(pick(kScoped + 1));
    if (k < kScoped && !scoped_[k])
      return;
    destroy_blocker(i);
    if (k == kScoped) {
      blockers_[i].emplace();
      break;
    }
    blocker_rec_[i] = scoped_rec_[k];
    blocker_on_[i] = scoped_rec_[k] >= 0;
    blockers_[i].emplace(*scoped_[k]);
    break;
  }
  default:
    destroy_blocker(i);
    break;
  }
}

// Makes slot q a copy of slot r (the same signature), or engages it as one.
template <class SlotT>
void Engine::copy_slot(std::optional<SlotT>* pool, int q, int r) {
  std::optional<SlotT>& to = pool[q / 2];
  std::optional<SlotT>& from = pool[r / 2];
  if (!from)
    return;
  int old = slot_rec_[q];
  slot_rec_[q] = slot_rec_[r];
  if (old >= 0)
    maybe_free(old);
  if (to)
    *to = *from;
  else
    to.emplace(*from);
}

void Engine::slot_step() {
  int q = static_cast<int>(pick(kSlots));
  int id = slot_rec_[q];
  switch (pick(4)) {
  case 0: {
    // Ends the slot and every connection made from it.
    if (id >= 0)
      end_rec(id);
    with_slot(q, [](auto& s) {
      if (s)
        s->disconnect();
    });
    break;
  }
  case 1: {
    int r = static_cast<int>(pick(kSlots / 2)) * 2 + q % 2;
    if (q % 2 == 0)
      copy_slot(vslot_, q, r);
    else
      copy_slot(islot_, q, r);
    break;
  }
  case 2:
    slot_rec_[q] = -1;
    if (id >= 0)
      maybe_free(id);
    with_slot(q, [](auto& s) { s.reset(); });
    break;
  default:
    slot_rec_[q] = -1;
    if (id >= 0)
      maybe_free(id);
    with_slot(q, [](auto& s) {
      if (s)
        *s = std::decay_t<decltype(*s)>();
    });
    break;
  }
}

// Destroys a receiver that is not dynamic (never one a reference holds) or
// invalidates a dynamic one.
void Engine::end_receiver(int p) {
  int rid = live_recv_at(p);
  if (rid < 0)
    return;
  if (trace_)
    std::fprintf(stderr, "  end receiver %d (kind %d)\n", rid, recvs_[static_cast<std::size_t>(rid)].kind);
  MRecv& m = recvs_[static_cast<std::size_t>(rid)];
  Recv* r = m.ptr;
  if (m.kind == kDynamic) {
    {
      Inexact inexact(*this);
      r->invalid(false);
    }
    invalidate_recv(rid);
  } else if (refs_on(rid) == 0) {
    RecvKind kind = m.kind;
    m.dying = true;
    // The destructor body runs before anything of the receiver ends.
    if (!inexact_ && nest_ < 3 && pick(3) == 0)
      r->emit_when_destroyed(static_cast<int>(pick(kSignals)));
    {
      Inexact inexact(*this);
      if (kind == kHeap)
        delete r;
      else
        inline_[p].reset();
    }
    destroy_recv(rid);
  }
}

void Engine::receiver_step() {
  int p = static_cast<int>(pick(kReceivers));
  int rid = live_recv_at(p);
  if (rid < 0) {
    // A new receiver of any kind, where none is alive or dying (an optional
    // is empty already while its receiver's destructor runs).
    if (recv_at_[p] >= 0 && recvs_[static_cast<std::size_t>(recv_at_[p])].alive)
      return;
    RecvKind kind = static_cast<RecvKind>(pick(3));
    MRecv m;
    m.kind = kind;
    m.alive = true;
    m.count = 0;
    m.floating = true;
    m.weak = false;
    m.data = 0;
    m.hold = m.refer = m.limit = -1;
    m.dying = false;
    int new_rid = static_cast<int>(recvs_.size());
    int label = 1000 * (new_rid + 1);
    if (kind == kInline) {
      if (inline_[p])
        return; // still held by something the model lost: keep the place
      m.ptr = &inline_[p].emplace(label, false);
    } else {
      m.ptr = new Recv(label, kind == kDynamic);
    }
    recvs_.push_back(m);
    recv_at_[p] = new_rid;
    return;
  }
  MRecv& m = recvs_[static_cast<std::size_t>(rid)];
  Recv* r = m.ptr;
  int what = static_cast<int>(pick(9));
  if (trace_)
    std::fprintf(stderr, "  receiver %d (kind %d, place %d): case %d\n", rid, m.kind, p, what);
  if (what == 0) {
    end_receiver(p);
    return;
  }
  // The rest may delete receivers, whose slots then end in the library
  // before the model follows.
  Inexact inexact(*this);
  switch (what) {
  case 4: {
    // The receiver's own scope moves to another receiver, itself or none.
    int to = pick_holder_target();
    bool is_ptr = pick(2);
    r->hold(ptr(to), is_ptr); // may destroy r
    hold_moved(rid, to, is_ptr);
    break;
  }
  case 5: {
    int to = pick_holder_target();
    bool sink = pick(2);
    r->refer(ptr(to), sink); // may destroy r
    refer_moved(rid, to, sink);
    break;
  }
  case 6: {
    // The receiver's own Limit scope moves, which invalidates nothing.
    int to = pick_holder_target();
    bool is_ptr = pick(2);
    r->limit(ptr(to), is_ptr); // may destroy r
    move_holder(recvs_[static_cast<std::size_t>(rid)].limit, to, true, is_ptr, true);
    break;
  }
  case 7: {
    // Its Limit scope disconnects: a dynamic receiver it is on is
    // invalidated (r itself, maybe), any other is let go.
    int on = recvs_[static_cast<std::size_t>(rid)].limit;
    r->unlimit(); // may destroy r
    if (on >= 0 && recvs_[static_cast<std::size_t>(on)].kind == kDynamic)
      invalidate_recv(on);
    else if (on >= 0)
      move_holder(recvs_[static_cast<std::size_t>(rid)].limit, -1, true, false, false);
    break;
  }
  case 1:
    r->invalid(false); // does nothing to a receiver that is not dynamic
    invalidate_recv(rid);
    break;
  case 8: {
    // Vorn::disconnect(receiver): every slot tracked by it ends, its other
    // scopes stay. The model ends them first and counts the connections;
    // the library's count must be the model's (see end_matching).
    Vec<int> gone;
    std::size_t connected = 0;
    for (std::size_t id = 0; id < recs_.size(); ++id)
      if (recs_[id].alive && recs_[id].recv == rid) {
        gone.push_back(static_cast<int>(id));
        connected += recs_[id].sig >= 0;
      }
    if (trace_)
      std::fprintf(stderr, "  disconnect receiver %d: %zu slots, %zu connected\n", rid, gone.size(), connected);
    for (int id : gone)
      end_rec(id);
    ++matching_;
    std::size_t n = Vorn::disconnect(*r);
    --matching_;
    if (n != connected)
      fail("Vorn::disconnect(receiver %d) ended %zu connections, the model %zu", rid, n, connected);
    break;
  }
  case 2:
    r->register_data(new DataProbe);
    ++m.data;
    break;
  default:
    r->weaken();
    if (!m.weak) {
      m.weak = true;
      ++m.count;
    }
    break;
  }
}

// The model of a holder (a reference or a scope) moving from the receiver
// in `place` to receiver `to` (-1: none). A counted holder moves a count;
// sink clears the new receiver's floating claim, and a scope (same_sinks)
// sinks also the receiver it stays on. The old receiver is let go last, and
// may go.
void Engine::move_holder(int& place, int to, bool counted, bool sink, bool same_sinks) {
  int old = place;
  if (to == old) {
    if (to >= 0 && sink && same_sinks)
      recvs_[static_cast<std::size_t>(to)].floating = false;
    return;
  }
  place = to;
  if (to >= 0 && counted) {
    ++recvs_[static_cast<std::size_t>(to)].count;
    if (sink)
      recvs_[static_cast<std::size_t>(to)].floating = false;
  }
  if (old >= 0) {
    if (counted)
      --recvs_[static_cast<std::size_t>(old)].count;
    check_delete(old);
  }
}

// Scopes::Extend::set on receiver rid's own scope.
void Engine::hold_moved(int rid, int to, bool is_ptr) {
  move_holder(recvs_[static_cast<std::size_t>(rid)].hold, to, true, is_ptr, true);
}

// Reference::set on receiver rid's own reference.
void Engine::refer_moved(int rid, int to, bool sink) {
  move_holder(recvs_[static_cast<std::size_t>(rid)].refer, to, true, sink, false);
}

void Engine::reference_step() {
  Inexact inexact(*this); // may delete a receiver, as above
  int i = static_cast<int>(pick(kRefs));
  int p = static_cast<int>(pick(kReceivers + 1));
  int rid = p < kReceivers ? live_recv_at(p) : -1;
  int old = ref_rid_[i];
  auto assign = [&](int to, bool sink) { move_holder(ref_rid_[i], to, true, sink, false); };
  switch (pick(5)) {
  case 0:
    *refs_[i] = ptr(rid);
    assign(rid, false);
    break;
  case 1: {
    bool sink = pick(2);
    refs_[i]->set(ptr(rid), nullptr, sink);
    assign(rid, sink);
    break;
  }
  case 2: {
    int j = static_cast<int>(pick(kRefs));
    *refs_[i] = *refs_[j];
    assign(ref_rid_[j], false);
    break;
  }
  case 3:
    refs_[i]->set_sink();
    if (old >= 0)
      recvs_[static_cast<std::size_t>(old)].floating = false;
    break;
  default:
    refs_[i].reset();
    refs_[i].emplace();
    assign(-1, false);
    break;
  }
}

Vorn::Scope* Engine::scope(int i) {
  if (i < 2)
    return &*extend_[i];
  if (i < 4)
    return &*limit_[i - 2];
  return &*uncounted_[i - 4];
}

void Engine::reset_scope(int i) {
  if (i < 2)
    extend_[i].reset();
  else if (i < 4)
    limit_[i - 2].reset();
  else
    uncounted_[i - 4].reset();
}

void Engine::make_scope(int i) {
  if (i < 2)
    extend_[i].emplace();
  else if (i < 4)
    limit_[i - 2].emplace();
  else
    uncounted_[i - 4].emplace();
}

void Engine::set_scope(int i, Vorn::ObjectScoped* o, bool is_ptr) {
  if (i < 2)
    extend_[i]->set(o, o, is_ptr);
  else if (i < 4)
    limit_[i - 2]->set(o, o, is_ptr);
  else
    uncounted_[i - 4]->attach(o);
}

void Engine::scope_step() {
  Inexact inexact(*this); // may invalidate or delete a receiver
  int i = static_cast<int>(pick(kScopes));
  switch (pick(3)) {
  case 0: {
    int p = static_cast<int>(pick(kReceivers + 1));
    int rid = p < kReceivers ? live_recv_at(p) : -1;
    bool is_ptr = pick(2);
    set_scope(i, ptr(rid), is_ptr);
    bool counted = counted_scope(i);
    move_holder(scope_rid_[i], rid, counted, counted && is_ptr, true);
    break;
  }
  default:
    end_scope(i, pick(2) == 0);
    break;
  }
}

// Disconnects or destroys (and makes anew) scope i: a Limit invalidates a
// dynamic object, every other scope only detaches.
void Engine::end_scope(int i, bool destroy) {
  int old = scope_rid_[i];
  if (destroy) {
    reset_scope(i);
    make_scope(i);
  } else {
    scope(i)->disconnect(false);
  }
  if (old < 0)
    return;
  if (i >= 2 && i < 4 && recvs_[static_cast<std::size_t>(old)].kind == kDynamic)
    invalidate_recv(old);
  else
    move_holder(scope_rid_[i], -1, counted_scope(i), false, false);
}

// ---- checks ------------------------------------------------------------------

// The count a typed body keeps of its ring, the mark of each record that
// forwards to a prepared slot's record, and the emission table while it
// claims to hold the ring: each entry the callback record of the record at
// its place, oldest first.
void Engine::check_table(int p, const Vorn::Body_& b, std::size_t out) {
  if (b.records_ != out)
    return fail("signal %d: the body counts %zu records, its ring has %zu", p, b.records_, out);
  if (b.table_ok_ && static_cast<std::size_t>(b.table_end_ - b.table_) != out)
    return fail("signal %d: the table holds %zu entries, the ring %zu", p,
                static_cast<std::size_t>(b.table_end_ - b.table_), out);
  std::size_t i = 0;
  for (Vorn::ScopeNode* n = b.outgoing_.node_.prev_; n != &b.outgoing_.node_; n = n->prev_, ++i) {
    Vorn::Record_* r = Vorn::record_of_(n);
    if (r->kind_ == Vorn::Kind_::forward && !Vorn::ForwardMark_::on(r->callback()))
      return fail("signal %d: record %zu forwards to a prepared slot's record, unmarked", p, i);
    if (b.table_ok_ && std::memcmp(static_cast<const void*>(&b.table_[i]), static_cast<const void*>(&r->callback()),
                                   sizeof(Vorn::Callback_)) != 0)
      return fail("signal %d: table entry %zu is not its record's callback record", p, i);
  }
}

// Walks a ring from one of its nodes: every back link must match, and the
// walk must come back to the start.
std::size_t Engine::ring_length(Vorn::ScopeNode* start, const char* what, int who) {
  std::size_t n = 0;
  Vorn::ScopeNode* node = start;
  do {
    if (node->next_->prev_ != node) {
      fail("%s %d: a node's successor does not link back to it", what, who);
      return 0;
    }
    node = node->next_;
    if (++n > 100000) {
      fail("%s %d: the ring does not come back to its start", what, who);
      return 0;
    }
  } while (node != start);
  return n;
}

void Engine::check() {
  if (failed_)
    return;
  if (!frames_.empty() || nest_ != 0)
    fail("an emission frame is left over");
  if (Vorn::ignore_(0) != 0)
    fail("the return-code flag is set after the step");

  long expected_live = 0;
  for (int p = 0; p < kSignals && !failed_; ++p) {
    int sid = sig_at_[p];
    if (sid < 0)
      continue;
    const MSig& m = sigs_[static_cast<std::size_t>(sid)];
    expected_live += m.body + (m.body && m.room != 0); // the body and its emission table
    with_signal(p, [&](auto& s) {
      Vorn::Signal_::Impl* body = s.body();
      if (!body != !m.body) {
        fail("signal %d: body %s, the model says %s", p, body ? "made" : "missing", m.body ? "made" : "none");
        return;
      }
      if (!body)
        return;
      std::size_t out = ring_length(&body->outgoing_.node_, "outgoing ring of signal", p) - 1;
      std::size_t in = ring_length(&body->incoming_.node_, "incoming ring of signal", p) - 1;
      if (!failed_ && out != m.out.size())
        fail("signal %d: %zu outgoing links, the model has %zu", p, out, m.out.size());
      if (!failed_ && in != m.in.size())
        fail("signal %d: %zu incoming links, the model has %zu", p, in, m.in.size());
      for (Vorn::ScopeNode* n = body->outgoing_.node_.next_; n != &body->outgoing_.node_; n = n->next_)
        if (!static_cast<Vorn::SlotDependent*>(n)->parent())
          fail("signal %d: a cursor is left in the outgoing ring", p);
      if (!failed_)
        check_table(p, *static_cast<Vorn::Body_*>(body), out);
    });
  }

  int alive_recvs = 0;
  for (std::size_t rid = 0; rid < recvs_.size() && !failed_; ++rid) {
    const MRecv& m = recvs_[rid];
    if (!m.alive)
      continue;
    ++alive_recvs;
    expected_live += (m.kind != kInline) + m.data;
    Recv* r = m.ptr;
    if (r->count() != m.count || r->is_floating() != m.floating || r->weak() != m.weak) {
      fail("receiver %zu: count %u floating %d weak %d, the model says %u %d %d", rid, r->count(), r->is_floating(),
           r->weak(), m.count, m.floating, m.weak);
      break;
    }
    // The receiver's ring, reached through a probe scope of our own.
    std::size_t nodes = 2 + static_cast<std::size_t>(m.data);
    for (int i = 0; i < kScopes; ++i)
      nodes += scope_rid_[i] == static_cast<int>(rid);
    for (const MRecv& other : recvs_)
      nodes += (other.alive && other.hold == static_cast<int>(rid)) + (other.alive && other.limit == static_cast<int>(rid));
    if (r->held() != ptr(m.hold) || r->referred() != ptr(m.refer) || r->limited() != ptr(m.limit)) {
      fail("receiver %zu: its own scope and reference are on %p and %p, the model says receivers %d and %d", rid,
           static_cast<void*>(r->held()), static_cast<void*>(r->referred()), m.hold, m.refer);
      break;
    }
    for (const Rec& rec : recs_)
      nodes += rec.alive && rec.recv == static_cast<int>(rid);
    UncountedScope probe;
    probe.attach(r);
    std::size_t n = ring_length(&probe, "ring of receiver", static_cast<int>(rid));
    if (!failed_ && n != nodes)
      fail("receiver %zu: %zu nodes in its ring, the model has %zu", rid, n, nodes);
  }
  if (failed_)
    return;

  int functors = 0;
  Vec<int> weak(owners_.size(), 0); // std::weak_ptrs on each owner
  for (const Rec& rec : recs_)
    if (rec.alive) {
      expected_live += rec.cost;
      functors += rec.functor;
      if (rec.owner >= 0)
        ++weak[static_cast<std::size_t>(rec.owner)];
    }
  for (int o : weak_at_)
    if (o >= 0)
      ++weak[static_cast<std::size_t>(o)];
  // Each closure still in the queue, or running, is one allocation and
  // holds a std::weak_ptr on its owner.
  auto closure = [&](const Post& post) {
    ++expected_live;
    if (post.owner >= 0)
      ++weak[static_cast<std::size_t>(post.owner)];
  };
  for (const Post& post : pending_)
    closure(post);
  // The queue itself, and its state, which a queued connection holds weakly
  // (one allocation with its control block).
  bool queued_alive = false;
  for (const Rec& rec : recs_)
    queued_alive = queued_alive || (rec.alive && rec.queued);
  expected_live += (queue_ != nullptr) + (queue_ != nullptr || queued_alive);
  for (const Run& run : runs_)
    for (std::size_t i = run.pos ? run.pos - 1 : 0; i < run.posts.size(); ++i)
      closure(run.posts[i]);
  // An owner's object lives while it is alive, its control block while
  // anything is on it; make_shared put both in one allocation.
  int owners = 0;
  for (std::size_t o = 0; o < owners_.size(); ++o) {
    const MOwner& m = owners_[o];
    bool block = m.alive || weak[o];
    bool object = m.alive && !m.null;
    owners += object;
    expected_live += m.together ? block : object + block;
  }

  for (int i = 0; i < kRefs; ++i) {
    Vorn::ObjectReferenced* want = ptr(ref_rid_[i]);
    if (refs_[i]->object() != want)
      fail("reference %d: holds %p, the model says %p", i, static_cast<void*>(refs_[i]->object()),
           static_cast<void*>(want));
  }
  for (int i = 0; i < kScopes; ++i) {
    Vorn::ObjectScoped* want = ptr(scope_rid_[i]);
    if (scope(i)->object() != want)
      fail("scope %d: on %p, the model says %p", i, static_cast<void*>(scope(i)->object()), static_cast<void*>(want));
  }
  check_handles();
  for (int q = 0; q < kSlots && !failed_; ++q) {
    int id = slot_rec_[q];
    with_slot(q, [&](auto& s) {
      bool connected = s && s->connected();
      if (connected != (id >= 0)) {
        fail("slot %d (record %d): connected() is %d", q, id, connected);
        return;
      }
      if (!connected)
        return;
      std::size_t want = 1 + static_cast<std::size_t>(handles(id) + followers(id));
      std::size_t n = ring_length(&s->scope(), "ring of the record of slot", q);
      if (!failed_ && n != want)
        fail("slot %d (record %d): %zu nodes in its record's ring, the model has %zu", q, id, n, want);
    });
  }
  if (failed_)
    return;
  if (live_receivers != alive_recvs)
    fail("%d receivers alive, the model has %d", live_receivers, alive_recvs);
  else if (live_functors != functors)
    fail("%d function objects alive, the model has %d", live_functors, functors);
  else if (live_owners != owners)
    fail("%d owners alive, the model has %d", live_owners, owners);
  else if (alloc::live() - base_live_ != expected_live)
    fail("%ld allocations live, the model has %ld", alloc::live() - base_live_, expected_live);
}

// What signals, connections, scoped connections and blockers say of
// themselves: it holds at any time, inside a slot too.
void Engine::check_handles() {
  for (int p = 0; p < kSignals && !failed_; ++p) {
    int sid = sig_at_[p];
    if (sid < 0)
      continue;
    const MSig& m = sigs_[static_cast<std::size_t>(sid)];
    // Connections whose owner has expired are not counted.
    std::size_t counted = 0;
    for (int id : m.out)
      counted += !expired(id);
    with_signal(p, [&](auto& s) {
      if (s.size() != counted || s.empty() != (counted == 0))
        fail("signal %d: size() is %zu and empty() %d with %zu connections counted", p, s.size(), s.empty(), counted);
      else if (s.blocked() != blocked_sig(sid))
        fail("signal %d: blocked() is %d", p, s.blocked());
    });
  }
  auto live = [this](int id) { return id >= 0 && recs_[static_cast<std::size_t>(id)].alive; };
  for (int c = 0; c < kConns; ++c) {
    int id = conn_rec_[c];
    if (!conns_[c] || failed_)
      continue;
    bool blocked = live(id) && blocked_rec(id);
    if (conns_[c]->connected() != live(id))
      fail("connection %d (record %d): connected() is %d", c, id, !live(id));
    else if (Vorn::blocked(*conns_[c]) != blocked)
      fail("connection %d (record %d): blocked() is %d", c, id, !blocked);
  }
  for (int i = 0; i < kScoped; ++i)
    if (scoped_[i] && scoped_[i]->connected() != live(scoped_rec_[i]))
      fail("scoped connection %d (record %d): connected() is %d", i, scoped_rec_[i], !live(scoped_rec_[i]));
  for (int i = 0; i < kBlockers; ++i) {
    bool blocking = blocker_blocks(i);
    if (blockers_[i] && blockers_[i]->blocking() != blocking)
      fail("blocker %d (record %d, signal %d): blocking() is %d", i, blocker_rec_[i], blocker_sig_[i], !blocking);
    else if (blockers_[i] && blocker_sig_[i] >= 0 && blockers_[i]->connection() != Vorn::Connection())
      fail("blocker %d of signal %d: connection() is not empty", i, blocker_sig_[i]);
  }
  // Vorn::connected(receiver): a connection on it is connected to a signal.
  for (int p = 0; p < kReceivers && !failed_; ++p) {
    int rid = live_recv_at(p);
    if (rid < 0)
      continue;
    bool any = false;
    for (const Rec& r : recs_)
      any = any || (r.alive && r.recv == rid && r.sig >= 0);
    if (Vorn::connected(*recvs_[static_cast<std::size_t>(rid)].ptr) != any)
      fail("receiver %d: Vorn::connected() is %d", rid, !any);
  }
}

// ---- the sequence ----------------------------------------------------------------

// Destroys everything, in an order the stream picks, checking after each.
void Engine::teardown() {
  Inexact inexact(*this);
  // The queue goes first, its pending closures destroyed unrun: a queued
  // connection left finds it gone.
  queue_.reset();
  pending_ = Vec<Post>();
  for (;;) {
    if (failed_)
      return;
    // What is left: signals, slots, connections, references, scopes,
    // receivers that are not dynamic, scoped connections, blockers, and the
    // places of owners.
    int places[kSignals + kSlots + kConns + kRefs + kScopes + 2 * kReceivers + kScoped + kBlockers + kShared + kWeak];
    int n = 0;
    for (int p = 0; p < kSignals; ++p)
      if (sig_at_[p] >= 0)
        places[n++] = p;
    for (int q = 0; q < kSlots; ++q) {
      bool engaged = q % 2 == 0 ? vslot_[q / 2].has_value() : islot_[q / 2].has_value();
      if (engaged)
        places[n++] = 100 + q;
    }
    for (int c = 0; c < kConns; ++c)
      if (conns_[c])
        places[n++] = 200 + c;
    for (int i = 0; i < kRefs; ++i)
      if (ref_rid_[i] >= 0)
        places[n++] = 300 + i;
    for (int i = 0; i < kScopes; ++i)
      if (scope_rid_[i] >= 0)
        places[n++] = 400 + i;
    for (int p = 0; p < kReceivers; ++p) {
      int rid = live_recv_at(p);
      if (rid >= 0 && recvs_[static_cast<std::size_t>(rid)].kind != kDynamic && refs_on(rid) == 0)
        places[n++] = 500 + p;
      if (rid >= 0 && (recvs_[static_cast<std::size_t>(rid)].hold >= 0 || recvs_[static_cast<std::size_t>(rid)].refer >= 0 ||
                       recvs_[static_cast<std::size_t>(rid)].limit >= 0))
        places[n++] = 600 + p;
    }
    for (int i = 0; i < kScoped; ++i)
      if (scoped_[i])
        places[n++] = 700 + i;
    for (int i = 0; i < kBlockers; ++i)
      if (blockers_[i])
        places[n++] = 800 + i;
    for (int i = 0; i < kShared; ++i)
      if (shared_at_[i] >= 0)
        places[n++] = 900 + i;
    for (int i = 0; i < kWeak; ++i)
      if (weak_at_[i] >= 0)
        places[n++] = 1000 + i;
    if (n == 0)
      break;
    int place = places[pick(static_cast<unsigned>(n))];
    ++step_;
    int at = place % 100;
    switch (place / 100) {
    case 0:
      destroy_signal(at);
      break;
    case 1: {
      int id = slot_rec_[at];
      slot_rec_[at] = -1;
      with_slot(at, [](auto& s) { s.reset(); });
      if (id >= 0)
        maybe_free(id);
      break;
    }
    case 2:
      conns_[at].reset();
      conn_rec_[at] = -1;
      break;
    case 3:
      refs_[at].reset();
      refs_[at].emplace();
      move_holder(ref_rid_[at], -1, true, false, false);
      break;
    case 4:
      end_scope(at, true);
      break;
    case 7:
      destroy_scoped(at);
      break;
    case 8:
      destroy_blocker(at);
      break;
    case 9:
      hold_owner(at, -1, nullptr);
      break;
    case 10:
      weak_[at].reset();
      weak_at_[at] = -1;
      break;
    case 6: {
      // The receiver lets go of what it holds itself; that may destroy it.
      int rid = recv_at_[at];
      Recv* r = recvs_[static_cast<std::size_t>(rid)].ptr;
      if (recvs_[static_cast<std::size_t>(rid)].refer >= 0) {
        r->refer(nullptr, false);
        refer_moved(rid, -1, false);
      } else if (recvs_[static_cast<std::size_t>(rid)].limit >= 0) {
        r->limit(nullptr, false);
        move_holder(recvs_[static_cast<std::size_t>(rid)].limit, -1, true, false, false);
      } else {
        r->hold(nullptr, false);
        hold_moved(rid, -1, false);
      }
      break;
    }
    default: {
      int rid = recv_at_[at];
      if (recvs_[static_cast<std::size_t>(rid)].kind == kHeap)
        delete recvs_[static_cast<std::size_t>(rid)].ptr;
      else
        inline_[at].reset();
      destroy_recv(rid);
      break;
    }
    }
    check();
  }
  // Dynamic receivers nothing holds any more but their own floating claim
  // or weak reference: sunk, invalidated and released.
  for (std::size_t rid = 0; rid < recvs_.size(); ++rid) {
    MRecv& m = recvs_[rid];
    if (!m.alive)
      continue;
    {
      Vorn::Reference last;
      last.set(m.ptr, nullptr, true);
      m.ptr->invalid(false);
    }
    destroy_recv(static_cast<int>(rid));
  }
  for (int i = 0; i < kRefs; ++i)
    refs_[i].reset();
  for (int i = 0; i < kScopes; ++i)
    reset_scope(i);
  if (alloc::live() != base_live_)
    fail("teardown: %ld allocations still live", alloc::live() - base_live_);
  else if (live_receivers || live_functors || live_data || live_owners)
    fail("teardown: %d receivers, %d function objects, %d data nodes, %d owners still alive", live_receivers,
         live_functors, live_data, live_owners);
}

Outcome Engine::run(long max_steps) {
  base_live_ = alloc::live();
  queue_ = std::make_unique<Vorn::Queue>();
  for (int p = 0; p < kSignals; ++p)
    create_signal(p);
  long steps = 0;
  while (steps < max_steps && !src_.exhausted() && !failed_) {
    ++step_;
    ++steps;
    step();
    check();
  }
  teardown();
  Outcome o;
  o.ok = !failed_;
  o.steps = steps;
  o.failed_step = failed_ ? step_ : 0;
  o.message = message_;
  o.calls = calls_;
  o.throws = throws_;
  o.nested = nested_;
  o.failures = failures_;
  return o;
}

} // namespace

Outcome run(Source& source, long max_steps) {
  if (live_receivers || live_functors || live_data || live_owners) {
    Outcome o;
    o.ok = false;
    o.steps = 0;
    o.failed_step = 0;
    o.message = "probe objects of an earlier failed sequence are still alive";
    o.calls = o.throws = o.nested = o.failures = 0;
    return o;
  }
  Engine e(source);
  return e.run(max_steps);
}

} // namespace engine
