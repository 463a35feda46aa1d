// Type traits of the typed layer. Trait<T> describes a result or argument
// type to the typed templates; the int and void forms are fixed and empty.
#ifndef ZEZURIR_TYPE_H
#define ZEZURIR_TYPE_H

namespace Vorn {

template <class T>
class Trait;

template <>
class Trait<int> {};

template <>
class Trait<void> : public Trait<int> {};

} // namespace Vorn

#endif
