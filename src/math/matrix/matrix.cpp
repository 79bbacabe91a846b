#include "math/matrix/matrix.h"
#include "math/matrix/subsystem.h"

#include "data/arrays.h"
#include "loader/far_memory.h"

namespace zin::math::matrix {

using interp::Machine;
using pc::FarPtr;

namespace {

// The largest element block: one DOS block of 64 KB at most.
constexpr uint32_t kBlockBytes = 0x10000;

}  // namespace

bool try_matrix_shape(Machine& m, int depth, MatrixView& out) {
    const uint8_t* s = interp::slot(m, depth);
    const FarPtr descriptor(pc::load16(s + 2), pc::load16(s));
    // The elements are read and written as 8-byte reals, so the storage must
    // be that of real elements, or the operation would run past its block.
    if (descriptor.segment == 0 || s[4] != static_cast<uint8_t>(data::ArrayKind::Real))
        return false;
    const uint16_t shape = m.mem.read16(descriptor.linear() + data::array_field::kDimensions);
    if (shape != 1 && shape != 2) return false;
    MatrixView v;
    v.dimensions = static_cast<uint8_t>(shape);
    v.rows = m.mem.read16(descriptor.linear() + data::array_field::kSizes);
    v.cols = shape == 2 ? m.mem.read16(descriptor.linear() + data::array_field::kSizes + 2) : 1;
    const data::ArrayLayout layout = data::array_layout(m, descriptor, data::ArrayKind::Real);
    const uint64_t needed = uint64_t{v.elements()} * kRealBytes;
    if (needed > layout.bytes || needed > kBlockBytes) return false;
    v.storage = layout.storage;
    v.base = m.mem.raw(uint32_t{layout.storage} << 4);
    // The elements are written in place through `base`. A descriptor that a
    // program made to name its running code may thus change that code, so
    // the whole storage counts as written for the code watch (a cost only
    // where it lies in watched code).
    m.mem.note_write(uint32_t{layout.storage} << 4, static_cast<uint32_t>(needed));
    out = v;
    return true;
}

MatrixView read_matrix_shape(Machine& m, int depth) {
    MatrixView v;
    if (!try_matrix_shape(m, depth, v)) interp::raise_error(m, interp::kErrorArrayShape);
    return v;
}

TemporaryBlock::TemporaryBlock(Machine& m, uint32_t bytes) : m_(m) {
    block_ = loader::far_alloc(m, bytes);
    if (block_.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    bytes_ = m.mem.raw(block_.linear());
}

TemporaryBlock::~TemporaryBlock() {
    loader::far_free(m_, block_);
}

MatrixView TemporaryBlock::as_matrix(uint16_t rows, uint16_t cols) const {
    MatrixView v;
    v.dimensions = 2;
    v.rows = rows;
    v.cols = cols;
    v.storage = block_.segment;
    v.base = bytes_;
    return v;
}

void run_element_source(Machine& m, interp::Op op) {
    // A threaded handler goes on to the next instruction while the chain
    // budget lasts; with none left it returns after its own.
    const int32_t budget = m.chain_budget;
    m.chain_budget = 0;
    struct Restore {
        Machine& m;
        int32_t budget;
        ~Restore() { m.chain_budget = budget; }
    } restore{m, budget};
    m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load(std::memory_order_relaxed)(m);
}

namespace {

void reset_start_index(Machine& m) {
    state(m).start_index = kDefaultStartIndex;
}

}  // namespace

void attach(Machine& m) {
    m.install_state<State>();
    register_elementwise_opcodes(m);
    register_product_opcodes(m);
    register_determinant_opcodes(m);
    register_io_opcodes(m);
    m.hooks.add(interp::Phase::ClearProgramData, reset_start_index);
}

}  // namespace zin::math::matrix
