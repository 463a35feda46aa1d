// Binding adaptors of the typed layer: slots that call another slot with
// bound or rearranged arguments, keeping a copy of the callback record in an
// adaptor node (adaptor.h). The typed layer fills this header.
#ifndef ZEZURIR_BIND_H
#define ZEZURIR_BIND_H

#include <zezurir/adaptor.h>

#endif
