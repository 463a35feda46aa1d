// SPDX-License-Identifier: MIT
// A shared library built with zezurir's export boundary from a source that
// pulls in standard headers. It instantiates std::vector over a type of Vorn
// (every member, on any compiler) and uses placement new; the symbol test
// checks that of all this only the Vorn function leaves the library.
#include <zezurir/basic_signal.h>

#include <new>
#include <vector>

namespace Vorn {

struct VORN_API Probe {
  int value;
};

VORN_API int probe_boundary(int n);

int probe_boundary(int n) {
  alignas(Probe) unsigned char cell[sizeof(Probe)];
  Probe* first = new (cell) Probe{n};
  std::vector<Probe> probes(1, *first);
  probes.push_back(Probe{n});
  return probes[0].value + probes[1].value;
}

} // namespace Vorn

template class std::vector<Vorn::Probe>;
