// SPDX-License-Identifier: MIT
// Connections and the counted handle on slot records they are built on.
#include <zezurir/basic_signal.h>
#include <zezurir/handle.h>
#include <zezurir/slot.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/alloc.h"
#include "support/core_signal.h"
#include "support/record.h"

namespace {

using Vorn::Connection;
using Vorn::ObjectScoped;
using Vorn::ScopeList;
using Vorn::ScopeNode;
using Vorn::SlotData;
using Vorn::SlotExtend;

// The tests below use this handle directly, so counting, sinking and invalidation can be checked
// without a Connection around it.
typedef Vorn::Handle<SlotData, SlotExtend> ExtendHandle;

// A plain node filed first into a record's scope list, through which the tests
// reach the end of that list.
class Marker : public ScopeNode {
public:
  // prev_ is the list's sentinel, and the node before it the last one.
  ScopeNode* last() { return prev_->prev_; }
};

// Whether the address p lies within object.
template <class T>
bool inside(const void* p, const T& object) {
  // The addresses are compared as integers because ordering pointers into unrelated objects has no
  // specified result in C++. The range is half open: an object of 24 bytes at address 1000 holds
  // 1000 to 1023, and 1024 is already outside.
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&object);
  return at >= start && at < start + sizeof(T);
}

// Connection

TEST(Connection, EmptyConnectionsStayEmpty) {
  // Counting starts before the first connection is made, so the check at the end covers
  // construction, copying and disconnecting together.
  alloc::Counter counter;
  Connection by_default;
  Connection from_null(nullptr);
  Connection copy(by_default);

  by_default.disconnect();
  from_null.disconnect();
  copy.disconnect();

  EXPECT_FALSE(by_default.connected());
  EXPECT_FALSE(from_null.connected());
  EXPECT_FALSE(copy.connected());
  EXPECT_EQ(counter.allocations(), 0);
}

TEST(Connection, AttachesAtTheEndOfTheRecordsScopes) {
  Record r;
  Marker marker;
  // The marker must go in before any connection. If a connection came first, the marker's prev_
  // would be that connection's node instead of the sentinel, and last() would return the wrong
  // node.
  r.register_data(&marker);

  // Attaching by pointer sinks the record: its count is 1 and it no longer floats. The copy below
  // adds a second reference and files its own node behind the first one, so the end of the list
  // shows the order of attachment.
  Connection first(&r);
  EXPECT_TRUE(first.connected());
  EXPECT_EQ(r.count(), 1u);
  EXPECT_FALSE(r.is_floating());
  EXPECT_TRUE(inside(marker.last(), first));

  Connection copy(first);
  EXPECT_TRUE(copy.connected());
  EXPECT_EQ(r.count(), 2u);
  EXPECT_TRUE(inside(marker.last(), copy));
  EXPECT_TRUE(inside(marker.last()->prev_, first));
}

TEST(Connection, DisconnectEndsEveryConnectionToTheRecord) {
  for (bool by_copy : {false, true}) {
    SCOPED_TRACE(by_copy ? "the copy disconnects" : "the first disconnects");
    // One record links both signals: in_connect() returns it from the called side and
    // out_connect() files it with the calling side. Its end must therefore show on both, in
    // caller.empty() and in called.nothing_incoming().
    CoreSignal<> caller, called;
    SlotData* r = called.in_connect();
    caller.out_connect(r);
    Connection first(r);
    Connection copy(first);
    alloc::Counter counter;

    (by_copy ? copy : first).disconnect();

    // The counter was started after the setup, so freeing the record brings live() to -1, which is
    // one block freed. The value is read before the expectations run, so it reflects the
    // disconnect alone.
    long freed = -counter.live();
    EXPECT_EQ(freed, 1); // the record, and nothing else
    EXPECT_FALSE(first.connected());
    EXPECT_FALSE(copy.connected());
    EXPECT_TRUE(caller.empty());
    EXPECT_TRUE(called.nothing_incoming());

    // Both connections have already ended. Disconnecting them again must free nothing more, so the
    // balance stays at -1.
    first.disconnect();
    copy.disconnect();
    EXPECT_EQ(counter.live(), -1);
  }
}

