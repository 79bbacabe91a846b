// The mouse driver on INT 33h: a two-button mouse whose position is kept in
// the driver's virtual screen coordinates, as the drivers of the time count
// them:
//
// | BIOS mode            | virtual screen | one text cell |
// |----------------------|----------------|---------------|
// | 0, 1 (40-column text)| 640 x rows*8   | 16 x 8        |
// | 2, 3, 7 (80 columns) | 640 x rows*8   | 8 x 8         |
// | 4, 5, 6, 0Dh, 0Eh, 13h | 640 x 200    |               |
// | 0Fh, 10h             | 640 x 350      |               |
// | 11h, 12h             | 640 x 480      |               |
// | 6 on a mono CRTC (Hercules graphics) | 720 x 348 |     |
//
// The geometry follows the BIOS mode byte at every reset and after every
// mode set through INT 10h, which the driver hooks as the real ones do.
//
// In text modes the driver draws the pointer itself into text video memory:
// the cell under the pointer is saved, and the character/attribute word
// becomes (word AND screen mask) XOR cursor mask; hiding or moving the
// pointer puts the saved word back (unless the program has written the cell
// since, which then keeps what the program wrote). In graphics modes the
// driver keeps the pointer's shape and hot spot but never writes video
// memory: the front ends draw it over the rendered screen (see
// host/pointer_overlay.h), so a program that reads the screen never sees
// it.
//
// Functions (AX; AH must be 0):
//   00h reset and status: AX = FFFFh, BX = 2 buttons; 21h the same without
//       touching the hardware
//   01h/02h show/hide: the driver's counter goes up (to 0 at most) or down;
//       the pointer is on the screen while it is 0
//   03h BX = buttons (bit 0 left, bit 1 right), CX = x, DX = y
//   04h set the position to CX, DX (kept inside the ranges)
//   05h/06h for button BX: AX = buttons, BX = presses (releases) since the
//       last call, CX, DX = where the last one happened
//   07h/08h horizontal/vertical range CX to DX (swapped when reversed)
//   09h graphics pointer: BX, CX hot spot; ES:DX 16 screen-mask words then
//       16 cursor-mask words
//   0Ah text pointer: BX = 0 software (CX screen mask, DX cursor mask);
//       BX = 1 hardware cursor, shown as the software pointer that inverts
//       the cell's colours
//   0Bh CX, DX = mickeys moved since the last call
//   0Ch event handler ES:DX for the events in CX (bit 0 move, 1/2 left
//       pressed/released, 3/4 right pressed/released); called far with
//       AX = events, BX = buttons, CX = x, DX = y, SI, DI = mickeys
//   0Fh mickeys per 8 pixels: CX horizontal, DX vertical
//   14h swap the handler: as 0Ch, the old one returned in CX and ES:DX
//   15h BX = the size of the saved state; 16h/17h save it to / restore it
//       from ES:DX
//   1Ah/1Bh sensitivity BX, CX, DX (set/get); 1Dh/1Eh display page BX
//   24h BX = version 6.26, CH = 4 (PS/2 mouse), CL = 0
// Other functions change nothing and leave the registers as they were.
//
// Queries (03h, 05h, 06h and 0Bh) first call the feed: a run without a
// real mouse moves the mouse there, one scripted event at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

enum class MouseButton : uint8_t { Left, Right };

// The driver's graphics pointer, for the front ends that draw it.
struct GraphicsPointer {
    bool shown = false;  // a graphics mode and the counter at 0
    int x = 0;           // in the mode's pixels (not the virtual screen's)
    int y = 0;
    int hot_x = 0;
    int hot_y = 0;
    int screen_width = 640;  // the mode's pixels
    int screen_height = 200;
    std::array<uint16_t, 16> screen_mask{};  // AND, bit 15 leftmost
    std::array<uint16_t, 16> cursor_mask{};  // XOR
};

class MouseDriver {
  public:
    static constexpr uint8_t kVector = 0x33;
    // Events of the handler's call mask.
    static constexpr uint16_t kMoved = 0x01;
    static constexpr uint16_t kLeftPressed = 0x02;
    static constexpr uint16_t kLeftReleased = 0x04;
    static constexpr uint16_t kRightPressed = 0x08;
    static constexpr uint16_t kRightReleased = 0x10;
    // What function 15h reports and 16h/17h copy.
    static constexpr uint16_t kStateSize = 160;

    // `far_call` runs an event handler at a far address: a native service
    // behind a stub, or program code on the processor bridge.
    using FarCall = std::function<void(FarPtr, Regs&)>;
    MouseDriver(Memory& memory, Interrupts& interrupts, FarCall far_call);

    // ---- the hardware side: what the host's mouse does ----
    // Moves to (x, y) in virtual screen coordinates, kept inside the ranges.
    void move_to(int x, int y);
    void set_button(MouseButton button, bool pressed);

