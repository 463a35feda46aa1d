// SPDX-License-Identifier: MIT
// Slot records, their sender and receiver links, the callback record and the
// owned node list. A ScopeList stands in for the list of a signal.
#include <zezurir/slot.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/alloc.h"
#include "support/named.h"
#include "support/record.h"

namespace {

using Vorn::Callback_;
using Vorn::Connection;
using Vorn::ScopeIterator_;
using Vorn::ScopeList;
using Vorn::ScopeNode;
using Vorn::SlotData;
using Vorn::SlotDependent;
using Vorn::SlotExtend;
using Vorn::SlotIterator_;
using Vorn::SlotList_;
using Vorn::SlotNode;

typedef Vorn::Handle<SlotData, SlotExtend> ExtendHandle;

// The nodes of a scope list, front to back; checks the back links on the way.
std::vector<ScopeNode*> nodes_of(ScopeList& list) {
  std::vector<ScopeNode*> nodes;
  // Checks the link from the list's own node to the first one, and the loop then checks the link
  // after each node it visits. In an empty list node_ must lead back to itself and the loop does
  // not run.
  EXPECT_EQ(list.node_.next_->prev_, &list.node_);
  for (ScopeIterator_ i = list.begin(); i != list.end(); ++i) {
    EXPECT_EQ(i.node()->next_->prev_, i.node());
    nodes.push_back(i.node());
  }
  return nodes;
}

// Callback_

int first_tag, second_tag;
// The two functions return different addresses, so their bodies differ and a linker that folds
// identical functions cannot give them one address. The comparisons in the Callback_ test need two
// distinct ones.
void* first_function() {
  return &first_tag;
}
void* second_function() {
  return &second_tag;
}

struct Target {
  void hit() { ++hits; }
  void miss() { --hits; }
  int hits = 0;
};

typedef void (Callback_::O::*Member)();

TEST(Callback_, CopyTakesTheWholeRecord) {
  Target target;
  Callback_ plain{};
  plain.func_ = first_function;
  plain.a1.f1 = second_function;
  Callback_ member{};
  member.func_ = second_function;
  // The receiver and its member function are stored under casts to types other than Target's own.
  // The test only compares them, with the same cast on both sides, and does not call through the
  // record.
  member.a2.o = reinterpret_cast<Callback_::O*>(&target);
  member.a2.v = reinterpret_cast<Member>(&Target::hit);

  Callback_ plain_copy = plain;
  Callback_ member_copy{};
  // Assignment over a zeroed record; plain_copy above covers copy construction. Fields left out of
  // the copy would still be zero and fail the comparisons.
  member_copy = member;

  EXPECT_EQ(plain_copy.func_, first_function);
  EXPECT_EQ(plain_copy.a1.f1, second_function);
  EXPECT_EQ(member_copy.func_, second_function);
  EXPECT_EQ(member_copy.a2.o, reinterpret_cast<Callback_::O*>(&target));
  EXPECT_TRUE(member_copy.a2.v == reinterpret_cast<Member>(&Target::hit));
  // Guards the check above: the comparison must be able to tell two member functions of one class
  // apart.
  EXPECT_FALSE(member_copy.a2.v == reinterpret_cast<Member>(&Target::miss));
}

// SlotData

TEST(SlotData, NewRecordIsFloatingUnconnectedAndNotDynamic) {
  Record r;

  EXPECT_EQ(r.count(), 0u);
  EXPECT_TRUE(r.is_floating());
  EXPECT_FALSE(r.is_dynamic());
  EXPECT_FALSE(r.weak());
  EXPECT_EQ(r.sender(), &r.dep_);
  EXPECT_EQ(r.receiver(), &r.dep_.dep);
  EXPECT_EQ(r.dep_.parent(), &r);
  EXPECT_EQ(r.dep_.dep.parent, &r);
  // A scope node in no list is linked to itself, so both links of a new record are rings of one.
  EXPECT_EQ(r.dep_.next_, &r.dep_);
  EXPECT_EQ(r.dep_.dep.next_, &r.dep_.dep);
  EXPECT_FALSE(r.dep_.connected());
  EXPECT_TRUE(r.list_.empty());
  EXPECT_EQ(&r.callback(), &r.data_);
}

// connect() adds one reference that the record holds on itself. A dynamic record also drops its
// attached handles, so its count goes from 2 to 1; a record that is not dynamic keeps them and
// goes from 2 to 3. Without handles the count goes from 0 to 1 either way.
TEST(SlotData, ConnectLeavesExactlyTheSelfReference) {
  struct Case {
    const char* name;
    bool dynamic;
    bool handles;   // two handles attached before connect(), the first made from a pointer
    bool kept;      // whether the handles are still attached afterwards
    unsigned count; // the count after connect()
  };
  const Case cases[] = {
      {"dynamic, no handles", true, false, false, 1},
      {"dynamic, two handles", true, true, false, 1},
      {"not dynamic, no handles", false, false, false, 1},
      {"not dynamic, two handles", false, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool destroyed = false;
    Record* r = new Record(&destroyed);
    if (c.dynamic)
      r->make_dynamic();
    // In the cases without handles, first is made from null and second copies an empty handle, so
    // both stay unconnected and the count is still 0 when connect() runs.
    ExtendHandle first(c.handles ? r : nullptr);
    ExtendHandle second(first);
    // Read after the handles are attached, because the test asks only that connect() itself leaves
    // the flag alone, whatever its value was.
    bool floating = r->is_floating();
    alloc::Counter counter;

    r->connect();

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(first.connected(), c.kept);
    EXPECT_EQ(second.connected(), c.kept);
    EXPECT_EQ(r->count(), c.count);
    EXPECT_TRUE(r->weak());
    EXPECT_EQ(r->is_floating(), floating);
    EXPECT_FALSE(destroyed);
    delete r;
  }
}

TEST(SlotData, ConnectAgainEmptiesTheHandlesAttachedSince) {
  bool destroyed = false;
  Record* r = new Record(&destroyed);
  r->make_dynamic();
  r->connect();
  ExtendHandle h(r);

  // The record already holds its self-reference and h has added another. The second connect() must
  // empty h without taking a second self-reference, or the count would be 2 and the invalid()
  // below would not destroy the record.
  r->connect();

  EXPECT_FALSE(h.connected());
  EXPECT_EQ(r->count(), 1u);
  EXPECT_TRUE(r->weak());
  // Giving up the self-reference now is giving up the last one.
  r->invalid(false);
  EXPECT_TRUE(destroyed);
}

enum class Link { sender, receiver };

TEST(SlotDependent, ErasingALinkInvalidatesTheRecord) {
  struct Case {
    const char* name;
    Link erased;
    bool dynamic; // the record is then deleted and its other link unlinked
  };
  const Case cases[] = {
      {"sender of a dynamic record", Link::sender, true},
      {"receiver of a dynamic record", Link::receiver, true},
      {"sender of a record not dynamic", Link::sender, false},
      {"receiver of a record not dynamic", Link::receiver, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each list gets a neighbour on both sides of the record's link, so the checks below see
    // whether the neighbours are joined again once the link is gone.
    ScopeNode out_before, out_after, in_before, in_after;
    ScopeList outgoing, incoming;
    outgoing.insert_direct(outgoing.end(), &out_before);
    outgoing.insert_direct(outgoing.end(), &out_after);
    incoming.insert_direct(incoming.end(), &in_before);
    incoming.insert_direct(incoming.end(), &in_after);
    alloc::Counter counter;
    bool destroyed = false;
    Record* r = new Record(&destroyed);
    if (c.dynamic)
      r->make_dynamic();
    incoming.insert_direct(ScopeIterator_(&in_after), r->receiver());
    r->connect();
    outgoing.insert_direct(ScopeIterator_(&out_after), r->sender());
    Connection connection(r);
    // Taken with the connection attached. For a record that is not dynamic the same count
    // afterwards shows that erasing a link released neither the self-reference nor the connection.
    unsigned count = r->count();
    ScopeList& erased = c.erased == Link::sender ? outgoing : incoming;
    ScopeNode* link = c.erased == Link::sender ? r->sender() : r->receiver();

    // For a dynamic record this call deletes r, so neither r nor link may be used after it; the
    // later uses of r are guarded by !c.dynamic.
    erased.erase(ScopeIterator_(link));

    EXPECT_EQ(destroyed, c.dynamic);
    EXPECT_EQ(connection.connected(), !c.dynamic);
    {
      // The lists are expected to hold just the neighbours, plus the link that was not erased if
      // the record survives. With the sender erased from a record that is not dynamic, incoming is
      // in_before, receiver, in_after. The block frees these vectors before the live count is
      // checked.
      std::vector<ScopeNode*> out_left{&out_before, &out_after};
      std::vector<ScopeNode*> in_left{&in_before, &in_after};
      if (!c.dynamic) {
        EXPECT_EQ(r->count(), count);
        if (c.erased == Link::sender)
          in_left.insert(in_left.begin() + 1, r->receiver());
        else
          out_left.insert(out_left.begin() + 1, r->sender());
      }
      EXPECT_EQ(nodes_of(outgoing), out_left);
      EXPECT_EQ(nodes_of(incoming), in_left);
    }
    if (!c.dynamic)
      delete r;
    EXPECT_EQ(counter.live(), 0);
  }
}

// Notes events together with the sizes of the two lists at that moment.
struct Journal {
  ScopeList* outgoing;
  ScopeList* incoming;
  std::vector<std::string> events;

  // Counts through nodes_of(), so the back links of both lists are checked at each event too. An
  // entry reads like "erase out=1 in=1".
  void note(const char* what) {
    events.push_back(std::string(what) + " out=" + std::to_string(nodes_of(*outgoing).size()) +
                     " in=" + std::to_string(nodes_of(*incoming).size()));
  }
};

// A node for a record's scope list that notes the hooks called on it.
class JournalNode : public ScopeNode {
public:
  explicit JournalNode(Journal* journal) : journal_(journal) {}
  // Only notes the call and neither unlinks nor frees the node, which lets the test keep it on the
  // stack.
  void erase() override { journal_->note("erase"); }
  void disconnect(bool level) override {
    journal_->note(level ? "disconnect(true)" : "disconnect(false)");
  }

private:
  Journal* journal_;
};

// A slot node that notes its destruction.
class NotedNode : public SlotNode {
public:
  explicit NotedNode(Journal* journal) : journal_(journal) {}
  ~NotedNode() override { journal_->note("node freed"); }

private:
  Journal* journal_;
};

TEST(SlotData, DestructionFreesNodesThenUnlinksQuietlyThenReleasesScopes) {
  ScopeNode out_neighbour, in_neighbour;
  ScopeList outgoing, incoming;
  outgoing.insert_direct(outgoing.end(), &out_neighbour);
  incoming.insert_direct(incoming.end(), &in_neighbour);
  Journal journal{&outgoing, &incoming, {}};
  JournalNode noted(&journal);
  // Dynamic, so that a link hook running during destruction would show as a
  // walk with level false before the destructor's own.
  Record* r = new Record;
  r->make_dynamic();
  // The record's list owns this node, so deleting the record frees it and writes the first journal
  // entry.
  r->list_.insert_direct(r->list_.begin(), new NotedNode(&journal));
  incoming.insert_direct(incoming.end(), r->receiver());
  r->connect();
  outgoing.insert_direct(outgoing.begin(), r->sender());
  r->register_data(&noted);

  delete r;

  // Each list starts with a neighbour and one link of the record, hence 2 and 2 while the nodes
  // are freed. Both links are gone before the first scope hook runs, hence 1 and 1 for the last
  // two entries.
  std::vector<std::string> expected{
      "node freed out=2 in=2", "disconnect(true) out=1 in=1", "erase out=1 in=1"};
  EXPECT_EQ(journal.events, expected);
  EXPECT_EQ(nodes_of(outgoing), std::vector<ScopeNode*>{&out_neighbour});
  EXPECT_EQ(nodes_of(incoming), std::vector<ScopeNode*>{&in_neighbour});
  // The hook did not unlink the node, so the record's destruction must have done it; a node still
  // linked would point into freed memory.
  EXPECT_EQ(noted.next_, &noted);
}

// SlotDependent

TEST(SlotDependent, ConnectedAsksOnlyTheSenderLink) {
  // The record lives on the stack and must not be made dynamic, since erasing its sender link
  // below would then delete it.
  Record r;
  ScopeList outgoing, incoming;
  EXPECT_FALSE(r.dep_.connected());

  incoming.insert_direct(incoming.end(), r.receiver());
  EXPECT_FALSE(r.dep_.connected());

  outgoing.insert_direct(outgoing.end(), r.sender());
  EXPECT_TRUE(r.dep_.connected());

  outgoing.erase(outgoing.begin());
  EXPECT_FALSE(r.dep_.connected());
}

TEST(SlotDependent, ParentDecidesWhichRecordErasingInvalidates) {
  for (Link erased : {Link::sender, Link::receiver}) {
    SCOPED_TRACE(erased == Link::sender ? "sender" : "receiver");
    bool owner_destroyed = false, parent_destroyed = false;
    Record* owner = new Record(&owner_destroyed);
    Record* parent = new Record(&parent_destroyed);
    owner->make_dynamic();
    parent->make_dynamic();
    // The connections show from outside which record was invalidated, and to_owner later gives the
    // means to destroy the owner, which erasing the link leaves alive.
    Connection to_owner(owner);
    Connection to_parent(parent);
    SlotDependent made_for(*parent);
    EXPECT_EQ(made_for.parent(), parent);
    // Each of the two links has its own parent pointer, and set_parent() must change both;
    // otherwise erasing the receiver would still invalidate the owner.
    owner->dep_.set_parent(parent);
    EXPECT_EQ(owner->dep_.parent(), parent);
    EXPECT_EQ(owner->dep_.dep.parent, parent);
    ScopeList list;
    list.insert_direct(list.end(), erased == Link::sender ? owner->sender() : owner->receiver());

    list.erase(list.begin());

    EXPECT_TRUE(parent_destroyed);
    EXPECT_FALSE(to_parent.connected());
    EXPECT_FALSE(owner_destroyed);
    EXPECT_TRUE(to_owner.connected());
    to_owner.disconnect();
    EXPECT_TRUE(owner_destroyed);
  }
}

// Links without a parent are allowed: erasing them only unlinks them.
TEST(SlotDependent, LinksWithoutParentEraseQuietly) {
  SlotDependent pair;
  SlotDependent::Dep lone;
  EXPECT_EQ(pair.parent(), nullptr);
  EXPECT_EQ(pair.dep.parent, nullptr);
  EXPECT_EQ(lone.parent, nullptr);
  ScopeList outgoing, incoming;
  outgoing.insert_direct(outgoing.end(), pair.sender());
  incoming.insert_direct(incoming.end(), pair.receiver());
  incoming.insert_direct(incoming.end(), &lone);

  outgoing.clear();
  incoming.clear();
  // Calls the hooks directly on nodes the lists have already let go, so each must cope with a null
  // parent outside a list as well.
  pair.erase();
  pair.dep.erase();
  lone.erase();

  EXPECT_TRUE(outgoing.empty());
  EXPECT_TRUE(incoming.empty());
  EXPECT_FALSE(pair.connected());
}

// SlotNode, SlotList_ and SlotIterator_

static_assert(std::is_abstract<SlotNode>::value, "only derived nodes exist");
// Two lists holding the same nodes would each delete them.
static_assert(!std::is_copy_constructible<SlotList_>::value, "a list owns its nodes");
static_assert(!std::is_copy_assignable<SlotList_>::value, "a list owns its nodes");

// The names of a list's nodes, front to back.
std::string names(const SlotList_& list) {
  // The cast below is unchecked, so each node in the list must be a Named<SlotNode> or derive from
  // it.
  std::string names;
  for (SlotIterator_ i = list.begin(); i != list.end(); ++i)
    names.push_back(static_cast<Named<SlotNode>&>(*i).name_);
  return names;
}

// Appends a node for each letter of names.
void fill(SlotList_& list, const char* names, std::string* freed) {
  // Inserting before end() keeps the order of the letters. The list owns the nodes, and they write
  // to freed when destroyed, so the string must outlive the list.
  for (const char* n = names; *n; ++n)
    list.insert_direct(list.end(), new Named<SlotNode>(*n, freed));
}

TEST(SlotList_, NewListIsEmpty) {
  std::string freed;
  SlotList_ list;
  Named<SlotNode> lone('n', &freed);

  list.clear();

  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  // Unlike a scope list, this one ends in null instead of returning to a node of its own, and an
  // unlinked node has a null next_.
  EXPECT_EQ(list.begin().node(), nullptr);
  EXPECT_EQ(lone.next_, nullptr);
}

TEST(SlotList_, InsertDirectLinksBeforeThePosition) {
  struct Case {
    const char* name;
    const char* before; // the list before the insertion
    int at;             // the index of the position; the list's length for end()
    const char* after;
  };
  const Case cases[] = {
      {"into an empty list", "", 0, "n"},
      {"at the front", "ab", 0, "nab"},
      {"at the end", "ab", 2, "abn"},
      {"before the second", "ab", 1, "anb"},
      {"before the last of three", "abc", 2, "abnc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string freed;
    SlotList_ list;
    fill(list, c.before, &freed);
    SlotIterator_ pos = list.begin();
    // Walking as many steps as the list is long reaches end(): "ab" with at 2 passes both nodes,
    // so the new one is appended and gives "abn".
    for (int i = 0; i < c.at; ++i)
      ++pos;
    Named<SlotNode>* n = new Named<SlotNode>('n', &freed);
    alloc::Counter counter;

    SlotIterator_ result = list.insert_direct(pos, n);

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(result.node(), n);
    EXPECT_EQ(names(list), c.after);
  }
}

TEST(SlotList_, ClearAndDestructionFreeFrontToBack) {
  for (bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destructor" : "clear()");
    std::string freed;
    alloc::Counter counter;
    {
      SlotList_ list;
      fill(list, "abc", &freed);
      // After clear() the list is still destroyed at the end of the block. The second check of
      // freed then shows that its destructor did not free the nodes again.
      if (!by_destructor) {
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(freed, "abc");
      }
    }
    EXPECT_EQ(freed, "abc");
    EXPECT_EQ(counter.live(), 0);
  }
}

// A node whose destructor files another node into the list being cleared,
// noting whether it found that list empty.
class Refiling : public Named<SlotNode> {
public:
  Refiling(char name, std::string* freed, SlotList_* list, SlotNode* late, bool* saw_empty)
      : Named<SlotNode>(name, freed), list_(list), late_(late), saw_empty_(saw_empty) {}
  // This body runs before the base destructor, so the late node is filed before this node's own
  // letter is noted in freed.
  ~Refiling() override {
    *saw_empty_ = list_->empty();
    list_->insert_direct(list_->begin(), late_);
  }

private:
  SlotList_* list_;
  SlotNode* late_;
  bool* saw_empty_;
};

TEST(SlotList_, NodeFiledDuringClearStaysInTheList) {
  std::string freed;
  bool saw_empty = false;
  alloc::Counter counter;
  {
    SlotList_ list;
    Named<SlotNode>* late = new Named<SlotNode>('z', &freed);
    list.insert_direct(list.end(), new Refiling('a', &freed, &list, late, &saw_empty));
    fill(list, "b", &freed);

    // The list must be detached before its first node is freed: the destructor of 'a' finds it
    // empty although 'b' is still waiting. The filed 'z' then belongs to the list again, survives
    // this call and is freed with the list, turning "ab" into "abz".
    list.clear();

    EXPECT_TRUE(saw_empty);
    EXPECT_EQ(freed, "ab");
    EXPECT_EQ(names(list), "z");
  }
  EXPECT_EQ(freed, "abz");
  EXPECT_EQ(counter.live(), 0);
}

TEST(SlotIterator_, StepsToTheEndAndStaysThere) {
  std::string freed;
  SlotList_ list;
  fill(list, "ab", &freed);
  SlotNode* a = list.head_;
  SlotNode* b = static_cast<SlotNode*>(a->next_);
  SlotIterator_ i = list.begin();

  SlotIterator_ old = i++;
  EXPECT_EQ(old.node(), a);
  EXPECT_EQ(i.node(), b);
  EXPECT_EQ(&*i, b);
  EXPECT_TRUE(i != old);

  ++i;
  EXPECT_TRUE(i == list.end());
  // Stepping on from the end must do nothing, in both forms of the increment, instead of following
  // a null node.
  ++i;
  i++;
  EXPECT_TRUE(i == list.end());
  EXPECT_TRUE(SlotIterator_() == list.end());
}

// A dynamic record that nothing references, still linked into a list (a
// signal's), deleted directly by its owner, whose derived destructor
// destroys that list: the list's end erases the link and invalidates the
// record, which must not delete it a second time. The record has a data
// node, so that the invalidation has a walk to run.
class ListOwningRecord : public Record {
public:
  ListOwningRecord(ScopeList* list, int* destructions) : list_owned_(list), destructions_(destructions) {}
  ~ListOwningRecord() override {
    ++*destructions_;
    delete list_owned_; // erases our link, whose hook invalidates us
  }
  void sink() { set_sink(); }

private:
  ScopeList* list_owned_;
  int* destructions_;
};

TEST(SlotData, DeletedDirectlyWhileItsDestructorEndsTheListThatLinksIt) {
  struct Case {
    const char* name;
    Link linked;
    bool sunk;
  };
  const Case cases[] = {
      {"sender link, sunk", Link::sender, true},
      {"receiver link, sunk", Link::receiver, true},
      {"sender link, floating", Link::sender, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    int destructions = 0;
    ScopeNode data; // outlives the record: the record's end unlinks it
    auto* list = new ScopeList;
    auto* r = new ListOwningRecord(list, &destructions);
    r->make_dynamic();
    if (c.sunk)
      r->sink();
    list->insert_direct(list->end(), c.linked == Link::sender ? r->sender() : r->receiver());
    r->register_data(&data);
    ASSERT_EQ(r->count(), 0u);

    delete r;

    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(data.next_, &data);
    EXPECT_EQ(counter.live(), 0);
  }
}

// The owner's hold is what keeps such a record: an invalidation that finds
// no reference on a dynamic, sunk record runs its walk and leaves the record
// to its owner, alive, as a record that is not dynamic is left.
TEST(SlotData, InvalidatingARecordNothingReferencesLeavesItToItsOwner) {
  int destructions = 0;
  ScopeNode data;
  auto* r = new ListOwningRecord(new ScopeList, &destructions);
  r->make_dynamic();
  r->sink();
  r->register_data(&data);
  r->invalid(false);
  EXPECT_EQ(destructions, 0);
  EXPECT_EQ(r->count(), 0u);
  EXPECT_EQ(data.next_->prev_, &data); // the data node stays attached
  delete r;
  EXPECT_EQ(destructions, 1);
}

} // namespace
