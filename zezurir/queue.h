// SPDX-License-Identifier: MIT
// Delivery to other threads. A Vorn::Queue holds closures that any thread
// posts and one thread, its owner, runs; Vorn::queued(queue), or
// Vorn::queued(post) for any executor, is the first argument of the connect
// forms whose slot runs in that thread:
//
//     Vorn::Queue ui;                                        // run by the UI thread
//     model.changed.connect(Vorn::queued(ui), view, &View::refresh);  // view: std::shared_ptr<View>
//     model.changed(42);                                     // any thread: posts a closure
//     ui.run();                                              // the UI thread: view->refresh(42)
//
// Signals, records and receivers stay used by one thread at a time: what
// crosses threads is a closure that holds copies of the arguments, a copy of
// the target and a std::weak_ptr to the owner, never a record, a signal or a
// receiver. The emission checks the owner with expired() and never locks it
// (a lock could drop the last reference and run the owner's destructor in the
// emitting thread); the closure locks it in the queue's thread. The core
// gains no lock: the one mutex is the queue's. This header is opt-in, and a
// program that does not connect a queued slot pays nothing for it.
#ifndef ZEZURIR_QUEUE_H
#define ZEZURIR_QUEUE_H

#include <zezurir/owner.h>
#include <zezurir/record.h>
#include <zezurir/signal.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Vorn {

/// One closure waiting in a Queue: the closure and its place in the queue
/// are one object, made with one allocation.
class QueueNode_ {
public:
  QueueNode_() : next_(nullptr) {}
  QueueNode_(const QueueNode_&) = delete;
  QueueNode_& operator=(const QueueNode_&) = delete;
  virtual ~QueueNode_() {}
  virtual void run() = 0;

  QueueNode_* next_; // the next closure to run, or null
};

template <class F>
class QueueClosure_ final : public QueueNode_ {
public:
  template <class G>
  explicit QueueClosure_(G&& f) : f_(std::forward<G>(f)) {}
  void run() override { f_(); }

private:
  F f_;
};

/// Deletes a list of nodes, unrun.
inline void delete_nodes_(QueueNode_* n) {
  while (n) {
    QueueNode_* next = n->next_;
    delete n;
    n = next;
  }
}

/// What a Queue shares with the handles that post to it (Vorn::queued(q)
/// holds it weakly): the pending closures, oldest first, under one mutex,
/// and the condition its owner waits on. The last three members are the
/// owner thread's alone.
class QueueState_ {
public:
  QueueState_()
      : head_(nullptr), tail_(&head_), waiting_(0), closed_(false), gone_(false), keep_(nullptr) {}
  QueueState_(const QueueState_&) = delete;
  QueueState_& operator=(const QueueState_&) = delete;
  ~QueueState_() { delete_nodes_(head_); }

  // Appends node and wakes the owner if it waits; false once closed, with
  // node left to the caller.
  bool push(QueueNode_* node) {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_)
        return false;
      *tail_ = node;
      tail_ = &node->next_;
      wake = waiting_ != 0;
    }
    if (wake)
      ready_.notify_one();
    return true;
  }
  // Takes every pending closure, oldest first.
  QueueNode_* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueNode_* n = head_;
    head_ = nullptr;
    tail_ = &head_;
    return n;
  }
  // Puts first and the closures after it back in front of what is pending.
  void put_back(QueueNode_* first) {
    QueueNode_* last = first;
    while (last->next_)
      last = last->next_;
    std::lock_guard<std::mutex> lock(mutex_);
    last->next_ = head_;
    if (!head_)
      tail_ = &last->next_;
    head_ = first;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }
  // Waits until a closure is pending or the queue is closed; until deadline
  // at most, when it is given.
  void wait(const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    auto ready = [this] { return head_ || closed_; };
    if (deadline)
      ready_.wait_until(lock, *deadline, ready);
    else
      ready_.wait(lock, ready);
    --waiting_;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  QueueNode_* head_;
  QueueNode_** tail_;
  unsigned waiting_;
  bool closed_;
  bool gone_;                             // the Queue was destroyed while it ran
  std::shared_ptr<QueueState_>* keep_;    // where the innermost run() keeps the state, or null
};

