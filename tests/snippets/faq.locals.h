// SPDX-License-Identifier: MIT
// The FAQ's signal, fresh in each fragment's namespace (see check.pl).
Vorn::Signal<void(int)> changed;
