#include "dos/system_opcodes.h"

#include <string>

#include "interp/core/data_segment.h"
#include "pc/cpu_bridge.h"
#include "pc/dos_calls.h"
#include "pc/halt.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

constexpr uint16_t kParagraph = 16;
constexpr uint16_t kAllParagraphs = 0xFFFF;

[[noreturn]] void raise_dos_error(Machine& m, uint16_t dos_error) {
    interp::raise_error(m, static_cast<interp::ErrorCode>(-static_cast<int16_t>(dos_error)));
}

// ---- DOS memory blocks ----

// A negative size asks for the largest free block: DOS refuses the whole
// megabyte and reports what it has. Sizes whose paragraph count needs more
// than 16 bits are refused as DOS refuses a request it cannot meet.
void op_dos_alloc(Machine& m) {
    const int32_t size = interp::slot_int(m);
    if (size < 0) {
        const auto largest = pc::dos::allocate(m.pc, kAllParagraphs);
        if (largest.ok()) {
            (void)pc::dos::release(m.pc, largest.value);
            interp::set_slot_int(m, 0, int32_t{kAllParagraphs} * kParagraph);
            return;
        }
        interp::set_slot_int(m, 0, int32_t{largest.value} * kParagraph);
        return;
    }
    const uint32_t paragraphs = (static_cast<uint32_t>(size) + kParagraph - 1) / kParagraph;
    if (paragraphs > kAllParagraphs) interp::raise_error(m, interp::kErrorOutOfMemory);
    const auto block = pc::dos::allocate(m.pc, static_cast<uint16_t>(paragraphs));
    if (!block.ok()) raise_dos_error(m, block.error);
    interp::set_slot_int(m, 0, static_cast<int32_t>(FarPtr(block.value, 0).packed()));
}

void op_dos_free(Machine& m) {
    const FarPtr block = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m)));
    const pc::dos::Status released = pc::dos::release(m.pc, block.segment);
    if (!released.ok()) raise_dos_error(m, released.error);
    interp::set_slot_int(m, 0, 0);
}

// The size is rounded down to paragraphs; a size beyond what 16 bits of
// paragraphs hold, or a negative one, asks for the most DOS could give.
void op_dos_resize(Machine& m) {
    const int32_t size = interp::pop_int(m);
    const FarPtr block = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m)));
    const uint32_t paragraphs =
        size < 0 ? kAllParagraphs : static_cast<uint32_t>(size) / kParagraph;
    const auto resized = pc::dos::resize(
        m.pc, block.segment,
        static_cast<uint16_t>(paragraphs > kAllParagraphs ? kAllParagraphs : paragraphs));
    interp::set_slot_int(m, 0, resized.ok() ? 0 : -65536 + resized.error);
}

void op_psp_address(Machine& m) {
    interp::push_far(m, FarPtr(m.psp_segment, 0));
}

// ---- machine code with arguments ----

// The next value pushed is stored right behind the bytes kept.
void op_pack_arg_word(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp - 6);
}
void op_pack_arg_long(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp - 4);
}

// Room left on the processor stack for the code itself.
constexpr uint16_t kStackReserve = 0x400;
constexpr uint16_t kMaxArgumentBytes =
    interp::dseg::kProcessorStackTop - interp::dseg::kProcessorStackBottom - kStackReserve;

// The count slot is on top; the packed arguments lie right below it and the
// routine's address below them. The routine runs on the processor stack with
// DS on that stack's segment and ES on the data segment (the two are the
// same here); the slots from the address up are replaced by its DX:AX.
template <bool LastWordLowest>
void call_code(Machine& m) {
    const uint32_t count = static_cast<uint32_t>(interp::slot_int(m));
    const uint32_t below = m.sp - interp::dseg::kEvalStackBase;
    if (count > kMaxArgumentBytes || count + 2 * 8 > below)
        throw HaltError(HaltStatus::MalformedImage,
                        "machine code called with " + std::to_string(count) +
                            " bytes of arguments, more than the evaluation stack holds");
    const auto arguments = static_cast<uint16_t>(m.sp - count);
    const auto address_slot = static_cast<uint16_t>(arguments - 8);
    const FarPtr target = FarPtr::unpack(interp::ds_read32(m, address_slot));

    pc::CpuRegs r;
    r.ss = m.ds_segment;
    r.sp = interp::dseg::kProcessorStackTop;
    r.regs.ds = r.ss;
    r.regs.es = m.ds_segment;
    r.regs.flags = pc::kInterrupt | 0x0002;
    const uint32_t words = count / 2;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t word = LastWordLowest ? i : words - 1 - i;
        r.sp = static_cast<uint16_t>(r.sp - 2);
        m.mem.write16(FarPtr(r.ss, r.sp),
                      interp::ds_read16(m, static_cast<uint16_t>(arguments + 2 * word)));
    }
    m.pc.cpu().far_call(target, r);
    m.sp = address_slot;
    interp::set_slot_int(m, 0, static_cast<int32_t>(r.regs.ax | (uint32_t{r.regs.dx} << 16)));
}

void op_call_code(Machine& m) {
    call_code<false>(m);
}
void op_call_code_reversed(Machine& m) {
    call_code<true>(m);
}

}  // namespace

void register_system_opcodes(Machine& m) {
    m.set_handler<op_dos_alloc>(Op::dos_alloc);
    m.set_handler<op_dos_free>(Op::dos_free);
    m.set_handler<op_dos_resize>(Op::dos_resize);
    m.set_handler<op_psp_address>(Op::psp_address);
    m.set_handler<op_pack_arg_word>(Op::pack_arg_word);
    m.set_handler<op_pack_arg_long>(Op::pack_arg_long);
    m.set_handler<op_call_code>(Op::call_code);
    m.set_handler<op_call_code_reversed>(Op::call_code_reversed);
}

}  // namespace zin::dos
