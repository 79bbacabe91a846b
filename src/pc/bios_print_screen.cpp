// INT 05h, print screen: the characters of the active text page, row by
// row, to the first printer through INT 17h, framed by line ends. The byte
// at 0050:0000 tells how it went: 1 while printing (a second request in
// that time is ignored), 0 when done, FFh when the printer failed.
//
// Only text modes have characters to print; in a graphics mode the rows
// come out blank, as a BIOS that cannot recognise a glyph prints it.
#include "pc/bios.h"

namespace zin::pc {

namespace {

constexpr FarPtr kStatus(0x0050, 0x0000);
constexpr uint8_t kStatusDone = 0x00;
constexpr uint8_t kStatusPrinting = 0x01;
constexpr uint8_t kStatusFailed = 0xFF;
// Printer status bits that end the print: time-out, I/O error, out of paper.
constexpr uint8_t kPrinterTrouble = 0x29;

bool is_text_mode(uint8_t mode) {
    return mode <= 3 || mode == 7;
}

}  // namespace

void Bios::print_screen() {
    if (memory_.read8(kStatus) == kStatusPrinting) return;
    memory_.write8(kStatus, kStatusPrinting);
    const auto print = [this](uint8_t byte) {
        Regs r;
        r.set_ah(0x00);
        r.set_al(byte);
        r.dx = 0;
        interrupts_.int86(0x17, r);
        return (r.ah() & kPrinterTrouble) == 0;
    };
    const auto line_end = [&] { return print(0x0D) && print(0x0A); };
    const bool text = is_text_mode(bda_.video_mode());
    const uint8_t cols = columns();
    bool ok = line_end();
    for (uint8_t row = 0; ok && row < rows(); ++row) {
        for (uint8_t col = 0; ok && col < cols; ++col) {
            uint8_t ch = ' ';
            if (text) {
                const FarPtr cell(text_segment(), static_cast<uint16_t>(bda_.page_offset() +
                                                                        (row * cols + col) * 2));
                ch = memory_.read8(cell);
                if (ch == 0) ch = ' ';
            }
            ok = print(ch);
        }
        if (ok) ok = line_end();
    }
    memory_.write8(kStatus, ok ? kStatusDone : kStatusFailed);
}

}  // namespace zin::pc
