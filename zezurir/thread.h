// SPDX-License-Identifier: MIT
// Thread support: the library has none. It starts no threads and takes no
// locks; an object and everything linked to it must be used by one thread at
// a time, and callers that share them serialise access themselves. What
// crosses threads is a closure: zezurir/queue.h, in the typed layer, posts
// one to a Vorn::Queue (or any executor) for each queued connection.
#ifndef ZEZURIR_THREAD_H
#define ZEZURIR_THREAD_H

#endif