    int x() const { return x_; }
    int y() const { return y_; }
    uint16_t buttons() const { return buttons_; }
    // The virtual screen, for front ends that scale their own coordinates.
    int virtual_width() const { return geometry_.width; }
    int virtual_height() const { return geometry_.height; }
    bool text_mode() const { return geometry_.text; }
    // The program shows the pointer (the counter is 0).
    bool pointer_shown() const { return settings_.counter >= 0; }
    GraphicsPointer graphics_pointer() const;

    // Called by every query before it answers, while the subscription lives.
    [[nodiscard]] Subscription attach_feed(std::function<void()> feed) {
        return feed_.attach(std::move(feed));
    }
    void run_feed() {
        if (const auto& feed = feed_.get()) feed();
    }

    // INT 33h.
    void service(Regs& r);

  private:
    struct Geometry {
        uint8_t mode = 3;
        bool text = true;
        int width = 640;  // virtual screen
        int height = 200;
        int cell_width = 8;  // text: virtual pixels per column
        int pixel_step = 1;  // graphics: virtual pixels per screen pixel
        int columns = 80;
        int rows = 25;
    };
    // Everything that function 00h resets, and that 16h/17h save and
    // restore, as one plain record.
    struct Settings {
        int16_t counter = -1;
        int16_t min_x = 0, max_x = 639, min_y = 0, max_y = 199;
        uint16_t hot_x = 0, hot_y = 0;
        std::array<uint16_t, 16> screen_mask{};
        std::array<uint16_t, 16> cursor_mask{};
        uint16_t text_screen_mask = 0x77FF;
        uint16_t text_cursor_mask = 0x7700;
        uint16_t handler_mask = 0;
        FarPtr handler{};
        uint16_t ratio_x = 8, ratio_y = 16;
        std::array<uint16_t, 3> sensitivity{50, 50, 50};
        uint16_t page = 0;
        std::array<uint16_t, 2> presses{}, releases{};
        std::array<int16_t, 2> press_x{}, press_y{}, release_x{}, release_y{};
    };
    static_assert(sizeof(Settings) <= kStateSize);

    Geometry read_geometry() const;
    void reset();
    // After a mode set: the new geometry, the pointer hidden.
    void follow_mode_set();
    void clamp_position();
    void moved(int old_x, int old_y);
    void raise_event(uint16_t events);

    // The text pointer in video memory.
    void draw_text_pointer();
    void erase_text_pointer();
    void redraw();

    // INT 33h, by function number.
    static const ServiceTable<MouseDriver> kFunctions;
    void reset_driver(Regs& r);  // 00h, 21h
    void show(Regs& r);          // 01h
    void hide(Regs& r);          // 02h
    void position(Regs& r);      // 03h
    void set_position(Regs& r);  // 04h
    void press_data(Regs& r);    // 05h
    void release_data(Regs& r);  // 06h
    // 05h and 06h: the count since the last query (then cleared) and the
    // position of the last press or release of button BX.
    void button_events(Regs& r, std::array<uint16_t, 2>& counts, const std::array<int16_t, 2>& xs,
                       const std::array<int16_t, 2>& ys);
    void x_range(Regs& r);          // 07h
    void y_range(Regs& r);          // 08h
    void graphics_shape(Regs& r);   // 09h
    void text_shape(Regs& r);       // 0Ah
    void motion(Regs& r);           // 0Bh
    void set_handler(Regs& r);      // 0Ch
    void mickey_ratio(Regs& r);     // 0Fh
    void swap_handler(Regs& r);     // 14h
    void state_size(Regs& r);       // 15h
    void save_state(Regs& r);       // 16h
    void restore_state(Regs& r);    // 17h
    void set_sensitivity(Regs& r);  // 1Ah
    void get_sensitivity(Regs& r);  // 1Bh
    void set_page(Regs& r);         // 1Dh
    void get_page(Regs& r);         // 1Eh
    void version(Regs& r);          // 24h

    Memory& memory_;
    BiosDataArea bda_;
    Interrupts& interrupts_;
    FarCall far_call_;
    AttachmentSlot<std::function<void()>> feed_;
    Geometry geometry_;
    Settings settings_;
    int x_ = 320, y_ = 100;
    uint16_t buttons_ = 0;
    // Mickeys since the last 0Bh, in eighths of a mickey per pixel step.
    int32_t mickey_eighths_x_ = 0, mickey_eighths_y_ = 0;
    // The text pointer on the screen: where, what was there, what was drawn.
    bool text_drawn_ = false;
    uint32_t text_cell_ = 0;
    uint16_t text_saved_ = 0;
    uint16_t text_written_ = 0;
    bool in_handler_ = false;
    FarPtr saved_video_vector_{};
    Subscription service_;
    Subscription video_hook_;
};

}  // namespace zin::pc
