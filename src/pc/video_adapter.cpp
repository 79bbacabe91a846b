/*
 * Emulates the registers, ports and planar memory of one display adapter. Port accesses arrive in
 * read_port and write_port, CPU accesses to the planar window in read and write. The window code
 * works from masks cached by update_write_logic, so a change to a sequencer or graphics controller
 * register has to be followed by that call, as set_sequencer and set_graphics do. Outside chain-4,
 * read fills latches_ and a later write mixes them into its result, so the order of reads and
 * writes matters to the picture.
 */
#include "pc/video_adapter.h"

namespace zin::pc {

namespace {

struct AdapterName {
    std::string_view name;
    AdapterKind kind;
};
constexpr AdapterName kAdapterNames[] = {
    {"vga", AdapterKind::Vga}, {"ega", AdapterKind::Ega},           {"ega64", AdapterKind::Ega64},
    {"cga", AdapterKind::Cga}, {"hercules", AdapterKind::Hercules}, {"mda", AdapterKind::Mda},
};

// The product puts a copy of the byte in each of the four plane positions, without carries: 5Ah
// becomes 5A5A5A5Ah.
constexpr uint32_t replicate(uint8_t byte) {
    return byte * 0x01010101u;
}

// Status port bits. Reads count as the passing of time: a frame lasts
// kFrameReads reads of the status port, of which the last kRetraceReads
// fall in the vertical retrace, so loops that wait for the retrace (or,
// on a Hercules card, for its vertical sync in bit 7) always see it come.
constexpr uint32_t kFrameReads = 256;
// The retrace therefore covers phases 224 to 255 of the 256-read frame.
constexpr uint32_t kRetraceReads = 32;
constexpr uint8_t kStatusNoDisplay = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;
constexpr uint8_t kStatusHerculesSync = 0x80;
// An MDA's status reads its unused high bits as ones; bit 7 never moves.
constexpr uint8_t kMdaStatusHigh = 0xF0;

// The 6845 of MDA, Hercules and CGA lets only the cursor address (0Eh,
// 0Fh) and the light pen (10h, 11h) be read back; the EGA also its start
// address; the VGA every register.
bool crtc_readable(AdapterKind kind, uint8_t index) {
    // The index is already in range when it comes from the port, because write_port reduces it;
    // the comparison also guards the array for other callers.
    if (kind == AdapterKind::Vga) return index < VideoAdapter::kCrtcRegisters;
    if (kind == AdapterKind::Ega || kind == AdapterKind::Ega64)
        return index >= 0x0C && index <= 0x11;
    return index >= 0x0E && index <= 0x11;
}

}  // namespace

// The match is exact and case-sensitive; a name not in the table, the empty one included, gives
// nullopt.
std::optional<AdapterKind> parse_adapter_kind(std::string_view name) {
    for (const AdapterName& entry : kAdapterNames)
        if (entry.name == name) return entry.kind;
    return std::nullopt;
}

// The order matters: the planes must exist before the window is attached, and the register
// defaults must be stored before the cached masks are computed from them.
VideoAdapter::VideoAdapter(AdapterKind kind, Memory& memory, PortBus& ports) : kind_(kind) {
    if (is_ega_class()) {
        // One 32-bit word per window address, 65536 words in all. On MDA, Hercules and CGA the
        // vector stays empty, so the accessors that index it must not be used there.
        planes_.assign(kPlanarSize, 0);
        attachments_.push_back(memory.attach_window(*this, kPlanarBase, kPlanarBase + kPlanarSize));
        misc_output_ = 0x23;  // colour addressing (3Dxh), RAM enabled, page high
    }
    // These defaults let a plain CPU write through before any mode is set: with a map mask of 0 no
    // plane would change, and with a bit mask of 0 the latches would be stored instead of the
    // data.
    seq_[static_cast<int>(SeqReg::MapMask)] = 0x0F;
    gc_[static_cast<int>(GcReg::ColourDontCare)] = 0x0F;
    gc_[static_cast<int>(GcReg::BitMask)] = 0xFF;
    attr_[static_cast<int>(AttrReg::ColourPlaneEnable)] = 0x0F;
    update_write_logic();
    attach_ports(ports);
}

// Each range is kept as a subscription in attachments_. The list must agree with the cases in
// read_port and write_port, which do not check the adapter kind for most ports.
void VideoAdapter::attach_ports(PortBus& ports) {
    auto give = [&](uint16_t first, uint16_t last) {
        attachments_.push_back(ports.attach(first, last, *this));
    };
    switch (kind_) {
        case AdapterKind::Mda:
            give(0x3B4, 0x3B5);
            give(0x3B8, 0x3B8);
            give(0x3BA, 0x3BA);
            break;
        case AdapterKind::Hercules:
            give(0x3B4, 0x3B5);
            give(0x3B8, 0x3B8);
            give(0x3BA, 0x3BA);
            give(0x3BF, 0x3BF);
            break;
        case AdapterKind::Cga:
            give(0x3D4, 0x3D5);
            give(0x3D8, 0x3DA);
            break;
        case AdapterKind::Ega:
        case AdapterKind::Ega64:
        case AdapterKind::Vga:
            // Both CRTC and status addresses are attached because misc output bit 0 can move them
            // at run time; crtc_at decides at each access which one answers.
            give(0x3B4, 0x3B5);
            give(0x3BA, 0x3BA);
            give(0x3C0, 0x3CF);
            give(0x3D4, 0x3D5);
            give(0x3DA, 0x3DA);
            break;
    }
}

void VideoAdapter::clear_planes() {
    std::fill(planes_.begin(), planes_.end(), 0u);
}

// ---- the planar window ----

uint8_t VideoAdapter::read(uint32_t linear) {
    // The window size is a power of two, so the mask keeps the offset in range: A1234h gives
    // 1234h.
    const uint32_t offset = (linear - kPlanarBase) & (kPlanarSize - 1);
    // In chain-4 the read mode and the read map select play no part. Offset 5 is word 1, plane 1,
    // so the word is shifted right by 8.
    if (chain4_) {
        latches_ = planes_[offset >> 2];
        return static_cast<uint8_t>(latches_ >> (8 * (offset & 3)));
    }
    // The latches take all four planes on each read, even if the caller wants only the side
    // effect, as before a write that uses the bit mask.
    latches_ = planes_[offset];
    if (!read_mode_compare_)
        return static_cast<uint8_t>(latches_ >>
                                    (8 * (gc_[static_cast<int>(GcReg::ReadMapSelect)] & 3)));
    // Read mode 1: a 1 for each pixel whose compared planes all equal the
    // colour compare value.
    const uint32_t differ = (latches_ ^ compare_) & care_;
    // Folding the four bytes together leaves a 1 wherever at least one compared plane differs, and
    // the inversion turns that into a match. With care_ at 0 nothing is compared and the result is
    // FFh.
    return static_cast<uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

// Applies the data rotate register's function to all four planes at once. function_ is held to two
// bits, so the default case is function 0, plain replacement.
uint32_t VideoAdapter::combine(uint32_t data) const {
    switch (function_) {
        case 1:
            return data & latches_;
        case 2:
            return data | latches_;
        case 3:
            return data ^ latches_;
        default:
            return data;
    }
}

void VideoAdapter::write(uint32_t linear, uint8_t value) {
    const uint32_t offset = (linear - kPlanarBase) & (kPlanarSize - 1);
    if (chain4_) {
        // Chain-4: the low two address bits choose the plane.
        const uint32_t plane_bits = 0xFFu << (8 * (offset & 3));
        // Only the map mask applies here; rotation, set/reset, the bit mask and the latches are
        // bypassed. Offset 6 selects word 1 and plane bits 00FF0000h.
        if (!(map_mask_ & plane_bits)) return;
        uint32_t& word = planes_[offset >> 2];
        word = (word & ~plane_bits) | (replicate(value) & plane_bits);
        return;
    }
    // Rotates right: 81h by 1 gives 40h | 80h = C0h. The & 7 turns the left shift into 0 when the
    // count is 0, so the value then passes unchanged.
    const uint8_t rotated =
        static_cast<uint8_t>((value >> rotate_) | (value << ((8 - rotate_) & 7)));
    uint32_t result;
    switch (write_mode_) {
        case 0: {
            uint32_t data =
                (replicate(rotated) & ~enable_set_reset_) | (set_reset_ & enable_set_reset_);
            // The logical function comes before the bit mask, so bits outside the mask keep the
            // plain latch value, not a combined one.
            data = combine(data);
            result = (data & bit_mask_) | (latches_ & ~bit_mask_);
            break;
        }
        // The CPU's byte is ignored: a read followed by a write copies eight pixels in all planes
        // in one step, still subject to the map mask below.
        case 1:
            result = latches_;
            break;
        // The low nibble is a colour, not a bit pattern: 5 fills planes 0 and 2 with FFh and
        // planes 1 and 3 with 0. The rotate count has no effect.
        case 2: {
            const uint32_t data = combine(expand_planes(value));
            result = (data & bit_mask_) | (latches_ & ~bit_mask_);
            break;
        }
        default: {
            // Write mode 3: the rotated byte, ANDed with the bit mask,
            // chooses the bits that take the set/reset colour.
            const uint32_t mask = replicate(rotated) & bit_mask_;
            const uint32_t data = combine(set_reset_);
            result = (data & mask) | (latches_ & ~mask);
            break;
        }
    }
    // Planes outside the map mask keep what memory holds, whereas bits outside the bit mask came
    // from the latches, which may have been read at another address.
    uint32_t& word = planes_[offset];
    word = (word & ~map_mask_) | (result & map_mask_);
}

// Derives the cached fields from seq_ and gc_, so that a memory access need not decode registers.
// A data rotate value of 1Ah gives rotate 2 and function 3 (xor); a map mask of 5 gives 00FF00FFh.
void VideoAdapter::update_write_logic() {
    const uint8_t mode = gc_[static_cast<int>(GcReg::Mode)];
    write_mode_ = mode & 3;
    read_mode_compare_ = mode & 0x08;
    const uint8_t rotate = gc_[static_cast<int>(GcReg::DataRotate)];
    rotate_ = rotate & 7;
    function_ = (rotate >> 3) & 3;
    map_mask_ = expand_planes(seq_[static_cast<int>(SeqReg::MapMask)]);
    chain4_ = seq_[static_cast<int>(SeqReg::MemoryMode)] & 0x08;
    set_reset_ = expand_planes(gc_[static_cast<int>(GcReg::SetReset)]);
    enable_set_reset_ = expand_planes(gc_[static_cast<int>(GcReg::EnableSetReset)]);
    bit_mask_ = replicate(gc_[static_cast<int>(GcReg::BitMask)]);
    compare_ = expand_planes(gc_[static_cast<int>(GcReg::ColourCompare)]);
    care_ = expand_planes(gc_[static_cast<int>(GcReg::ColourDontCare)]);
}

// The register must be below Count, as nothing is checked here; write_port tests its index before
// the call.
void VideoAdapter::set_sequencer(SeqReg reg, uint8_t value) {
    seq_[static_cast<int>(reg)] = value;
    update_write_logic();
}

void VideoAdapter::set_graphics(GcReg reg, uint8_t value) {
    gc_[static_cast<int>(reg)] = value;
    update_write_logic();
}

// The index wraps at 256 and each component keeps its low six bits, so 7Fh is stored as 3Fh.
void VideoAdapter::set_dac(int index, DacEntry entry) {
    dac_[index & 0xFF] = {static_cast<uint8_t>(entry.red & 0x3F),
                          static_cast<uint8_t>(entry.green & 0x3F),
                          static_cast<uint8_t>(entry.blue & 0x3F)};
}

// ---- ports ----

bool VideoAdapter::crtc_at(uint16_t port) const {
    // Dropping the low digit leaves the base: 3D5h and 3DAh both give 3D0h.
    const uint16_t base = port & 0xFFF0;
    if (is_ega_class()) return base == ((misc_output_ & 1) ? 0x3D0 : 0x3B0);
    return true;  // the others own only the CRTC ports they have
}

uint8_t VideoAdapter::read_status() {
    // The counter may overflow freely: 256 divides 2 to the 32nd, so the phase runs on without a
    // jump.
    const uint32_t phase = status_reads_++ % kFrameReads;
    const bool retrace = phase >= kFrameReads - kRetraceReads;
    // Horizontal retraces come between the lines of the picture.
    const bool no_display = retrace || (phase & 1);
    // The Hercules sync bit is active low, so it is clear during the retrace. MDA and Hercules
    // return inside the switch and never reach the flip-flop reset, having no attribute
    // controller.
    switch (kind_) {
        case AdapterKind::Mda:
            return static_cast<uint8_t>(kMdaStatusHigh | (no_display ? kStatusNoDisplay : 0));
        case AdapterKind::Hercules:
            return static_cast<uint8_t>((retrace ? 0 : kStatusHerculesSync) |
                                        (no_display ? kStatusNoDisplay : 0));
        default:
            break;
    }
    // Reading the status port resets the attribute controller's flip-flop.
    attr_expect_data_ = false;
    return static_cast<uint8_t>((retrace ? kStatusVerticalRetrace : 0) |
                                (no_display ? kStatusNoDisplay : 0));
}

uint8_t VideoAdapter::read_port(uint16_t port) {
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            // The base not selected by misc output reads as FFh, like a port nobody answers.
            if (!crtc_at(port)) return 0xFF;
            return is_vga() ? crtc_index_ : 0xFF;
        case 0x3B5:
        case 0x3D5:
            if (!crtc_at(port)) return 0xFF;
            return crtc_readable(kind_, crtc_index_) ? crtc_[crtc_index_] : 0x00;
        case 0x3BA:
        case 0x3DA:
            if (!crtc_at(port)) return 0xFF;
            return read_status();
        case 0x3B8:
        case 0x3BF:
            return 0xFF;  // write-only
        case 0x3D8:
            return mode_control_;
        case 0x3D9:
            return colour_select_;
        case 0x3C0:
            // Reading the index leaves the flip-flop alone; only writes here and status reads
            // change it.
            return attr_index_;
        case 0x3C1:
            return attribute(attr_index_ & 0x1F);
        case 0x3C2:
            return 0x10;  // input status 0: the monitor sense line
        case 0x3C4:
            return seq_index_;
        case 0x3C5:
            return seq_index_ < seq_.size() ? seq_[seq_index_] : 0xFF;
        case 0x3C6:
            return pel_mask_;
        case 0x3C7:
            // Tells which DAC index port was written last: 3 after the read index, 0 after the
            // write index.
            return dac_reading_ ? 0x03 : 0x00;
        case 0x3C8:
            return dac_write_index_;
        case 0x3C9: {
            // Three reads return red, green and blue, then the index moves on. It is an 8-bit
            // value, so it wraps from 255 to 0 and stays inside the table.
            const DacEntry& e = dac_[dac_read_index_];
            const uint8_t v = dac_component_ == 0 ? e.red : dac_component_ == 1 ? e.green : e.blue;
            if (++dac_component_ == 3) {
                dac_component_ = 0;
                ++dac_read_index_;
            }
            return v;
        }
        case 0x3CC:
            return misc_output_;
        case 0x3CE:
            return gc_index_;
        case 0x3CF:
            return gc_index_ < gc_.size() ? gc_[gc_index_] : 0xFF;
        default:
            return 0xFF;
    }
}

// Writes alternate between index and data. A status read brings the next write back to being an
// index, which is how a program gets into step from an unknown state.
void VideoAdapter::write_attribute_port(uint8_t value) {
    if (!attr_expect_data_) {
        attr_index_ = value & 0x3F;
    } else {
        const uint8_t index = attr_index_ & 0x1F;
        // An index beyond the last register is dropped, but the flip-flop still turns, so the
        // sequence of writes stays in step.
        if (index < kAttrCount) attr_[index] = value;
    }
    attr_expect_data_ = !attr_expect_data_;
}

void VideoAdapter::write_port(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            // The modulo keeps crtc_index_ below 25, so the data port can index the array
            // unchecked.
            if (crtc_at(port)) crtc_index_ = value % kCrtcRegisters;
            return;
        case 0x3B5:
        case 0x3D5:
            if (crtc_at(port)) crtc_[crtc_index_] = value;
            return;
        case 0x3B8:
        case 0x3D8:
            mode_control_ = value;
            return;
        case 0x3BF:
            hercules_config_ = value & 0x03;
            return;
        case 0x3D9:
            colour_select_ = value;
            return;
        case 0x3C0:
            write_attribute_port(value);
            return;
        case 0x3C2:
            misc_output_ = value;
            return;
        case 0x3C4:
            seq_index_ = value;
            return;
        case 0x3C5:
            // Goes through the setter, not the array, so that the cached masks follow the new
            // value.
            if (seq_index_ < seq_.size()) set_sequencer(static_cast<SeqReg>(seq_index_), value);
            return;
        case 0x3C6:
            if (is_vga()) pel_mask_ = value;
            return;
        case 0x3C7:
            if (!is_vga()) return;
            dac_read_index_ = value;
            // Reads and writes share one component counter, so setting either index starts again
            // at red.
            dac_component_ = 0;
            dac_reading_ = true;
            return;
        case 0x3C8:
            if (!is_vga()) return;
            dac_write_index_ = value;
            dac_component_ = 0;
            dac_reading_ = false;
            return;
        case 0x3C9: {
            if (!is_vga()) return;
            DacEntry& e = dac_[dac_write_index_];
            (dac_component_ == 0 ? e.red : dac_component_ == 1 ? e.green : e.blue) = value & 0x3F;
            if (++dac_component_ == 3) {
                dac_component_ = 0;
                ++dac_write_index_;
            }
            return;
        }
        case 0x3CE:
            gc_index_ = value;
            return;
        case 0x3CF:
            if (gc_index_ < gc_.size()) set_graphics(static_cast<GcReg>(gc_index_), value);
            return;
        default:
            return;
    }
}

DisplayLayout VideoAdapter::shown_layout() const {
    // A CGA shows what its mode port says: text, or 320- or 640-pixel
    // graphics.
    if (kind_ == AdapterKind::Cga) {
        if (!(mode_control_ & 0x02)) return DisplayLayout::Text;
        return (mode_control_ & 0x10) ? DisplayLayout::Cga2 : DisplayLayout::Cga4;
    }
    // Graphics needs both the mode port's graphics bit and the configuration bit that allows it.
    if (kind_ == AdapterKind::Hercules)
        return (mode_control_ & 0x02) && (hercules_config_ & 0x01) ? DisplayLayout::Hercules
                                                                   : DisplayLayout::Text;
    return display_.layout;
}

uint16_t VideoAdapter::hercules_segment() const {
    // Page 1 likewise needs both its mode bit and the configuration bit; otherwise page 0 is used.
    return (mode_control_ & 0x80) && (hercules_config_ & 0x02) ? 0xB800 : 0xB000;
}

}  // namespace zin::pc
