#include "dos/path_buffer.h"

#include <algorithm>

#include "data/string_heap.h"

namespace zin::dos {

pc::FarPtr copy_path(interp::Machine& m, pc::FarPtr descriptor, uint16_t buffer, uint16_t limit) {
    const data::StringView text = data::string_view(m, descriptor);
    const uint16_t length = std::min(text.length, limit);
    std::copy_n(text.data, length, m.ds + buffer);
    m.ds[buffer + length] = 0;
    data::string_release_temp(m, descriptor);
    return pc::FarPtr(m.ds_segment, buffer);
}

pc::FarPtr take_path(interp::Machine& m, uint16_t buffer) {
    return copy_path(m, data::pop_string(m), buffer);
}

}  // namespace zin::dos
