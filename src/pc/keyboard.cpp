/*
 * Keeps the key buffer and shift flags in the BIOS data area, where a program can change them
 * directly, so the pointers and bounds are checked again whenever they are used. Keys enter
 * through press or INT 16h AH=05h and leave through take, which builds on peek. An empty buffer
 * makes peek ask the attached feed for a key before it answers. The waiting service repeats take,
 * runs the idle step between tries and ends the run once the feed reports that it is exhausted.
 */
#include "pc/keyboard.h"

#include "pc/halt.h"

namespace zin::pc {

namespace {

// The buffer at power-on: 16 words from 0040:001E.
constexpr uint16_t kDefaultStart = BiosDataArea::kDefaultKeyBufferStart;
constexpr uint16_t kDefaultEnd = BiosDataArea::kDefaultKeyBufferEnd;

// Grey keys of the enhanced keyboard carry E0h as their character; the
// older services report them as plain extended keys.
uint16_t as_older_key(uint16_t key) {
    // 48E0h becomes 4800h, while 00E0h has no scan code and is kept as a character.
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) return static_cast<uint16_t>(key & 0xFF00);
    return key;
}

}  // namespace

Keyboard::Keyboard(Memory& memory, Interrupts& interrupts, std::function<void()> wait_step)
    : bda_(memory), wait_step_(std::move(wait_step)) {
    service_ = interrupts.install_service(0x16, "BIOS keyboard", [this](Regs& r) { service(r); });
}

// The bounds as the data area gives them; bounds that a program has made
// unusable (empty, reversed, an odd size) fall back to the power-on ones.
uint16_t Keyboard::buffer_start() const {
    const uint16_t start = bda_.key_buffer_start();
    const uint16_t end = bda_.key_buffer_end();
    // Four bytes is the minimum because one word stays unused, so two words hold one key.
    // buffer_end makes the same test, so both bounds fall back together. The sum is done in int
    // and cannot wrap near FFFFh.
    return start + 4 <= end && (end - start) % 2 == 0 ? start : kDefaultStart;
}
uint16_t Keyboard::buffer_end() const {
    const uint16_t start = bda_.key_buffer_start();
    const uint16_t end = bda_.key_buffer_end();
    return start + 4 <= end && (end - start) % 2 == 0 ? end : kDefaultEnd;
}

uint16_t Keyboard::next(uint16_t offset) const {
    offset = static_cast<uint16_t>(offset + 2);
    // With the power-on buffer, the word after 003Ch is 001Eh again.
    return offset >= buffer_end() ? buffer_start() : offset;
}

bool Keyboard::buffer_empty() const {
    return bda_.key_buffer_head() == bda_.key_buffer_tail();
}

void Keyboard::press(uint16_t key) {
    // The flag flips before the key is stored, so it changes even when a full buffer loses the
    // key.
    if ((key >> 8) == kInsertScanCode && ((key & 0xFF) == 0 || (key & 0xFF) == 0xE0))
        bda_.set_keyboard_flags(bda_.keyboard_flags() ^ shift::kInsert);
    store(key);
}

bool Keyboard::store(uint16_t key) {
    const uint16_t start = buffer_start();
    const uint16_t end = buffer_end();
    uint16_t tail = bda_.key_buffer_tail();
    const uint16_t head = bda_.key_buffer_head();
    // A pointer outside the buffer (a program wrote it) empties the buffer.
    if (tail < start || tail >= end || head < start || head >= end) {
        bda_.set_key_buffer_head(start);
        tail = start;
    }
    // The buffer counts as full one word early, so 16 words hold 15 keys; otherwise a full buffer
    // would have head equal to tail and look empty.
    const uint16_t after = next(tail);
    if (after == bda_.key_buffer_head()) return false;  // full: the key is lost
    bda_.set_key_word(tail, key);
    bda_.set_key_buffer_tail(after);
    return true;
}

void Keyboard::set_shift_flags(uint8_t flags) {
    bda_.set_keyboard_flags(flags);
}

uint8_t Keyboard::shift_flags() const {
    return bda_.keyboard_flags();
}

