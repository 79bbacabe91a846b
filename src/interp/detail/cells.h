// Variables as cells of host bytes: a value of type T read or written at a
// byte pointer whatever its alignment, and the exchange of two cells. For
// the variables the interpreter reaches directly (near variables, locals,
// counted-loop frames); far cells go through pc::Memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zin::interp::detail {

template <class T>
T load_cell(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store_cell(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Both cells are read before either is written: when they overlap, b ends
// up holding a's old bytes.
template <size_t Bytes>
void swap_cells(uint8_t* a, uint8_t* b) {
    uint8_t ta[Bytes];
    uint8_t tb[Bytes];
    std::memcpy(ta, a, Bytes);
    std::memcpy(tb, b, Bytes);
    std::memcpy(a, tb, Bytes);
    std::memcpy(b, ta, Bytes);
}

}  // namespace zin::interp::detail
