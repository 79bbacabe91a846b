// Calls, returns and the removal of procedure-stack entries with their
// clean-up: local strings freed, reference parameters written back, lent
// arrays given back, error-trap records taken off the trap frame chain.
#include "interp/procedure_stack.h"

#include "data/arrays.h"
#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "interp/events.h"

namespace zin::interp {

namespace {

uint16_t stack_word(Machine& m, uint16_t offset) {
    return pc::load16(interp_stack_at(m, offset));
}
pc::FarPtr stack_far(Machine& m, uint16_t offset) {
    return pc::FarPtr::unpack(pc::load32(interp_stack_at(m, offset)));
}
pc::FarPtr stack_address(const Machine& m, uint16_t offset) {
    return pc::FarPtr(m.interp_stack_segment, offset);
}

// Writes fillers over `bytes` bytes from `offset`.
void fill_with_fillers(Machine& m, uint16_t offset, uint32_t bytes) {
    uint8_t* p = interp_stack_at(m, offset);
    for (uint32_t i = 0; i + 1 < bytes; i += 2) pc::store16(p + i, entry_tag::kFiller);
}

// A caller's string descriptor takes over the block of a string reference
// parameter's local descriptor: its own old block is freed, and the block
// names the caller's descriptor as its owner.
void hand_string_back(Machine& m, pc::FarPtr local, pc::FarPtr caller) {
    const pc::FarPtr block = m.mem.read_far(local);
    if (m.mem.read_far(caller) != block) data::string_free(m, caller);
    m.mem.write_far(caller, block);
    data::string_renew_owner(m, caller);
    m.mem.write_far(local, data::empty_string_block(m));
}

// A boolean reference parameter writes its truth value into the bit its
// reference names (bit 0 of a variable's byte, any bit of a packed boolean
// array), leaving the byte's other bits as they are.
void write_boolean_back(Machine& m, pc::FarPtr address, uint8_t value, uint8_t bit) {
    const auto mask = static_cast<uint8_t>(1u << (bit & 7));
    const uint8_t byte = m.mem.read8(address);
    m.mem.write8(address, value != 0 ? byte | mask : byte & static_cast<uint8_t>(~mask));
}

uint16_t entry_size(int16_t tag) {
    using namespace entry_tag;
    switch (tag) {
        case kCall:
            return kCallFrameBytes;
        case kLocal16:
            return 4;
        case kLocal32:
            return 6;
        case kLocalReal:
            return 10;
        case kLocalString:
            return 6;
        case kReference32:
            return 10;
        case kReferenceReal:
            return 14;
        case kReference16:
            return 8;
        case kReferenceByte:
            return 8;
        case kReferenceString:
            return 10;
        case kArrayParameter:
            return kArrayParameterBytes;
        case kTrapArmed:
        case kTrapEntered:
            return kTrapRecordBytes;
        default:
            // Counted-loop frames by their tag; fillers, and an unknown
            // positive tag (a local area a program overwrote), as fillers.
            return tag < 0 ? static_cast<uint16_t>(2 - tag) : 2;
    }
}

}  // namespace

int16_t remove_top_entry(Machine& m, Removal how) {
    using namespace entry_tag;
    const uint16_t top = m.proc_sp;
    const auto tag = static_cast<int16_t>(stack_word(m, static_cast<uint16_t>(top - 2)));
    const uint16_t size = entry_size(tag);
    // An entry reaching below the stack's start (tags a program overwrote)
    // empties the stack without clean-up.
    if (size > top) {
        m.proc_sp = 0;
        return tag;
    }
    const auto at = static_cast<uint16_t>(top - size);
    switch (tag) {
        case kCall:
            // A hook procedure left by an error goes on hooking statements.
            if (how == Removal::Unwind &&
                stack_far(m, at) == continuation_stub(m, Stub::HookReturn))
                rearm_statement_hook(m);
            break;
        case kLocalString:
            data::string_free(m, stack_address(m, at));
            break;
        case kReference32:
            m.mem.write32(stack_far(m, at + 4), pc::load32(interp_stack_at(m, at)));
            break;
        case kReferenceReal: {
            const pc::FarPtr to = stack_far(m, at + 8);
            const uint8_t* value = interp_stack_at(m, at);
            m.mem.write32(to, pc::load32(value));
            m.mem.write32(to + 4, pc::load32(value + 4));
            break;
        }
        case kReference16:
            m.mem.write16(stack_far(m, at + 2), stack_word(m, at));
            break;
        case kReferenceByte: {
            const uint8_t* entry = interp_stack_at(m, at);
            const pc::FarPtr to = stack_far(m, at + 2);
            if (entry[1] == kWholeByte)
                m.mem.write8(to, entry[0]);
            else
                write_boolean_back(m, to, entry[0], entry[1]);
            break;
        }
        case kReferenceString:
            hand_string_back(m, stack_address(m, at), stack_far(m, at + 4));
            break;
        case kArrayParameter: {
            const pc::FarPtr formal = stack_far(m, at);
            const pc::FarPtr actual = stack_far(m, at + 20);
            uint8_t current[data::kArrayDescriptorBytes];
            m.mem.read_block(formal.linear(), current);
            m.mem.write_block(actual.linear(), current);
            m.mem.write_block(
                formal.linear(),
                std::span<const uint8_t>(interp_stack_at(m, at + 4), data::kArrayDescriptorBytes));
            break;
        }
        case kTrapArmed:
        case kTrapEntered:
            m.error_trap_frame = static_cast<int16_t>(stack_word(m, at + 10));
            break;
        default:
            break;
    }
    m.proc_sp = at;
    return tag;
}

void call_body(Machine& m, pc::FarPtr body, uint16_t signature, pc::FarPtr back) {
    uint8_t* frame = interp_stack_at(m, m.proc_sp);
    pc::store16(frame, back.offset);
    pc::store16(frame + 2, back.segment);
    pc::store16(frame + 4, entry_tag::kCall);
    m.proc_sp = static_cast<uint16_t>(m.proc_sp + kCallFrameBytes);
    m.enter_module(body.segment, body.offset);
    // The definition's operands lie just before the body: table offset,
    // signature, local-area size (a negative byte count).
    const uint16_t defined = pc::load16(m.code + static_cast<uint16_t>(body.offset - 4));
    if (defined != signature)
        raise_error(m, defined < signature ? kErrorDefinitionSmaller : kErrorDefinitionLarger);
    const auto local_bytes = static_cast<uint16_t>(
        -static_cast<int16_t>(pc::load16(m.code + static_cast<uint16_t>(body.offset - 2))));
    const int raised = m.proc_sp + local_bytes;
    // Checked before the area is filled, so that a local area larger than the
    // block never writes past it.
    check_procedure_stack_reserve(m, raised, kCallReserveBytes);
    fill_with_fillers(m, m.proc_sp, local_bytes);
    m.proc_sp = static_cast<uint16_t>(raised);
    m.frame_pointer = m.proc_sp;
    record_statement(m);
    m.saved_proc_sp = m.proc_sp;
}

uint16_t frame_below_loops(Machine& m, uint16_t top) {
    while (top >= 2) {
        const auto tag = static_cast<int16_t>(stack_word(m, static_cast<uint16_t>(top - 2)));
        if (!is_counted_loop_tag(tag)) break;
        const auto size = static_cast<uint16_t>(2 - tag);
        // A frame reaching below the stack's start (tags a program
        // overwrote) leaves the bottom as the frame.
        if (size > top) return 0;
        top = static_cast<uint16_t>(top - size);
    }
    return top;
}

void return_from_body(Machine& m) {
    while (m.proc_sp >= 2) {
        if (top_tag(m) == entry_tag::kCall && m.proc_sp >= kCallFrameBytes) {
            const pc::FarPtr back = stack_far(m, static_cast<uint16_t>(m.proc_sp - 6));
            m.proc_sp = static_cast<uint16_t>(m.proc_sp - kCallFrameBytes);
            m.enter_module(back.segment, back.offset);
            m.frame_pointer = frame_below_loops(m, m.proc_sp);
            record_statement(m);
            m.saved_proc_sp = m.proc_sp;
            return;
        }
        remove_top_entry(m, Removal::Return);
    }
    // Nothing called this body.
    m.proc_sp = 0;
    throw LeaveInterpreter{};
}

}  // namespace zin::interp
