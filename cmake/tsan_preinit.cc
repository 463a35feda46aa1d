// SPDX-License-Identifier: MIT
// Starts ThreadSanitizer's shared runtime before any library's initialiser
// runs (the static runtime does this itself, but it brings its own operator
// new, which would replace the tests' counting one). Linked into every
// executable of a ZEZURIR_TSAN build.
extern "C" void __tsan_init();

__attribute__((section(".preinit_array"), used)) static void (*const zezurir_tsan_preinit)() = __tsan_init;
