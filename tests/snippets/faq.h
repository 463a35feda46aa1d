// SPDX-License-Identifier: MIT
// What the FAQ's fragments name without showing it (see check.pl).
#include <zezurir/zezurir.h>

#include <cassert>
#include <cstdio>
#include <memory>
#include <string>