TEST(Connection, EndsWhenASignalLetsTheRecordGo) {
  enum class Release { clear_caller, destroy_caller, destroy_called };
  struct Case {
    const char* name;
    Release release;
  };
  const Case cases[] = {
      {"calling signal cleared", Release::clear_caller},
      {"calling signal destroyed", Release::destroy_caller},
      {"called signal destroyed", Release::destroy_called},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Here the counter starts before the signals exist, so a balance of 0 at the end means that
    // signals and record have all been freed, whichever way the record was let go.
    alloc::Counter counter;
    auto caller = std::make_unique<CoreSignal<>>();
    auto called = std::make_unique<CoreSignal<>>();
    SlotData* r = called->in_connect();
    caller->out_connect(r);
    Connection connection(r);

    if (c.release == Release::clear_caller)
      caller->clear();
    else if (c.release == Release::destroy_caller)
      caller.reset();
    else
      called.reset();

    EXPECT_FALSE(connection.connected());
    // A signal destroyed by the case has left a null pointer, so only the surviving side is asked
    // whether it let go of the record.
    if (caller) {
      EXPECT_TRUE(caller->empty());
    }
    if (called) {
      EXPECT_TRUE(called->nothing_incoming());
    }
    connection.disconnect();
    caller.reset();
    called.reset();
    EXPECT_EQ(counter.live(), 0);
  }
}

TEST(Connection, RecordNotDynamicStaysConnected) {
  // Declared before the record so that it is destroyed after it, as the record's sender node is
  // linked into this list.
  ScopeList outgoing;
  Record r;
  r.connect();
  outgoing.insert_direct(outgoing.begin(), r.sender());
  Connection connection(&r);
  // The count is compared with itself before and after, so the test does not depend on how many
  // references connect() takes. Without make_dynamic(), disconnect() must leave the record linked
  // and the connection attached.
  unsigned count = r.count();

  connection.disconnect();

  EXPECT_TRUE(connection.connected());
  EXPECT_EQ(r.count(), count);
  EXPECT_TRUE(r.dep_.connected());
}

TEST(Connection, DestroyingTheOnlyConnectionDropsOneReference) {
  bool destroyed = false;
  Record* r = new Record(&destroyed);
  r->make_dynamic();
  Marker marker;
  r->register_data(&marker);
  r->connect();
  {
    Connection connection(r);
    // One reference was taken by r->connect() and one by the connection. Leaving the block gives
    // up just the second, so the record lives on with a count of 1.
    EXPECT_EQ(r->count(), 2u);
  }

  EXPECT_EQ(r->count(), 1u);
  // With the connection's node gone the marker is alone in the ring: its prev_ is the sentinel,
  // whose prev_ is the marker again.
  EXPECT_EQ(marker.last(), &marker);
  EXPECT_FALSE(destroyed);
  r->invalid(false); // gives up the self-reference, the last one
  EXPECT_TRUE(destroyed);
}

TEST(Connection, RecordBeingInvalidatedRefusesANewConnection) {
  // A node of the record's scope list that tries to connect to the record
  // while the record's invalidation walk runs.
  class Latecomer : public ScopeNode {
  public:
    explicit Latecomer(SlotData* record) : record_(record) {}
    void disconnect(bool) override {
      // This runs in the middle of the walk that connection.disconnect() starts. The new
      // connection must come out empty, since a reference taken now would be to a record about to
      // be destroyed.
      Connection late(record_);
      refused = !late.connected();
    }
    // Starts as false, so the test also fails if the walk never reaches this node.
    bool refused = false;

  private:
    SlotData* record_;
  };
  bool destroyed = false;
  Record* r = new Record(&destroyed);
  r->make_dynamic();
  Connection connection(r);
  Latecomer latecomer(r);
  r->register_data(&latecomer);

  connection.disconnect();

  EXPECT_TRUE(latecomer.refused);
  EXPECT_TRUE(destroyed);
}