void Keyboard::pump() {
    // A refill may press nothing, so callers must test the buffer again afterwards.
    if (buffer_empty() && feed_.get().refill) feed_.get().refill();
}

std::optional<uint16_t> Keyboard::peek() {
    pump();
    if (buffer_empty()) return std::nullopt;
    const uint16_t head = bda_.key_buffer_head();
    // Reading here would return a word from outside the buffer, so the pointers are repaired and
    // no key is reported.
    if (head < buffer_start() || head >= buffer_end()) {
        flush();
        return std::nullopt;
    }
    return bda_.key_word(head);
}

std::optional<uint16_t> Keyboard::take() {
    const std::optional<uint16_t> key = peek();
    if (!key) return key;
    // peek has just checked the head, so it can be stepped on. The head moves before the feed is
    // called, so a key pressed by the feed finds the old one already removed.
    bda_.set_key_buffer_head(next(bda_.key_buffer_head()));
    if (buffer_empty() && feed_.get().unprompted) feed_.get().unprompted();
    return key;
}

void Keyboard::flush() {
    // Emptying moves the head to the tail. A tail outside the bounds is put right first, or the
    // head would take over the bad offset.
    uint16_t tail = bda_.key_buffer_tail();
    if (tail < buffer_start() || tail >= buffer_end()) {
        tail = buffer_start();
        bda_.set_key_buffer_tail(tail);
    }
    bda_.set_key_buffer_head(tail);
}

bool Keyboard::out_of_keys() {
    pump();
    // A feed without an exhausted function never counts as out of keys, so such a run goes on
    // waiting.
    return buffer_empty() && feed_.get().exhausted && feed_.get().exhausted();
}

// ---- INT 16h ----

constinit const ServiceTable<Keyboard> Keyboard::kFunctions = {{
    {0x00, &Keyboard::wait_for_key},
    {0x01, &Keyboard::check_for_key},
    {0x02, &Keyboard::get_shift_flags},
    {0x05, &Keyboard::store_key},
    {0x10, &Keyboard::wait_for_key},
    {0x11, &Keyboard::check_for_key},
    {0x12, &Keyboard::get_extended_shift_flags},
}};

void Keyboard::service(Regs& r) {
    kFunctions.call(*this, r.ah(), r);
}

void Keyboard::wait_for_key(Regs& r) {
    std::optional<uint16_t> key;
    while (!(key = take())) {
        // Throws only after take has failed and a further refill has brought nothing.
        if (out_of_keys()) throw HaltError(HaltStatus::OutOfKeys, "out of keys");
        if (wait_step_) wait_step_();
    }
    // AH still holds the function number here and must be read before AX is overwritten.
    r.ax = r.ah() == 0x00 ? as_older_key(*key) : *key;
}

void Keyboard::check_for_key(Regs& r) {
    const std::optional<uint16_t> key = peek();
    r.set_zero(!key);
    // Without a key, AX keeps its value and only the zero flag tells the caller.
    if (key) r.ax = r.ah() == 0x01 ? as_older_key(*key) : *key;
}

void Keyboard::store_key(Regs& r) {
    // Uses store, not press, so an Insert key placed by a program leaves the Insert flag alone.
    r.set_al(store(r.cx) ? 0 : 1);
}

void Keyboard::get_shift_flags(Regs& r) {
    r.set_al(shift_flags());
}

// AH: left Ctrl and Alt, right Ctrl and Alt, the three locks held, SysReq
// held.
void Keyboard::get_extended_shift_flags(Regs& r) {
    const uint8_t held = bda_.keyboard_flags2();
    const uint8_t right = bda_.keyboard_status3();
    // Bit 2 of the held flags moves to bit 7, since bits 2 and 3 carry the right-hand keys: held
    // 05h and right 04h give 85h.
    const uint8_t ah = static_cast<uint8_t>((held & 0x03) | ((right & 0x0C)) | (held & 0x70) |
                                            ((held & 0x04) << 5));
    r.set_al(shift_flags());
    r.set_ah(ah);
}

}  // namespace zin::pc
