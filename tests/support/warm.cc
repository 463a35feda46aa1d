// SPDX-License-Identifier: MIT
// The test builds' switch of warm emission tables (see walk.h): set for the
// whole run by ZEZURIR_WARM_TABLE in the environment, or by a test.
#include <zezurir/walk.h>

#include <cstdlib>

namespace Vorn {

bool test_warm_table_ = std::getenv("ZEZURIR_WARM_TABLE") != nullptr;

} // namespace Vorn