class QueuePost_;

/// A queue of closures, run by one thread, its owner, and posted to from
/// any thread. Closures posted by one thread run in posting order; no order
/// holds between threads. Not copyable.
class Queue {
public:
  Queue() : state_(std::make_shared<QueueState_>()) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  /// Closes the queue and destroys the closures still pending, unrun. From
  /// inside one of its own closures, the run() that called it runs nothing
  /// more and destroys the rest of what it had taken.
  ~Queue() {
    QueueState_* state = state_.get();
    state->close();
    QueueNode_* pending = state->take();
    state->gone_ = true;
    if (state->keep_)
      *state->keep_ = state_; // the running run() lets the state go
    delete_nodes_(pending);   // their destructors may post: dropped, as the queue is closed
  }

  /// Posts f, from any thread; once the queue is closed, f is dropped
  /// (destroyed at once). An empty f is dropped too.
  void post(std::function<void()> f) {
    if (!f)
      return;
    QueueNode_* node = new QueueClosure_<std::function<void()>>(std::move(f));
    if (!state_->push(node))
      delete node;
  }

  /// Runs the closures that were pending when it began, oldest first, and
  /// returns how many ran (one whose owner had expired counts). Closures
  /// posted meanwhile, by them too, wait for the next run(). A closure that
  /// throws propagates from here, and those after it stay pending, in
  /// order, in front of what was posted since. The owner thread only.
  std::size_t run();
  /// Waits up to d for a closure to be pending (or the queue to close), then
  /// runs as run() does.
  std::size_t run_for(std::chrono::nanoseconds d) {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + d;
    state_->wait(&deadline);
    return run();
  }
  /// Blocks until a closure is pending, then runs as run() does. Returns 0
  /// at once when the queue is closed and nothing is pending.
  std::size_t wait_and_run() {
    state_->wait(nullptr);
    return run();
  }

  /// Closes the queue, from any thread: what is posted afterwards is
  /// dropped, what is pending still runs at the next run().
  void close() { state_->close(); }
  /// True once close() was called (or the queue is being destroyed).
  bool closed() const { return state_->closed(); }

private:
  friend class QueuePost_;

  std::shared_ptr<QueueState_> state_;
};

/// The closures a run() took and has not run yet. Its end puts them back in
/// front of the queue (a closure threw) or, once the queue is destroyed,
/// destroys them; and it passes the state on to an outer run() of the same
/// queue, if the queue's destruction left it here.
class QueueRun_ {
public:
  QueueRun_(QueueState_* state, std::shared_ptr<QueueState_>* keep)
      : rest(state->take()), state_(state), outer_(state->keep_), keep_(keep) {
    state->keep_ = keep;
  }
  QueueRun_(const QueueRun_&) = delete;
  QueueRun_& operator=(const QueueRun_&) = delete;
  ~QueueRun_() {
    if (rest) {
      if (state_->gone_)
        delete_nodes_(rest);
      else
        state_->put_back(rest);
    }
    state_->keep_ = outer_;
    if (outer_ && *keep_)
      *outer_ = std::move(*keep_);
  }

  QueueNode_* rest;

private:
  QueueState_* state_;
  std::shared_ptr<QueueState_>* outer_;
  std::shared_ptr<QueueState_>* keep_;
};

inline std::size_t Queue::run() {
  QueueState_* state = state_.get();
  std::shared_ptr<QueueState_> keep; // takes the state if a closure destroys the queue
  QueueRun_ batch(state, &keep);
  std::size_t ran = 0;
  while (QueueNode_* node = batch.rest) {
    batch.rest = node->next_;
    Owned_<QueueNode_> done(node); // destroyed once run, by a throw too
    node->run();
    ++ran;
    if (state->gone_)
      break;
  }
  return ran;
}

/// Posts into a Vorn::Queue, whose state it holds weakly: the closure in its
/// node, one allocation.
class QueuePost_ {
public:
  explicit QueuePost_(Queue& q) : state_(q.state_) {}

