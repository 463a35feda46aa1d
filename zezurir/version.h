// SPDX-License-Identifier: MIT
// The version of the header-only typed layer (Signal, Slot, the
// marshallers, the adaptors, connection management), apart from the core
// library's. The core's version (ZEZURIR_VERSION_* in config/config.h and
// the exported Vorn::vorn_*_version values) numbers libzezurir's ABI; the
// typed layer is compiled into its callers and changes no ABI of the
// library, so its additions are numbered here: the minor version for new
// forms or headers, the major one for a change that breaks code written
// against an earlier one, the micro version for fixes alone.
#ifndef ZEZURIR_VERSION_H
#define ZEZURIR_VERSION_H

/// The typed layer's major version.
#define ZEZURIR_TYPED_VERSION_MAJOR 1
/// The typed layer's minor version: counts its additions.
#define ZEZURIR_TYPED_VERSION_MINOR 1
/// The typed layer's micro version: fixes with no new form.
#define ZEZURIR_TYPED_VERSION_MICRO 0
/// The three as one number, for `#if ZEZURIR_TYPED_VERSION >= 10100`.
#define ZEZURIR_TYPED_VERSION                                                                      \
  (ZEZURIR_TYPED_VERSION_MAJOR * 10000 + ZEZURIR_TYPED_VERSION_MINOR * 100 + ZEZURIR_TYPED_VERSION_MICRO)

#endif
