// SPDX-License-Identifier: MIT
// Thread support: nothing to define (see thread.h).
#include <zezurir/thread.h>