  // False when the queue is closed or destroyed: f is dropped.
  template <class F>
  bool post(F&& f) const {
    std::shared_ptr<QueueState_> state = state_.lock();
    if (!state)
      return false;
    Owned_<QueueNode_> node(new QueueClosure_<std::decay_t<F>>(std::forward<F>(f)));
    if (!state->push(node.get()))
      return false;
    node.release();
    return true;
  }

private:
  std::weak_ptr<QueueState_> state_;
};

/// Posts into any executor: post(std::function<void()>) is called with the
/// closure. A throwing post propagates.
template <class Post>
class ExecutorPost_ {
public:
  template <class P>
  explicit ExecutorPost_(P&& post) : post_(std::forward<P>(post)) {}

  template <class F>
  bool post(F&& f) const {
    post_(std::function<void()>(std::forward<F>(f)));
    return true;
  }

private:
  mutable Post post_;
};

template <class S, class P>
class MakeQueued_;

/// What Vorn::queued() returns: where a queued connection posts its
/// closures. Copied into every record connected with it.
template <class P>
class Queued_ {
public:
  typedef void queued_tag_; // what Signal::connect recognises

  explicit Queued_(P post) : post_(std::move(post)) {}

  // A new record of signature S that posts here, or null when the connect
  // form is refused (a compile error has said why) or cannot connect.
  template <class S, class... T>
  SlotData* make(T&&... t) const {
    return MakeQueued_<S, P>::make(post_, std::forward<T>(t)...);
  }

private:
  P post_;
};

/// Connects slots to run in the thread that runs q: the first argument of
/// the queued connect forms. Holds q's state weakly: a connection whose
/// queue is closed or destroyed ends at the next emission that reaches it.
inline Queued_<QueuePost_> queued(Queue& q) {
  return Queued_<QueuePost_>(QueuePost_(q));
}
/// Connects slots to run where post sends them: post is any callable taking
/// a std::function<void()>, called from the emitting thread (an executor's
/// post, `[&io](auto f) { asio::post(io, std::move(f)); }`). A throwing post
/// propagates from the emission.
template <class Post, class = std::enable_if_t<!std::is_same<std::decay_t<Post>, Queue>::value>>
Queued_<ExecutorPost_<std::decay_t<Post>>> queued(Post&& post) {
  return Queued_<ExecutorPost_<std::decay_t<Post>>>(ExecutorPost_<std::decay_t<Post>>(std::forward<Post>(post)));
}

/// What a closure calls: a member function on the locked owner's object, a
/// function object tied to the owner (a copy of the record's), a function
/// pointer, or a function object shared with the record.
template <class M>
struct QueuedMember_ {
  template <class T, class... V>
  void operator()(T* object, V&... v) const {
    static_cast<void>((object->*method)(v...));
  }
  M method;
};
template <class F>
struct QueuedTied_ {
  template <class T, class... V>
  void operator()(T*, V&... v) {
    static_cast<void>(functor(v...));
  }
  F functor;
};
template <class F>
struct QueuedShared_ {
  template <class... V>
  void operator()(V&... v) const {
    static_cast<void>((*functor)(v...));
  }
  std::shared_ptr<F> functor;
};

/// The closure of an emission: copies of its arguments and of the target,
/// and the owner, held weakly (T void: no owner). Run once in the queue's
/// thread: it locks the owner and calls the target holding it, or does
/// nothing once the owner has expired. An owner that holds a null pointer is
/// alive all the same (a member function is never connected to one), so
/// what tells is whether the lock shares the owner, not what it points at.
template <class T, class Target, class... V>
struct QueuedClosure_ {
  void operator()() {
    std::apply([this](V&... v) { call(v...); }, args);
  }
  void call(V&... v) {
    if constexpr (std::is_void<T>::value) {
      static_cast<void>(target(v...));
    } else {
      std::shared_ptr<T> object = owner.lock();
      if (object.use_count() > 0)
        target(object.get(), v...);
    }
  }

  std::conditional_t<std::is_void<T>::value, char, std::weak_ptr<T>> owner;
  Target target;
  std::tuple<V...> args;
};

