// What the tutorial's fragments name without showing it (see check.pl): the
// signal `changed` of its first section and what it is connected to.
#include <zezurir/zezurir.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

void print(int value);
void log_value(int value);

class Label : public Vorn::Object {
public:
  void show(int value);
};
class View {
public:
  void refresh(int value);
};

extern Vorn::Signal<void(int)> changed;
extern Vorn::Signal<void(int)> other;
extern Vorn::Connection c;
extern Label label;
extern std::shared_ptr<View> view;
