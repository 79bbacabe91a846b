#include "console/text_output.h"

#include "console/keyboard_input.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "pc/halt.h"
#include "pc/printer_ports.h"
#include "pc/serial_ports.h"

namespace zin::console {

namespace {

// Error numbers of the output devices.

void screen_output(interp::Machine& m, std::span<const uint8_t> bytes) {
    if (!text_mode(m)) {
        // Graphics modes draw text into the current graphics window.
        if (!m.hooks.graphics_console.write_text)
            throw HaltError(HaltStatus::Unsupported,
                            "text output in graphics modes is not available");
        return m.hooks.graphics_console.write_text(m, bytes);
    }
    screen_write(m, bytes);
}

// The printer branch: for each byte the column, then the printer's status
// (INT 17h function 02h) until it is ready, then the byte (function 00h).
// A printer with an I/O error, out of paper or not selected raises 57; a
// busy one is waited for. A break while waiting drops the rest of the text.
void printer_output(interp::Machine& m, std::span<const uint8_t> bytes) {
    using namespace pc::printer_status;
    State& s = console::state(m);
    const uint16_t port = static_cast<uint16_t>((s.output_channel + 6) ^ 3);
    for (const uint8_t byte : bytes) {
        count_stream_column(s, byte);
        for (;;) {
            if (break_requested(m)) return;
            pc::Regs r;
            r.set_ah(0x02);
            r.dx = port;
            m.pc.int86(0x17, r);
            const uint8_t status = r.ah();
            if ((status & (kIoError | kOutOfPaper)) || !(status & kSelected))
                interp::raise_error(m, interp::kErrorPrinter);
            if (status & kNotBusy) break;
            interp::service_pc(m);
            m.pc.idle();
        }
        pc::Regs r;
        r.set_ah(0x00);
        r.set_al(byte);
        r.dx = port;
        m.pc.int86(0x17, r);
    }
}

// The serial branch: for each byte the column, then the byte (INT 14h
// function 01h); a time-out raises 58.
void serial_output(interp::Machine& m, std::span<const uint8_t> bytes) {
    State& s = console::state(m);
    const uint16_t port = static_cast<uint16_t>((s.output_channel + 10) ^ 3);
    for (const uint8_t byte : bytes) {
        count_stream_column(s, byte);
        pc::Regs r;
        r.set_ah(0x01);
        r.set_al(byte);
        r.dx = port;
        m.pc.int86(0x14, r);
        if (r.ah() & pc::serial_status::kTimeOut)
            interp::raise_error(m, interp::kErrorSerialTimeOut);
    }
}

// The file channels append the bytes to the stream; the column counts them.
void stream_output(interp::Machine& m, std::span<const uint8_t> bytes) {
    State& s = console::state(m);
    if (!m.hooks.stream_output) interp::raise_error(m, interp::kErrorChannelNotOpen);
    m.hooks.stream_output(m, s.output_channel, bytes);
    for (const uint8_t byte : bytes) count_stream_column(s, byte);
}

// Devices and file channels. Codes that name no device are ignored.
void output_to_device(interp::Machine& m, std::span<const uint8_t> bytes) {
    const int16_t channel = console::state(m).output_channel;
    if (channel >= 0) return stream_output(m, bytes);
    if (channel <= kFirstPrinter && channel >= kLastPrinter) printer_output(m, bytes);
    if (channel <= kFirstSerial && channel >= kLastSerial) serial_output(m, bytes);
}

}  // namespace

void count_stream_column(State& s, uint8_t byte) {
    switch (byte) {
        case 0x0D:
            s.output_column = 0;
            break;
        case 0x0A:
            break;
        case 0x08:
            if (s.output_column > 0) --s.output_column;
            break;
        default:
            ++s.output_column;
            break;
    }
}

void switch_channel_column(State& s, int16_t index) {
    s.saved_column(s.channel_index) = s.output_column;
    s.channel_index = index;
    s.output_column = s.saved_column(index);
}

uint8_t screen_column(State& s) {
    return s.output_channel == kScreen ? s.output_column : s.saved_column(kScreenIndex);
}

void mono_screen_write(interp::Machine& m, std::span<const uint8_t> bytes) {
    constexpr uint16_t kColumns = 80;
    constexpr uint16_t kRows = 25;
    MonoCursor& c = console::state(m).mono;
    const auto cell = [](int row, int column) {
        return pc::FarPtr(kMonoTextSegment, static_cast<uint16_t>((row * kColumns + column) * 2));
    };
    for (const uint8_t byte : bytes) {
        if (byte == 0x0D) {
            c.column = 0;
        } else if (byte == 0x0A) {
            if (c.row + 1 < kRows) {
                ++c.row;
            } else {
                for (int row = 0; row + 1 < kRows; ++row)
                    for (int column = 0; column < kColumns; ++column)
                        m.mem.write16(cell(row, column), m.mem.read16(cell(row + 1, column)));
                for (int column = 0; column < kColumns; ++column)
                    m.mem.write16(cell(kRows - 1, column), 0x0720);
            }
        } else {
            m.mem.write16(cell(c.row, c.column), static_cast<uint16_t>(0x0700 | byte));
            if (c.column + 1 < kColumns) ++c.column;
        }
    }
}

void console_output(interp::Machine& m, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    State& s = console::state(m);
    switch (s.output_channel) {
        case kScreen:
            s.window.control_threshold = kScreenControlThreshold;
            screen_output(m, bytes);
            break;
        case kRawScreen:
            s.window.control_threshold = 0;
            screen_output(m, bytes);
            break;
        case kMonoScreen:
            mono_screen_write(m, bytes);
            break;
        default:
            output_to_device(m, bytes);
            break;
    }
}

}  // namespace zin::console
