// SPDX-License-Identifier: MIT
// The variables the tutorial's fragments name without declaring them,
// included in each fragment's namespace (see check.pl): each fragment runs
// with a fresh signal, a receiver and an owned view of its own.
Vorn::Signal<void(int)> changed;
Vorn::Signal<void(int)> other;
Vorn::Connection c;
Label label;
std::shared_ptr<View> view = std::make_shared<View>();
