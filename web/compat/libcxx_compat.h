#pragma once
// Included before every source of the WebAssembly build. The C++ library that comes with
// Debian's Emscripten predates make_shared for arrays (std::make_shared<T[]>(n)); this supplies
// it with the same meaning: n value-initialised elements.

#include <cstddef>
#include <memory>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std {
template <class T, class = enable_if_t<is_unbounded_array_v<T>>>
shared_ptr<T> make_shared(size_t count) {
  return shared_ptr<T>(new remove_extent_t<T>[count]());
}
}  // namespace std
#endif
