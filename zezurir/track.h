// Tracking: the node a record files on the scoped object it calls into, so
// that the record ends when that object is invalidated or destroyed. The node
// holds no reference: a tracked receiver lives as its owner decides.
#ifndef ZEZURIR_TRACK_H
#define ZEZURIR_TRACK_H

#include <zezurir/object.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>

#include <type_traits>

namespace Vorn {

/// True for receivers whose death ends the slots made on them.
template <class T>
constexpr bool tracked_ = std::is_base_of<ObjectScoped, std::remove_cv_t<T>>::value;

/// A node in the receiver's list. The receiver's invalidation (its
/// destruction above all) invalidates the record; destroying the record
/// only unlinks the node.
class TrackNode_ : public ScopeNode {
public:
  explicit TrackNode_(SlotData* record) : record_(record) {}

  void disconnect(bool) override {
    remove_self();
    record_->invalid(false); // may delete the record, and this node with it
  }
  void erase() override {
    record_->invalid(false); // may delete the record, and this node with it
  }

private:
  SlotData* record_;
};

/// A record whose target lives in a tracked receiver.
class TrackedRecord_ : public Record_ {
public:
  TrackedRecord_() : track_(this) {}

  void track(const ObjectScoped& receiver) {
    const_cast<ObjectScoped&>(receiver).register_data(&track_);
  }

private:
  TrackNode_ track_;
};

} // namespace Vorn

#endif