/// The record of a queued connection: where it posts, the owner it checks
/// (on an OwnerRecord_ base; none when T is void) and a copy of what the
/// closures call.
template <class P, class T, class Target>
class QueuedRecord_
    : public std::conditional_t<std::is_void<T>::value, Record_, OwnerRecord_<std::shared_ptr<T>>> {
public:
  QueuedRecord_(const P& p, Target t) : post(p), target(std::move(t)) {}

  bool expired() const {
    if constexpr (std::is_void<T>::value)
      return false;
    else
      return this->owner.expired(); // never lock(): see the top of this file
  }
  template <class... A>
  auto closure(A&... a) const {
    typedef QueuedClosure_<T, Target, std::decay_t<A>...> Closure;
    if constexpr (std::is_void<T>::value)
      return Closure{0, target, std::tuple<std::decay_t<A>...>(a...)};
    else
      return Closure{this->owner, target, std::tuple<std::decay_t<A>...>(a...)};
  }

  P post;
  Target target;
};

/// Makes the records of queued connections of signature R(A...) that post
/// through a P, and checks what they are given, one assertion per
/// requirement.
template <class R, class... A, class P>
class MakeQueued_<R(A...), P> {
  typedef Call_<R(A...)> Call;
  typedef Trait<R(A...)> Sig;

  template <class B>
  static constexpr bool mutable_reference_ =
      std::is_lvalue_reference<B>::value && !std::is_const<std::remove_reference_t<B>>::value;

public:
  // What every queued form needs of the signal: arguments it can copy, and
  // a result the connection need not give.
  static constexpr bool copies() {
    constexpr bool no_reference = !(mutable_reference_<A> || ...);
    static_assert(no_reference,
                  "Vorn::Signal::connect: a queued slot copies its arguments (a signal whose parameter is a "
                  "non-const lvalue reference cannot be queued)");
    constexpr bool copyable = (std::is_copy_constructible<std::decay_t<A>>::value && ...);
    static_assert(!no_reference || copyable,
                  "Vorn::Signal::connect: a queued slot copies its arguments, and an argument type cannot be "
                  "copied");
    static_assert(!no_reference || !copyable || owner_result_<R>,
                  "Vorn::Signal::connect: a queued slot gives no result, so the signal's result must be void or "
                  "a default-constructible type that is not a reference");
    return no_reference && copyable && owner_result_<R>;
  }

  // The owner forms.
  template <class T, class F>
  static SlotData* make(const P& post, const std::shared_ptr<T>& owner, F&& target) {
    return owned(post, std::weak_ptr<T>(owner), owner.get(), std::forward<F>(target));
  }
  // The object of a weak_ptr owner is known only by locking it: connecting
  // locks it for that moment, in the connecting thread.
  template <class T, class F>
  static SlotData* make(const P& post, const std::weak_ptr<T>& owner, F&& target) {
    return owned(post, owner, owner.lock().get(), std::forward<F>(target));
  }
  // A receiver that is not an owner: refused.
  template <class T, class F, class = std::enable_if_t<!owner_<std::decay_t<T>>>>
  static SlotData* make(const P&, T&&, F&&) {
    static_assert(owner_<std::decay_t<T>>,
                  "Vorn::Signal::connect: a queued slot needs a std::shared_ptr or std::weak_ptr owner, or none");
    return nullptr;
  }

