// SPDX-License-Identifier: MIT
// Tests of the intrusive scope list: linking, erasing with the erase() hook,
// swapping places, iterating around the ring, and nodes that free themselves
// or the list's owner from their hook.
#include <zezurir/scope.h>

#include <gtest/gtest.h>

#include <string>

#include "support/alloc.h"

namespace {

using Vorn::DataNode;
using Vorn::ScopeIterator_;
using Vorn::ScopeList;
using Vorn::ScopeNode;

bool unlinked(const ScopeNode& n) {
  return n.prev_ == &n && n.next_ == &n;
}

// The order of erase() hook calls, as the names of the nodes.
struct Log {
  char names[32] = {};
  int size = 0;
  void add(char name) { names[size++] = name; }
};

// A named node that records its erase() hook calls and whether it was out of
// its ring at that moment.
class Node : public ScopeNode {
public:
  explicit Node(char name = '?', Log* log = nullptr) : name(name), log(log) {}
  void erase() override {
    ++erase_calls;
    unlinked_at_erase = unlinked(*this);
    if (log)
      log->add(name);
  }

  char name;
  Log* log;
  int erase_calls = 0;
  bool unlinked_at_erase = false;
};

// The names of the elements front to back, or "broken" when a link is not
// mirrored by its neighbour's. Every element must be a Node.
std::string ring(ScopeList& list) {
  std::string names;
  const ScopeNode* n = &list.node_;
  do {
    if (n->next_->prev_ != n)
      return "broken";
    n = n->next_;
    if (n != &list.node_)
      names += static_cast<const Node*>(n)->name;
  } while (n != &list.node_);
  return names;
}

// Nodes named 'a' to 'z', all sharing one log.
struct Nodes {
  Nodes() {
    for (int i = 0; i < 26; ++i) {
      nodes[i].name = static_cast<char>('a' + i);
      nodes[i].log = &log;
    }
  }
  Node& operator[](char name) { return nodes[name - 'a']; }
  // Appends the named nodes to the list.
  void fill(ScopeList& list, const char* names) {
    for (const char* p = names; *p; ++p)
      list.insert_direct(list.end(), &(*this)[*p]);
  }
  // An iterator at the named node; '-' gives a null iterator.
  ScopeIterator_ at(char name) {
    return name == '-' ? ScopeIterator_() : ScopeIterator_(&(*this)[name]);
  }

