#include "loader/startup.h"

#include <cstring>

#include "interp/core/dispatch.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "loader/layout.h"
#include "loader/state.h"
#include "pc/bios_data_area.h"
#include "pc/dos_calls.h"
#include "pc/dos_kernel.h"

namespace zin::loader {

using interp::Machine;
using pc::FarPtr;
using pc::Regs;

namespace {

constexpr char kCancelText[] = "  Cancel";
// DOS function 09h prints up to the '$', which is not shown itself.
constexpr char kNoProgramMessage[] = "No ZIN-EXE-File\r\n$";
constexpr char kErrorMessage[] = "Error # 000\r\n$";

void write_message(Machine& m, const char* text) {
    const FarPtr buffer(m.ds_segment, dseg::kMessageBuffer);
    m.mem.write_block(buffer.linear(),
                      std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1));
}

// The run time sets vectors through DOS, as a program does.
void set_vector(Machine& m, uint8_t number, FarPtr target) {
    pc::dos::set_vector(m.pc, number, target);
}

void print_message(Machine& m) {
    pc::dos::print_string(m.pc, FarPtr(m.ds_segment, dseg::kMessageBuffer));
}

// The run time's interrupt handlers. INT 1Bh (Ctrl-Break) asks for a break
// at the next statement; INT 1Ch (timer tick) does the same while Ctrl, Alt
// and Left-Shift are held, then passes the tick on; INT 24h fails every
// critical error so that the DOS call reports it.
void install_system_hooks(Machine& m) {
    auto& ints = m.pc.interrupts();
    loader::state(m).saved_break_checking = pc::dos::exchange_break_checking(m.pc, 0);
    loader::state(m).saved_break_vector = ints.vector(0x1B);
    loader::state(m).saved_timer_vector = ints.vector(0x1C);
    loader::state(m).saved_critical_vector = ints.vector(0x24);
    const auto hook = [&](uint8_t number, const char* name, pc::NativeService service) {
        pc::ServiceStub stub = ints.register_service(name, std::move(service));
        set_vector(m, number, stub.address);
        loader::state(m).hook_services.push_back(std::move(stub.subscription));
    };
    hook(0x1B, "run time: Ctrl-Break", [&m](Regs&) { m.request_attention(interp::kEventBreak); });
    hook(0x1C, "run time: timer tick", [&m](Regs& regs) {
        const uint8_t flags = m.pc.bda().keyboard_flags();
        if ((flags & 0x0E) == 0x0E) m.request_attention(interp::kEventBreak);
        m.pc.interrupts().call_handler(loader::state(m).saved_timer_vector, regs);
    });
    hook(0x24, "run time: critical error", [](Regs& regs) { regs.set_al(3); });
    loader::state(m).hooks_installed = true;
}

void restore_system_hooks(Machine& m) {
    if (!loader::state(m).hooks_installed) return;
    set_vector(m, 0x1B, loader::state(m).saved_break_vector);
    set_vector(m, 0x1C, loader::state(m).saved_timer_vector);
    set_vector(m, 0x24, loader::state(m).saved_critical_vector);
    loader::state(m).hook_services.clear();
    pc::dos::exchange_break_checking(m.pc, loader::state(m).saved_break_checking);
    loader::state(m).hooks_installed = false;
}

// Finds the executable: the parent's PSP, its environment, the path after
// the environment's end, copied into the message buffer.
void find_executable_path(Machine& m) {
    const uint16_t parent = m.mem.read16(FarPtr(m.psp_segment, pc::psp::kParent));
    const uint16_t env = m.mem.read16(FarPtr(parent, pc::psp::kEnvironment));
    uint16_t at = 0;
    // The end of the environment: a zero byte followed by a second zero.
    while (at < 0x7FFF &&
           !(m.mem.read8(FarPtr(env, at)) == 0 && m.mem.read8(FarPtr(env, at + 1)) == 0))
        ++at;
    // For an environment of "A=1" the zeros are at 3 and 4 and the count word at 5, so the path
    // starts at 3 + 4 = 7.
    at = static_cast<uint16_t>(at + 2 + 2);  // the second zero, then the count word
    uint16_t i = 0;
    // A path is cut to 158 characters with its zero at offset 158 at the latest. That leaves
    // offset 159 free, which ImageReader uses as its one-byte buffer while loading.
    for (; i < dseg::kMessageBufferSize - 2; ++i) {
        const uint8_t c = m.mem.read8(FarPtr(env, static_cast<uint16_t>(at + i)));
        m.mem.write8(FarPtr(m.ds_segment, static_cast<uint16_t>(dseg::kMessageBuffer + i)), c);
        if (!c) break;
    }
    m.mem.write8(FarPtr(m.ds_segment, static_cast<uint16_t>(dseg::kMessageBuffer + i)), 0);
}

[[noreturn]] void finish_run(Machine& m) {
    if (loader::state(m).startup_pending > 1) {
        find_executable_path(m);
        loader::state(m).startup_pending = 0;
        load_program_image(m);
        write_message(m, kNoProgramMessage);
        print_message(m);
    } else if (const int16_t n = loader::state(m).pending_error; n != 0) {
        write_message(m, kErrorMessage);
        // "Error # 000": the blank after '#' takes the sign, the zeros the digits.
        char* text = reinterpret_cast<char*>(m.mem.raw(FarPtr(m.ds_segment, dseg::kMessageBuffer)));
        int value = n;
        if (value < 0) {
            text[7] = '-';
            value = -value;
        }
        text[8] = static_cast<char>('0' + (value / 100) % 10);
        text[9] = static_cast<char>('0' + (value / 10) % 10);
        text[10] = static_cast<char>('0' + value % 10);
        print_message(m);
    }
    shutdown_and_exit(m, loader::state(m).pending_error);
}

[[noreturn]] void run_and_report(Machine& m) {
    m.screen_save_buffer = far_alloc(m, 8000);
    bool first = true;
    for (;;) {
        try {
            if (first) {
                first = false;
                resize_far_areas(m);
            }
            finish_run(m);
        } catch (const interp::RecoveryReturn& back) {
            // A return asking for 0 delivers 1.
            loader::state(m).pending_error = back.value == 0 ? 1 : back.value;
        }
    }
}

}  // namespace

