// The keyboard of the virtual PC as the BIOS keeps it: the ring buffer of
// key words in the BIOS data area (head and tail at 0040:001A and 0040:001C,
// the buffer's bounds at 0040:0080 and 0040:0082, 16 words at 0040:001E at
// power-on), the shift-state flags at 0040:0017 and 0040:0018, and the
// keyboard service INT 16h.
//
// A key word is what the BIOS stores: the scan code in the high byte and
// the character code in the low byte (0 for extended keys such as the
// cursor keys, E0h for the grey keys of an enhanced keyboard). The front
// end presses keys as they arrive; a run without a keyboard instead gives
// the keyboard a feed that hands over the next key whenever the program
// looks at an empty buffer.
//
// INT 16h services:
//   00h, 10h  wait for a key and remove it: AX = key word
//   01h, 11h  look at the next key without removing it: ZF set when there
//             is none, else ZF clear and AX = key word
//   02h       AL = shift flags (0040:0017)
//   12h       AL = shift flags, AH = extended shift flags
//   05h       store CX as a key: AL = 0, or 1 when the buffer is full
// The forms 00h and 01h report a grey key (character E0h) as an ordinary
// extended key (character 0), as the services of the older keyboards do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

// Bits of the shift flags at 0040:0017.
namespace shift {
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;
inline constexpr uint8_t kScrollLock = 0x10;
inline constexpr uint8_t kNumLock = 0x20;
inline constexpr uint8_t kCapsLock = 0x40;
inline constexpr uint8_t kInsert = 0x80;  // the Insert toggle
}  // namespace shift

// The key word of the Insert key, which also toggles the Insert flag.
inline constexpr uint8_t kInsertScanCode = 0x52;

class Keyboard {
  public:
    // `wait_step` is what the BIOS does while INT 16h 00h waits for a key:
    // the PC's idle step.
    Keyboard(Memory& memory, Interrupts& interrupts, std::function<void()> wait_step);

    // A key as the keyboard interrupt stores it: appended to the ring
    // buffer, dropped when the buffer is full. The Insert key (scan code
    // 52h, character 0 or E0h) also toggles the Insert flag.
    void press(uint16_t key);
    void set_shift_flags(uint8_t flags);
    uint8_t shift_flags() const;

    // The next key without removing it, asking the feed first when the
    // buffer is empty.
    std::optional<uint16_t> peek();
    // Removes and returns the next key, if there is one (no waiting).
    std::optional<uint16_t> take();
    // Empties the buffer.
    void flush();
    bool buffer_empty() const;

    // Where the keys of a run without a keyboard come from. `refill` is
    // called whenever the program looks at an empty buffer and may press
    // the next key; `exhausted` is true when no key will come any more;
    // `unprompted` hands over what does not wait for the program to look
    // (a break key), and is called when the program takes the last key
    // from the buffer and at every servicing step of the machine.
    struct Feed {
        std::function<void()> refill;
        std::function<bool()> exhausted;
        std::function<void()> unprompted;
    };
    // The feed hands over keys while the subscription lives; one at a time.
    [[nodiscard]] Subscription attach_feed(Feed feed) { return feed_.attach(std::move(feed)); }
    // The machine's servicing step (statement boundaries, waits).
    void service() {
        if (feed_.get().unprompted) feed_.get().unprompted();
    }
    // True when the buffer is empty and the feed has no key left: a wait
    // for a key would never end.
    bool out_of_keys();

    // INT 16h: the function in AH.
    void service(Regs& r);

  private:
    // Appends a key to the ring buffer; false when the buffer is full.
    bool store(uint16_t key);
    uint16_t buffer_start() const;
    uint16_t buffer_end() const;
    uint16_t next(uint16_t offset) const;
    void pump();

    // INT 16h, by function number.
    static const ServiceTable<Keyboard> kFunctions;
    void wait_for_key(Regs& r);              // 00h, 10h
    void check_for_key(Regs& r);             // 01h, 11h
    void store_key(Regs& r);                 // 05h
    void get_shift_flags(Regs& r);           // 02h
    void get_extended_shift_flags(Regs& r);  // 12h

    BiosDataArea bda_;
    std::function<void()> wait_step_;
    AttachmentSlot<Feed> feed_;
    Subscription service_;
};

}  // namespace zin::pc
