// What the README's fragments name without showing it (see check.pl).
#include <zezurir/zezurir.h>

#include <vector>

void remember(int value);
void log_pair(int a, int b);
struct Widget {};
