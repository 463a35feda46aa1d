// SPDX-License-Identifier: MIT
// zezurir: signals and slots for C++17. Include this one header to use the
// library: the core's counted objects, scopes and connections, and the typed
// signals, slots and marshallers built on them.
#ifndef ZEZURIR_ZEZURIR_H
#define ZEZURIR_ZEZURIR_H

#include <zezurir/adaptor.h>
#include <zezurir/basic_signal.h>
#include <zezurir/bind.h>
#include <zezurir/blocker.h>
#include <zezurir/fwd.h>
#include <zezurir/handle.h>
#include <zezurir/marshal.h>
#include <zezurir/object.h>
#include <zezurir/owner.h>
#include <zezurir/prepared.h>
#include <zezurir/scoped.h>
#include <zezurir/scope.h>
#include <zezurir/signal.h>
#include <zezurir/slot.h>
#include <zezurir/thread.h>
#include <zezurir/track.h>
#include <zezurir/type.h>
#include <zezurir/version.h>
#include <zezurir/walk.h>

#endif
