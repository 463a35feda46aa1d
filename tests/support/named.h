// SPDX-License-Identifier: MIT
// A node of a slot record's owning list (a SlotNode, or a class derived from
// it such as AdaptorNode) with a one-letter name that it appends to *freed
// when it is destroyed, so that a test reads the order of frees as a string.
#ifndef ZEZURIR_TESTS_SUPPORT_NAMED_H
#define ZEZURIR_TESTS_SUPPORT_NAMED_H

#include <string>

template <class Node>
class Named : public Node {
public:
  Named(char name, std::string* freed) : name_(name), freed_(freed) {}
  ~Named() override { freed_->push_back(name_); }

  char name_;

private:
  std::string* freed_;
};

#endif