TEST(Connection, AssignmentReattaches) {
  enum class Source { other, empty, itself };
  struct Case {
    const char* name;
    Source source;
    bool connected;
    unsigned one_count;   // the count of the record the connection first held
    unsigned other_count; // the count of the record the other connection holds
  };
  const Case cases[] = {
      {"from a connection to another record", Source::other, true, 0, 2},
      {"from an empty connection", Source::empty, false, 0, 1},
      {"from itself", Source::itself, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These records live on the stack and are not made dynamic, so a count falling to 0 does not
    // destroy them and can still be read afterwards.
    Record one, other;
    Marker other_marker;
    other.register_data(&other_marker);
    Connection connection(&one);
    Connection to_other(&other);
    Connection empty;
    // The operands are lvalues of one type, so the choice makes no copy, and in the last case the
    // source really is the connection being assigned to.
    const Connection& source = c.source == Source::other   ? to_other
                               : c.source == Source::empty ? empty
                                                           : connection;

    // Assigning from to_other takes one from 1 to 0 and other from 1 to 2. Assigning from itself
    // must leave the count at 1 and the connection attached.
    connection = source;

    EXPECT_EQ(connection.connected(), c.connected);
    EXPECT_EQ(one.count(), c.one_count);
    EXPECT_EQ(other.count(), c.other_count);
    EXPECT_EQ(inside(other_marker.last(), connection), c.source == Source::other);
  }
}

TEST(Connection, RecordHoldingAConnectionToItselfLetsItGo) {
  // A record kept alive only by a connection that it holds itself, as a
  // functor holding a connection to its own record would be.
  class SelfHeld : public Record {
  public:
    explicit SelfHeld(bool* destroyed) : Record(destroyed) {}
    Connection self;
  };
  struct Case {
    const char* name;
    bool disconnects; // or is assigned an empty connection
  };
  const Case cases[] = {
      {"assigned an empty connection", false},
      {"disconnected", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    bool destroyed = false;
    SelfHeld* r = new SelfHeld(&destroyed);
    r->make_dynamic();
    // The temporary has gone by the next line, which leaves the member's reference as the one
    // thing keeping the record alive.
    r->self = Connection(r);
    ASSERT_EQ(r->count(), 1u);

    // Either branch destroys the record and with it self, the very connection whose member
    // function is running. That function must not touch its own members once the reference is
    // given up.
    if (c.disconnects)
      r->self.disconnect();
    else
      r->self = Connection();

    // r dangles from here on, so the checks use the flag and the allocation balance, not the
    // record.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(counter.live(), 0);
  }
}

// Handle

TEST(Handle, GivesAccessToItsRecord) {
  Record r;
  ExtendHandle handle(&r);
  const ExtendHandle& held = handle;

  EXPECT_TRUE(held.connected());
  EXPECT_EQ(handle.obj(), &r);
  EXPECT_EQ(held.obj(), &r);
  EXPECT_EQ(static_cast<SlotData*>(handle), &r);
  EXPECT_EQ(static_cast<SlotData*>(held), &r);
  EXPECT_EQ(&*held, &r);
  EXPECT_EQ(held->sender(), r.sender());
  EXPECT_EQ(handle.scope().object(), static_cast<ObjectScoped*>(&r));
  // The cast goes through SlotData* first because a base class may sit at a different address from
  // the whole record, and a void pointer compares by address.
  EXPECT_EQ(held.scope().cache(), static_cast<void*>(static_cast<SlotData*>(&r)));
  EXPECT_EQ(&held.scope(), &handle.scope());
  EXPECT_TRUE(inside(&handle.scope(), handle));

  const ExtendHandle empty;
  EXPECT_FALSE(empty.connected());
  EXPECT_EQ(empty.obj(), nullptr);
  EXPECT_EQ(static_cast<SlotData*>(empty), nullptr);
  EXPECT_EQ(empty.scope().object(), nullptr);
}

TEST(Handle, OnlyAHandleMadeFromAPointerSinks) {
  Record by_pointer, by_reference, by_copy;

  // Made from a pointer, a handle sinks the record; made from a reference or copied, it adds to
  // the count and leaves the record floating. So by_copy reaches 2 through two handles and still
  // floats.
  ExtendHandle from_pointer(&by_pointer);
  ExtendHandle from_reference(by_reference);
  ExtendHandle source(by_copy);
  ExtendHandle copy(source);

  EXPECT_FALSE(by_pointer.is_floating());
  EXPECT_TRUE(by_reference.is_floating());
  EXPECT_TRUE(by_copy.is_floating());
  EXPECT_EQ(by_pointer.count(), 1u);
  EXPECT_EQ(by_reference.count(), 1u);
  EXPECT_EQ(by_copy.count(), 2u);
  EXPECT_EQ(copy.obj(), &by_copy);
}

TEST(Handle, DisconnectInvalidatesTheRecordForEveryHandle) {
  bool destroyed = false;
  Record* r = new Record(&destroyed);
  r->make_dynamic();
  r->connect();
  ExtendHandle handle(r);
  ExtendHandle copy(handle);
  ExtendHandle empty;

  empty.disconnect();
  EXPECT_TRUE(handle.connected());
  // The copy and the record's own reference from connect() do not keep it alive: disconnecting
  // invalidates the record, which makes the other holders let go, unlike merely destroying one
  // handle.
  handle.disconnect();

  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(handle.connected());
  EXPECT_FALSE(copy.connected());
  handle.disconnect();
}

enum class Assign { pointer, null_pointer, reference, handle, empty_handle };

// Assigns to handle in the way given, from target or an empty source.
void assign(ExtendHandle& handle, Assign how, SlotData& target, const ExtendHandle& source) {
  const ExtendHandle empty;
  switch (how) {
  case Assign::pointer:
    handle = &target;
    break;
  case Assign::null_pointer:
    // The cast gives the null the same static type as &target, so this case goes through the same
    // assignment operator as the pointer case.
    handle = static_cast<SlotData*>(nullptr);
    break;
  case Assign::reference:
    handle = target;
    break;
  case Assign::handle:
    handle = source;
    break;
  case Assign::empty_handle:
    handle = empty;
    break;
  }
}

TEST(Handle, AssignmentMovesToTheNewRecord) {
  struct Case {
    const char* name;
    Assign how;
    bool attached; // to the new record; otherwise empty
    bool sinks;
    unsigned count; // the new record's, which the source holds once
  };
  const Case cases[] = {
      {"from a pointer", Assign::pointer, true, true, 2},
      {"from a null pointer", Assign::null_pointer, false, false, 1},
      {"from a reference", Assign::reference, true, false, 2},
      {"from a handle", Assign::handle, true, false, 2},
      {"from an empty handle", Assign::empty_handle, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record old_record, new_record;
    ExtendHandle handle(&old_record);
    // Made from a reference so that new_record still floats with a count of 1. Any sinking seen
    // afterwards is then the work of the assignment.
    ExtendHandle source(new_record);

    assign(handle, c.how, new_record, source);

    EXPECT_EQ(handle.obj(), c.attached ? &new_record : nullptr);
    EXPECT_EQ(handle.connected(), c.attached);
    EXPECT_EQ(old_record.count(), 0u);
    EXPECT_EQ(new_record.count(), c.count);
    EXPECT_EQ(new_record.is_floating(), !c.sinks);
  }
}

// A dynamic record that keeps another record alive through a handle of its own.
class Keeper : public Record {
public:
  // Holding by pointer sinks the kept record, and this handle's reference is the single one on it
  // until a test takes another.
  Keeper(SlotData* kept, bool* destroyed) : Record(destroyed), kept_(kept) {}

  ExtendHandle kept_;
};

// Releasing the keeper destroys its kept_ handle too. If the assignment released the old record
// first, the kept one would fall from 1 to 0 and be destroyed before it was attached. Taking the
// new reference first gives 1, 2, then 1. In the last case the source handle itself dies during
// the assignment, so it must not be read after the release.
TEST(Handle, AssignmentSurvivesTheOldRecordTakingTheNewOneWithIt) {
  struct Case {
    const char* name;
    Assign how;
  };
  const Case cases[] = {
      {"from a pointer", Assign::pointer},
      {"from a reference", Assign::reference},
      {"from the old record's own handle", Assign::handle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    bool kept_destroyed = false, keeper_destroyed = false;
    Record* kept = new Record(&kept_destroyed);
    kept->make_dynamic();
    Keeper* keeper = new Keeper(kept, &keeper_destroyed);
    keeper->make_dynamic();
    ExtendHandle handle(keeper); // the keeper's only holder

    // The keeper is gone before the assignment returns, and with it the
    // handle that held the kept record until then.
    assign(handle, c.how, *kept, keeper->kept_);

    EXPECT_TRUE(keeper_destroyed);
    EXPECT_FALSE(kept_destroyed);
    EXPECT_EQ(handle.obj(), kept);
    // The one reference left is the assigned handle's, as the keeper's went with the keeper. The
    // disconnect that follows therefore destroys the kept record and brings the balance to 0.
    EXPECT_EQ(kept->count(), 1u);
    handle.disconnect();
    EXPECT_TRUE(kept_destroyed);
    EXPECT_EQ(counter.live(), 0);
  }
}

} // namespace