  // The ownerless form: a function pointer, or a function object shared
  // between the record and its closures.
  template <class F>
  static SlotData* make(const P& post, F&& target) {
    typedef std::decay_t<F> D;
    constexpr bool member = std::is_member_function_pointer<D>::value;
    static_assert(!member,
                  "Vorn::Signal::connect: a queued member function needs its std::shared_ptr or std::weak_ptr owner");
    static_assert(member || std::is_constructible<D, F>::value,
                  "Vorn::Signal::connect: the function object can be neither copied nor moved into the connection");
    static_assert(member || Sig::template takes<D&>,
                  "Vorn::Signal::connect: the slot cannot be called with the signal's arguments");
    if constexpr (!member && std::is_constructible<D, F>::value && Sig::template takes<D&> && copies()) {
      if constexpr (std::is_pointer<D>::value) {
        auto* r = new QueuedRecord_<P, void, D>(post, target);
        fill_post(r);
        return r;
      } else {
        QueuedShared_<D> shared{std::make_shared<D>(std::forward<F>(target))};
        auto* r = new QueuedRecord_<P, void, QueuedShared_<D>>(post, std::move(shared));
        fill_post(r);
        return r;
      }
    } else {
      return nullptr;
    }
  }

private:
  template <class T, class F>
  static SlotData* owned(const P& post, const std::weak_ptr<T>& owner, T* object, F&& target) {
    typedef std::decay_t<F> D;
    if constexpr (std::is_member_function_pointer<D>::value) {
      static_assert(receives_<D, T>, "Vorn::Signal::connect: the owner does not hold an object of the member function's class");
      static_assert(!receives_<D, T> || Sig::template takes<D, T*>,
                    "Vorn::Signal::connect: the member function cannot be called on the owner's object with the "
                    "signal's arguments (an owner of a const object needs a const member function)");
      if constexpr (Sig::template takes<D, T*> && copies()) {
        if (!object)
          return nullptr; // a member function needs an object
        auto* r = new QueuedRecord_<P, T, QueuedMember_<D>>(post, QueuedMember_<D>{target});
        Call::store_method(r->callback(), D(target)); // where disconnecting by member finds it
        fill(r, owner, object, Kind_::member);
        return r;
      } else {
        return nullptr;
      }
    } else {
      static_assert(std::is_copy_constructible<D>::value,
                    "Vorn::Signal::connect: a queued function object tied to an owner is copied into each "
                    "closure, and this one cannot be copied");
      static_assert(!std::is_copy_constructible<D>::value || Sig::template takes<D&>,
                    "Vorn::Signal::connect: the slot cannot be called with the signal's arguments");
      if constexpr (std::is_copy_constructible<D>::value && Sig::template takes<D&> && copies()) {
        auto* r = new QueuedRecord_<P, T, QueuedTied_<D>>(post, QueuedTied_<D>{std::forward<F>(target)});
        fill(r, owner, object, Kind_::tied);
        return r;
      } else {
        return nullptr;
      }
    }
  }

  template <class Record, class T>
  static void fill(Record* r, const std::weak_ptr<T>& owner, T* object, Kind_ kind) {
    r->owner = owner;
    if (object) {
      r->kind_ = kind;
      r->receiver_ = identity_(object);
    }
    fill_post(r);
  }

public:
  // The trampoline: an emission that reaches the record posts a closure, or
  // ends the record once its owner has expired or its queue is closed or
  // destroyed. Either way it gives no result.
  template <class Record>
  static void fill_post(Record* r) {
    Call::fill_object(r->callback(), r, &call_post<Record>);
  }
  template <class Record>
  static R call_post(Callback_& c, A&... a) {
    Record* record = Call::template object_of<Record>(c);
    Call::withhold(c, record);
    if (record->expired() || !record->post.post(record->closure(a...)))
      record->invalid(false); // may delete the record: nothing of it is touched afterwards
    if constexpr (!std::is_void<R>::value)
      return R();
  }
};

/// The prepared queued slot of an owner O (a std::shared_ptr or a
/// std::weak_ptr) and a member function, with the member's own signature.
template <class P, class O, class M>
auto queued_slot_(const Queued_<P>& queued, const O& owner, M method) {
  static_assert(std::is_member_function_pointer<M>::value,
                "Vorn::slot: a queued slot on an owner takes a member function");
  if constexpr (std::is_member_function_pointer<M>::value) {
    typedef typename Trait<M>::signature S;
    return Slot<S>(queued.template make<S>(owner, method));
  } else {
    return Slot<void()>();
  }
}

/// A prepared slot that calls a member function of an owner's object in the
/// thread that serves queued: `Vorn::slot(Vorn::queued(q), owner,
/// &View::refresh)`, with the member function's own signature. Connected to
/// signals, it behaves as their queued connect form.
template <class P, class T, class M>
auto slot(const Queued_<P>& queued, const std::shared_ptr<T>& owner, M method) {
  return queued_slot_(queued, owner, method);
}
/// The same, with the owner given as a std::weak_ptr.
template <class P, class T, class M>
auto slot(const Queued_<P>& queued, const std::weak_ptr<T>& owner, M method) {
  return queued_slot_(queued, owner, method);
}

} // namespace Vorn

#endif