// A DOS without upper memory refuses the link and the upper-memory
// strategy; blocks then come from conventional memory as before, so a
// refusal here is no error.
void set_memory_strategy(Machine& m) {
    using pc::dos::Strategy;
    static_cast<void>(pc::dos::set_allocation_strategy(m.pc, Strategy::BestFit));
    static_cast<void>(pc::dos::set_upper_memory_link(m.pc, true));
    static_cast<void>(pc::dos::set_allocation_strategy(m.pc, Strategy::UpperBestFit));
}

void restore_memory_strategy(Machine& m) {
    static_cast<void>(pc::dos::set_upper_memory_link(m.pc, false));
    static_cast<void>(pc::dos::set_allocation_strategy(m.pc, pc::dos::Strategy::FirstFit));
}

void shutdown_and_exit(Machine& m, int16_t code) {
    interp::run_phase(m, interp::Phase::ShutdownDevices);
    restore_memory_strategy(m);
    interp::run_phase(m, interp::Phase::ShutdownMemory);
    restore_system_hooks(m);
    // The language library's exit: its streams are flushed and closed.
    interp::run_phase(m, interp::Phase::CloseStreams);
    // DOS ends the process: its handles are closed. A program that another
    // one started shares its parent's files, which stay open.
    m.pc.dos().close_process_files();
    throw interp::ProcessExit{code};
}

int run_process(Machine& m) {
    try {
        set_memory_strategy(m);
        const uint8_t tail_length = m.mem.read8(FarPtr(m.psp_segment, pc::psp::kTailLength));
        m.mem.write8(FarPtr(m.psp_segment, static_cast<uint16_t>(pc::psp::kTail + tail_length)), 0);
        loader::state(m).startup_pending = 2;
        m.mem.fill(FarPtr(m.ds_segment, dseg::kAreaSizeTable).linear(), 2 * dseg::kAreaCount, 0);
        m.mem.fill(FarPtr(m.ds_segment, dseg::kFarAreaTable).linear(), 4 * dseg::kAreaCount, 0);
        m.mem.fill(FarPtr(m.ds_segment, dseg::kFarAreaCurrentSizes).linear(), 2 * dseg::kAreaCount,
                   0);
        m.mem.fill(FarPtr(m.ds_segment, dseg::kCancelLabel).linear(), 12, 0);
        m.mem.write_block(
            FarPtr(m.ds_segment, dseg::kCancelLabel).linear(),
            std::span(reinterpret_cast<const uint8_t*>(kCancelText), sizeof kCancelText - 1));
        interp::run_phase(m, interp::Phase::StartMemory);
        install_system_hooks(m);
        interp::run_phase(m, interp::Phase::StartCoprocessor);
        const FarPtr stack = far_alloc(m, uint32_t{kInterpreterStackParagraphs} * 16);
        if (stack.is_null()) shutdown_and_exit(m, -8);
        m.interp_stack_segment = stack.segment;
        m.interp_stack_size = kInterpreterStackParagraphs * 16;
        interp::run_phase(m, interp::Phase::StartDisplay);
        interp::run_phase(m, interp::Phase::StartDevices);
        run_and_report(m);
    } catch (const interp::ProcessExit& exit) {
        return exit.code & 0xFF;
    }
}

}  // namespace zin::loader
