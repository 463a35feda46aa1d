// Thread support: the library has none. It starts no threads and takes no
// locks; an object and everything linked to it must be used by one thread at
// a time, and callers that share them serialise access themselves.
#ifndef ZEZURIR_THREAD_H
#define ZEZURIR_THREAD_H

#endif