  Log log;
  Node nodes[26];
};

// A data node that records in *ran that its destructor ran.
class Data : public DataNode {
public:
  explicit Data(bool* ran) : ran_(ran) {}
  ~Data() override { *ran_ = true; }

private:
  bool* ran_;
};

TEST(ScopeList, NewNodeAndNewListAreSelfLinked) {
  Node n;
  ScopeList list;

  EXPECT_TRUE(unlinked(n));
  EXPECT_TRUE(unlinked(list.node_));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(ScopeList, InsertDirectLinksTheNodeBeforeThePosition) {
  enum Where { kFront, kBack, kBeforeLast };
  struct Case {
    const char* name;
    Where where;
    const char* order; // after inserting a, b and c
  };
  const Case cases[] = {
      {"at begin()", kFront, "cba"},
      {"at end()", kBack, "abc"},
      {"before the last element", kBeforeLast, "bca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes n;
    ScopeList list;
    alloc::Counter counter;

    for (char name : {'a', 'b', 'c'}) {
      ScopeIterator_ pos = c.where == kFront ? list.begin() : list.end();
      if (c.where == kBeforeLast && !list.empty())
        pos = list.node_.prev_;
      EXPECT_EQ(list.insert_direct(pos, &n[name]).node(), &n[name]);
    }

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(ring(list), c.order);
    EXPECT_STREQ(n.log.names, "");
  }
}

TEST(ScopeList, InsertDirectIntoEmptyListMakesRingOfTwo) {
  Node x;
  ScopeList list;

  ScopeIterator_ it = list.insert_direct(list.end(), &x);

  EXPECT_EQ(it.node(), &x);
  EXPECT_EQ(list.node_.next_, &x);
  EXPECT_EQ(list.node_.prev_, &x);
  EXPECT_EQ(x.next_, &list.node_);
  EXPECT_EQ(x.prev_, &list.node_);
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(list.begin().node(), &x);
}

TEST(ScopeList, InsertDirectOfNullChangesNothing) {
  Nodes n;
  ScopeList list;
  n.fill(list, "ab");

  EXPECT_EQ(list.insert_direct(list.end(), nullptr), ScopeIterator_());
  EXPECT_EQ(list.insert_direct(n.at('b'), nullptr), ScopeIterator_());

  EXPECT_EQ(ring(list), "ab");
}

TEST(ScopeList, EraseUnlinksThenCallsTheHookAndReturnsTheSuccessor) {
  struct Case {
    char erased;
    const char* order;
    char next; // '-' for end()
  };
  const Case cases[] = {{'a', "bc", 'b'}, {'b', "ac", 'c'}, {'c', "ab", '-'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erased);
    Nodes n;
    ScopeList list;
    n.fill(list, "abc");
    alloc::Counter counter;

    ScopeIterator_ next = list.erase(n.at(c.erased));

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(next, c.next == '-' ? list.end() : n.at(c.next));
    EXPECT_EQ(ring(list), c.order);
    EXPECT_EQ(n.log.size, 1);
    EXPECT_EQ(n[c.erased].erase_calls, 1);
    EXPECT_TRUE(n[c.erased].unlinked_at_erase);
    EXPECT_TRUE(unlinked(n[c.erased]));
  }
}

TEST(ScopeList, EraseOfNullCallsNothing) {
  Nodes n;
  ScopeList list;
  n.fill(list, "ab");

  EXPECT_EQ(list.erase(ScopeIterator_()), ScopeIterator_());

  EXPECT_EQ(ring(list), "ab");
  EXPECT_STREQ(n.log.names, "");
}

TEST(ScopeList, EraseOfUnlinkedNodeCallsItsHookAndReturnsIt) {
  Node u;
  ScopeList list;

  ScopeIterator_ next = list.erase(&u);

  EXPECT_EQ(next.node(), &u);
  EXPECT_EQ(u.erase_calls, 1);
  EXPECT_TRUE(unlinked(u));
  EXPECT_TRUE(list.empty());
}

TEST(ScopeList, RangeEraseStopsBeforeStop) {
  struct Case {
    char start, stop; // '-' for end()
    const char* order;
    const char* erased;
  };
  const Case cases[] = {
      {'b', 'b', "abcd", ""},
      {'a', 'c', "cd", "ab"},
      {'b', '-', "a", "bcd"},
      {'a', '-', "", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.stop);
    Nodes n;
    ScopeList list;
    n.fill(list, "abcd");
    alloc::Counter counter;

    list.erase(n.at(c.start), c.stop == '-' ? list.end() : n.at(c.stop));

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(ring(list), c.order);
    EXPECT_STREQ(n.log.names, c.erased);
  }
}

// A node that, from its hook, records which elements were still in the list.
class RingReader : public Node {
public:
  RingReader(char name, Log* log, ScopeList* list) : Node(name, log), list_(list) {}
  void erase() override {
    Node::erase();
    remaining = ring(*list_);
  }
  std::string remaining;

private:
  ScopeList* list_;
};

TEST(ScopeList, ClearErasesFrontToBackEachAfterItLeaves) {
  Log log;
  ScopeList list;
  RingReader a('a', &log, &list), b('b', &log, &list), c('c', &log, &list);
  for (RingReader* w : {&a, &b, &c})
    list.insert_direct(list.end(), w);

  list.clear();

  EXPECT_STREQ(log.names, "abc");
  EXPECT_EQ(a.remaining, "bc");
  EXPECT_EQ(b.remaining, "c");
  EXPECT_EQ(c.remaining, "");
  for (RingReader* w : {&a, &b, &c}) {
    EXPECT_EQ(w->erase_calls, 1);
    EXPECT_TRUE(w->unlinked_at_erase);
  }
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(unlinked(list.node_));

  list.clear();
  EXPECT_STREQ(log.names, "abc");
}

TEST(ScopeList, DestroyingTheListErasesEveryElement) {
  Nodes n;
  {
    ScopeList list;
    n.fill(list, "abc");
  }

  EXPECT_STREQ(n.log.names, "abc");
  for (char name : {'a', 'b', 'c'})
    EXPECT_TRUE(unlinked(n[name]));
}

TEST(ScopeList, RemovingOrDestroyingALinkedNodeUnlinksItSilently) {
  Nodes n;
  ScopeList list;
  n.fill(list, "ac");
  {
    Node b('b', &n.log);
    list.insert_direct(n.at('c'), &b);
    ASSERT_EQ(ring(list), "abc");
  }
  EXPECT_EQ(ring(list), "ac");

  n['a'].remove_self();
  EXPECT_EQ(ring(list), "c");
  EXPECT_TRUE(unlinked(n['a']));

  n['a'].remove_self();
  EXPECT_TRUE(unlinked(n['a']));
  EXPECT_STREQ(n.log.names, "");
}

TEST(ScopeList, ErasingADataNodeFreesIt) {
  Nodes n;
  bool ran = false;
  alloc::Counter counter;
  ScopeList list;
  n.fill(list, "a");
  ScopeIterator_ d = list.insert_direct(list.end(), new Data(&ran));
  n.fill(list, "b");

  ScopeIterator_ next = list.erase(d);

  EXPECT_TRUE(ran);
  EXPECT_EQ(counter.live(), 0);
  EXPECT_EQ(next, n.at('b'));
  EXPECT_EQ(ring(list), "ab");
}

TEST(ScopeList, DataNodesStayThroughDisconnectAndGoWithTheList) {
  bool ran[2] = {false, false};
  alloc::Counter counter;
  {
    ScopeList list;
    list.insert_direct(list.end(), new Data(&ran[0]));
    list.insert_direct(list.end(), new Data(&ran[1]));

    for (ScopeIterator_ i = list.begin(); i != list.end(); ++i) {
      (*i).disconnect(false);
      (*i).disconnect(true);
    }

    EXPECT_FALSE(ran[0] || ran[1]);
    int elements = 0;
    for (ScopeIterator_ i = list.begin(); i != list.end(); ++i)
      ++elements;
    EXPECT_EQ(elements, 2);
  }
  EXPECT_TRUE(ran[0] && ran[1]);
  EXPECT_EQ(counter.live(), 0);
}

TEST(ScopeList, SwapElementsExchangesPlaces) {
  // Two lists hold the named nodes; a node in neither is unlinked, '-' is a
  // null iterator.
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    char p1, p2;
    const char* first_after;
    const char* second_after;
    const char* unlinked_after; // the named nodes that end in no ring
  };
  const Case cases[] = {
      {"adjacent", "abcd", "", 'b', 'c', "acbd", "", ""},
      {"adjacent, reversed", "abcd", "", 'c', 'b', "acbd", "", ""},
      {"adjacent at the front", "abcd", "", 'a', 'b', "bacd", "", ""},
      {"adjacent at the back", "abcd", "", 'd', 'c', "abdc", "", ""},
      {"the only two", "ab", "", 'a', 'b', "ba", "", ""},
      {"the only two, reversed", "ab", "", 'b', 'a', "ba", "", ""},
      {"apart", "abcd", "", 'a', 'c', "cbad", "", ""},
      {"apart, first and last", "abcd", "", 'd', 'a', "dbca", "", ""},
      {"across two lists", "abc", "xyz", 'b', 'z', "azc", "xyb", ""},
      {"across two lists, each alone", "a", "x", 'a', 'x', "x", "a", ""},
      {"with an unlinked second", "abc", "", 'b', 'u', "auc", "", "b"},
      {"with an unlinked first", "abc", "", 'u', 'c', "abu", "", "c"},
      {"the only node with an unlinked one", "a", "", 'u', 'a', "u", "", "a"},
      {"both unlinked", "abc", "", 'u', 'v', "abc", "", "uv"},
      {"the same node", "abc", "", 'b', 'b', "abc", "", ""},
      {"the only node with itself", "a", "", 'a', 'a', "a", "", ""},
      {"null first", "abc", "", '-', 'b', "abc", "", ""},
      {"null second", "abc", "", 'b', '-', "abc", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes n;
    ScopeList first, second;
    n.fill(first, c.first);
    n.fill(second, c.second);
    alloc::Counter counter;

    first.swap_elements(n.at(c.p1), n.at(c.p2));

    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(ring(first), c.first_after);
    EXPECT_EQ(ring(second), c.second_after);
    for (const char* p = c.unlinked_after; *p; ++p)
      EXPECT_TRUE(unlinked(n[*p])) << *p;
    EXPECT_STREQ(n.log.names, "");
  }
}

TEST(ScopeList, IteratorWalksAroundTheRing) {
  Nodes n;
  ScopeList list;
  n.fill(list, "ab");

  ScopeIterator_ it = list.begin();
  ScopeIterator_ old = it++;
  EXPECT_EQ(old, n.at('a'));
  EXPECT_EQ(it, n.at('b'));
  EXPECT_EQ(++it, list.end());
  EXPECT_EQ(++it, list.begin());

  ScopeList empty;
  ScopeIterator_ end = empty.end();
  EXPECT_EQ(++end, empty.end());

  ScopeIterator_ null;
  EXPECT_EQ(++null, ScopeIterator_());
  EXPECT_EQ(null++, ScopeIterator_());
  EXPECT_EQ(null.node(), nullptr);
}

// Owns a list; the hook of a Killer in that list deletes it.
struct Holder {
  explicit Holder(bool* gone) : gone(gone) {}
  ~Holder() { *gone = true; }
  ScopeList list;
  bool* gone;
};

class Killer : public ScopeNode {
public:
  explicit Killer(Holder* holder) : holder(holder) {}
  void erase() override { delete holder; }
  Holder* holder;
};

TEST(ScopeList, EraseHookMayDestroyTheListsOwner) {
  bool gone = false;
  alloc::Counter counter;
  Holder* holder = new Holder(&gone);
  Nodes n;
  Killer killer(holder);
  n.fill(holder->list, "a");
  holder->list.insert_direct(holder->list.end(), &killer);

  holder->list.erase(&killer);

  EXPECT_TRUE(gone);
  EXPECT_EQ(counter.live(), 0);
  EXPECT_TRUE(unlinked(killer));
  // The owner's list went with it and erased what was left.
  EXPECT_STREQ(n.log.names, "a");
  EXPECT_TRUE(unlinked(n['a']));
}

// A node whose erase() hook frees another node of the list, as a slot
// record's end can end the record after it.
class Dropper : public Node {
public:
  Dropper(char name, Log* log, ScopeNode* victim) : Node(name, log), victim(victim) {}
  void erase() override {
    Node::erase();
    delete victim; // unlinks itself silently
  }
  ScopeNode* victim;
};

TEST(ScopeList, ClearGoesOnWhenAHookFreesTheNextNode) {
  Nodes n;
  ScopeList list;
  Node* next = new Node('x', &n.log);
  Dropper dropper('d', &n.log, next);
  list.insert_direct(list.end(), &dropper);
  list.insert_direct(list.end(), next);
  n.fill(list, "a");

  list.clear();

  // The freed node's hook never runs; the one after it does.
  EXPECT_STREQ(n.log.names, "da");
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(unlinked(n['a']));
}

} // namespace
