/*
 * Carries out the interpreter's file opcodes: opening, closing and selecting channels, binary and
 * block reads, positions and time stamps, lines of string arrays, and memory blocks saved to or
 * loaded from files. Handlers take their operands from the interpreter stack, last operand first,
 * and push a result where there is one. A channel number leads through the table in the DOS state
 * to an entry, and for files to a Stream; channels without a stream are read byte by byte through
 * the console layer. Selecting a channel sets the console's output channel, which later block
 * reads, seeks and line transfers use without naming it.
 */
#include "dos/channel_opcodes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/line_input.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/arrays.h"
#include "data/string_heap.h"
#include "dos/channels.h"
#include "pc/dos_calls.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// Names of memory blocks saved and loaded are cut to this length.
constexpr size_t kMemoryFileNameLength = 200;
// A memory file is loaded in at most 1024 pieces of 1024 bytes, so 1 MB is the upper limit.
constexpr uint16_t kLoadPiece = 1024;
constexpr uint16_t kLoadPieces = 1024;
// A block read moves 32 KB pieces, each at the next 32 KB of memory.
constexpr uint32_t kBlockPiece = 0x8000;
// 0x0800 paragraphs of 16 bytes are 0x8000 bytes, so this step must change together with
// kBlockPiece.
constexpr uint16_t kBlockPieceParagraphs = 0x0800;
// A line read into an array element is split after this many bytes.
constexpr size_t kLongestLine = 261;
constexpr uint8_t kCtrlZ = 0x1A;

// The cast turns negative numbers into huge ones, -1 into 4294967295, so a single comparison with
// kChannels rejects them too.
uint32_t pop_channel(Machine& m) {
    return static_cast<uint32_t>(interp::pop_int(m));
}

// The text is copied out before the temporary string is released, so callers may keep the name for
// as long as they like.
std::string pop_name(Machine& m) {
    const FarPtr descriptor = data::pop_string(m);
    std::string name = data::string_copy(m, descriptor);
    data::string_release_temp(m, descriptor);
    // DOS sees the name up to its first zero byte.
    return name.substr(0, name.find('\0'));
}

// The entry of an open channel: error 21 for 100 or more, 24 when closed.
int16_t open_entry(Machine& m, uint32_t channel) {
    if (channel >= kChannels) interp::raise_error(m, interp::kErrorChannelNumber);
    // An entry of 0 marks a closed channel; other values, negative ones included, pass.
    const int16_t entry = dos::state(m).channels[channel];
    if (entry == 0) interp::raise_error(m, interp::kErrorChannelNotOpen);
    return entry;
}

// A byte of a binary read: the end of the file is error 62 here.
uint8_t binary_byte(Machine& m, int16_t entry) {
    // The result stays an int until the sign is tested, because a negative value means the end and
    // would look like a data byte once narrowed.
    const int byte = console::read_channel_byte(m, entry);
    if (byte < 0) interp::raise_error(m, interp::kErrorEndOfFile);
    return static_cast<uint8_t>(byte);
}

// ---- open, close, select ----

void op_open_file(Machine& m) {
    // The program pushes mode, channel, name and size in that order, so the pops must run
    // backwards.
    const int32_t size = interp::pop_int(m);
    const std::string name = pop_name(m);
    const uint32_t channel = pop_channel(m);
    const int32_t mode = interp::pop_int(m);
    open_channel(m, mode, channel, name, size);
}

void op_close_file(Machine& m) {
    close_channel(m, pop_channel(m));
}

void op_close_all_files(Machine& m) {
    dos::close_all_channels(m);
}

// The column of the current channel is saved before the checks.
void op_select_channel(Machine& m) {
    const uint32_t channel = pop_channel(m);
    console::State& s = console::state(m);
    s.saved_column(s.channel_index) = s.output_column;
    // An error raised here leaves output_channel as it was, so output goes on to the former
    // channel.
    const int16_t entry = open_entry(m, channel);
    console::switch_channel_column(s, static_cast<int16_t>(channel));
    s.output_channel = entry;
}

// Asks for a handle without raising channel errors: a number out of range or a channel without a
// stream gives 0, and a negative entry is pushed unchanged.
void op_channel_handle(Machine& m) {
    const uint32_t channel = pop_channel(m);
    if (channel >= kChannels) return interp::push_int(m, 0);
    const int16_t entry = dos::state(m).channels[channel];
    if (entry < 0) return interp::push_int(m, entry);
    Stream* stream = channel_stream(m, channel);
    interp::push_int(m, stream ? stream->handle() : 0);
}

// ---- binary and block transfers ----

void op_read_byte(Machine& m) {
    const int16_t entry = open_entry(m, pop_channel(m));
    interp::push_int(m, binary_byte(m, entry));
}

// The low byte comes first and the result is signed: FE FF in the file gives 0xFFFE, pushed as -2.
// The two reads are separate statements because C++ would not fix their order within one
// expression.
void op_read_int(Machine& m) {
    const int16_t entry = open_entry(m, pop_channel(m));
    const uint8_t low = binary_byte(m, entry);
    const uint8_t high = binary_byte(m, entry);
    interp::push_int(m, static_cast<int16_t>(low | (high << 8)));
}

void op_read_long(Machine& m) {
    const int16_t entry = open_entry(m, pop_channel(m));
    uint32_t value = 0;
    // Low byte first, so 78 56 34 12 gives 0x12345678. Each byte is widened to unsigned before the
    // shift, which keeps a top byte of 0x80 or more from overflowing an int.
    for (int shift = 0; shift < 32; shift += 8) value |= uint32_t{binary_byte(m, entry)} << shift;
    interp::push_int(m, static_cast<int32_t>(value));
}

// The string is allocated first; a stream fills it with one block read,
// which must deliver every byte (a read of nothing, also of 0 bytes, is
// the end of the file).
void op_read_string(Machine& m) {
    const uint32_t channel = static_cast<uint32_t>(interp::slot_int(m));
    // Operands are looked at in place, channel on top and count below. The mask keeps 15 bits, so
    // a count of 40000 becomes 7232 and 32768 becomes 0.
    const uint16_t count = static_cast<uint16_t>(interp::slot_int(m, 1) & 0x7FFF);
    const int16_t entry = open_entry(m, channel);
    // Only the channel's slot is dropped; the count's slot stays and receives the resulting string
    // at the end.
    interp::drop(m);
    const FarPtr text = data::string_alloc_temp(m, count);
    if (Stream* stream = channel_stream(m, channel)) {
        const FarPtr bytes = data::descriptor_block(m, text) + data::kStringHeaderBytes;
        if (count == 0 || stream->read_to(m, bytes, count) != count) {
            // The string is not on the stack yet, so it has to be released here before the error
            // leaves the handler.
            data::string_release_temp(m, text);
            interp::raise_error(m, interp::kErrorEndOfFile);
        }
    } else {
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t byte = binary_byte(m, entry);
            // The view is fetched again for each byte, so no pointer into the string heap is held
            // across a channel read.
            data::string_view(m, text).data[i] = byte;
        }
    }
    data::set_slot_string(m, 0, text);
}

// A piece that arrives short is the end of the file.
void op_read_block(Machine& m) {
    const uint32_t count = static_cast<uint32_t>(interp::pop_int(m));
    FarPtr to = interp::pop_far(m);
    if (Stream* stream = current_stream(m)) {
        const auto piece = [&](uint32_t bytes) {
            if (stream->read_to(m, to, bytes) != bytes) {
                // A short read has two causes: a stream error is reported as itself, anything else
                // as the end of the file.
                if (stream->error()) raise_stream_error(m, *stream);
                interp::raise_error(m, interp::kErrorEndOfFile);
            }
        };
        // Each full 64 KB makes two pieces and the remainder goes in one read: a count of 0x18005
        // moves 0x8000 twice, then 0x8005. Advancing the segment leaves the offset unchanged.
        for (uint32_t i = 0; i < 2 * (count >> 16); ++i) {
            piece(kBlockPiece);
            to.segment = static_cast<uint16_t>(to.segment + kBlockPieceParagraphs);
        }
        if (count & 0xFFFF) piece(count & 0xFFFF);
        return;
    }
    // Without a stream the bytes come singly from the selected entry and are stored by linear
    // address, so no segment stepping is needed.
    const int16_t entry = console::state(m).output_channel;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t linear = to.linear() + i;
        m.mem.write8(linear, binary_byte(m, entry));
    }
}

// ---- positions, length, end of file, time stamp ----

void op_file_position(Machine& m) {
    const uint32_t channel = pop_channel(m);
    Stream* stream = channel < kChannels ? channel_stream(m, channel) : nullptr;
    interp::push_int(m, stream ? stream->tell() : 0);
}

// The length is found by seeking to the end and reading the position there. The old position is
// restored before the result is pushed, so the program's next read is unaffected.
void op_file_length(Machine& m) {
    const uint32_t channel = pop_channel(m);
    Stream* stream = channel < kChannels ? channel_stream(m, channel) : nullptr;
    if (!stream) return interp::push_int(m, 0);
    const int32_t position = stream->tell();
    if (!stream->seek(m, 0, 2)) raise_stream_error(m, *stream);
    const int32_t length = stream->tell();
    if (!stream->seek(m, position, 0)) raise_stream_error(m, *stream);
    interp::push_int(m, length);
}

// A Ctrl-Z as the last byte buffered counts as the end.
void op_end_of_file(Machine& m) {
    const uint32_t channel = pop_channel(m);
    // A number out of range answers -2, distinct from -1 for the end and 0 for more data.
    if (channel >= kChannels) return interp::push_int(m, -2);
    Stream* stream = channel_stream(m, channel);
    // With two or more bytes waiting, the end cannot be next, so nothing needs to be read.
    if (!stream || stream->buffered() > 1) return interp::push_int(m, 0);
    // Reading one byte is the test itself. If it was the last one buffered and is 1A, the answer
    // is -1; in either case it is put back, so the program can still read it.
    const int byte = stream->get(m);
    if (byte < 0) return interp::push_int(m, -1);
    const bool ended = stream->buffered() == 0 && byte == kCtrlZ;
    stream->unget(m, static_cast<uint8_t>(byte));
    interp::push_int(m, ended ? -1 : 0);
}

void op_seek_file(Machine& m) {
    const int32_t position = interp::pop_int(m);
    Stream* stream = current_stream(m);
    // A negative position counts from the end of the file: -10 lands ten bytes before it. Without
    // a stream the seek does nothing.
    if (stream && !stream->seek(m, position, position < 0 ? 2 : 0)) raise_stream_error(m, *stream);
}

void op_seek_relative(Machine& m) {
    const int32_t offset = interp::pop_int(m);
    Stream* stream = current_stream(m);
    if (stream && !stream->seek(m, offset, 1)) raise_stream_error(m, *stream);
}

// The DOS time and date, packed as in a directory entry.
void op_touch_file(Machine& m) {
    const uint32_t channel = pop_channel(m);
    Stream* stream = channel_stream(m, channel);
    if (!stream) return;
    // Buffered bytes go out before the stamp is set, since DOS may stamp the file anew for a later
    // write.
    if (!stream->flush(m)) raise_stream_error(m, *stream);
    pc::Regs time;
    time.set_ah(0x2C);
    m.pc.int86(0x21, time);
    pc::Regs date;
    date.set_ah(0x2A);
    m.pc.int86(0x21, date);
    // Seconds are stored halved: 13:45:30 packs as 13 * 2048 + 45 * 32 + 15 = 28079.
    const auto packed_time =
        static_cast<uint16_t>(time.ch() * 2048 + time.cl() * 32 + time.dh() / 2);
    // Years count from 1980, and earlier ones are held at 0: 15 June 1995 packs as 15 * 512 + 6 *
    // 32 + 15 = 7887.
    const auto packed_date =
        static_cast<uint16_t>(std::max(date.cx - 1980, 0) * 512 + date.dh() * 32 + date.dl());
    const pc::dos::Status set =
        pc::dos::set_file_time(m.pc, stream->handle(), packed_time, packed_date);
    // DOS error numbers are raised negated, so 6 arrives as -6.
    if (!set.ok()) interp::raise_error(m, static_cast<interp::ErrorCode>(-set.error));
}

// ---- lines of string arrays ----

// The string array and the number of its elements to handle; error 77
// unless it has one dimension.
struct Lines {
    FarPtr descriptor;
    uint32_t count;
};

Lines pop_lines(Machine& m) {
    const int32_t count = interp::pop_int(m);
    const data::ArrayReference array = data::slot_array(m);
    interp::drop(m);
    if (m.mem.read8(array.descriptor + data::array_field::kDimensions) != 1)
        interp::raise_error(m, interp::kErrorLinesArray);
    const uint32_t elements = data::array_element_count(m, array.descriptor);
    // A negative count must become 0 before the unsigned comparison, where -1 would otherwise
    // select the whole array. Larger counts stop at the array's end: 50 asked of 11 elements gives
    // 11.
    return {array.descriptor, count < 0 ? 0 : std::min<uint32_t>(elements, count)};
}

void op_write_lines(Machine& m) {
    const Lines lines = pop_lines(m);
    static constexpr uint8_t kLineEnd[2] = {0x0D, 0x0A};
    for (uint32_t i = 0; i < lines.count; ++i) {
        const FarPtr element =
            data::array_element_address(m, lines.descriptor, data::ArrayKind::String, i);
        const data::StringView text = data::string_view(m, element);
        // The output call gets its own copy of the text, so it does not depend on the heap string
        // staying in place.
        const std::vector<uint8_t> bytes(text.data, text.data + text.length);
        console::console_output(m, bytes);
        console::console_output(m, kLineEnd);
    }
}

// Reads with the end of the file tolerated: it ends the lines, and a last
// line without a line feed is not stored.
void op_read_lines(Machine& m) {
    const Lines lines = pop_lines(m);
    State& s = dos::state(m);
    // The flag belongs to the shared state, so it has to be cleared on both ways out, including
    // when an error is thrown midway; otherwise later reads would inherit it.
    s.end_of_file_tolerated = true;
    uint32_t read = 0;
    try {
        bool ended = false;
        while (read < lines.count && !ended) {
            std::vector<uint8_t> line;
            bool line_feed = false;
            // A line of 300 bytes without a line feed among the first 261 fills one element with
            // 261 bytes and the next with the other 39.
            while (line.size() < kLongestLine) {
                const int byte = console::read_channel_byte(m);
                if (byte < 0) {
                    ended = true;
                    break;
                }
                if (byte == 0x0A) {
                    line_feed = true;
                    break;
                }
                line.push_back(static_cast<uint8_t>(byte));
            }
            if (ended) break;
            // The carriage return is dropped only when a line feed followed it; in a split line it
            // is kept as data.
            if (line_feed && !line.empty() && line.back() == 0x0D) line.pop_back();
            const FarPtr text = data::make_temp_string(m, line);
            const FarPtr element =
                data::array_element_address(m, lines.descriptor, data::ArrayKind::String, read);
            data::string_assign_from(m, element, text);
            ++read;
        }
    } catch (...) {
        s.end_of_file_tolerated = false;
        throw;
    }
    s.end_of_file_tolerated = false;
    // The program receives the number of elements stored, which may be less than it asked for.
    interp::push_int(m, static_cast<int32_t>(read));
}

// ---- memory blocks saved and loaded ----

void op_save_memory(Machine& m) {
    const uint32_t length = static_cast<uint32_t>(interp::pop_int(m));
    const FarPtr from = interp::pop_far(m);
    const FarPtr path = channel_path(m, pop_name(m), kMemoryFileNameLength);
    const auto created = pc::dos::create_file(m.pc, path, 0);
    if (!created.ok()) interp::raise_error(m, interp::kErrorMemoryFile);
    Stream file;
    if (!file.attach(m, created.value, {false, true, false}, 0)) {
        // The stream did not take over the handle, so it is closed directly.
        static_cast<void>(pc::dos::close_file(m.pc, created.value));
        interp::raise_error(m, interp::kErrorMemoryFile);
    }
    const uint32_t written = file.write_from(m, from, length);
    // Closing comes before the test, so the handle is given up even when nothing was written.
    const bool closed = file.close(m);
    if (written == 0 || !closed) interp::raise_error(m, interp::kErrorMemoryFile);
}

// DOS reads straight into the target memory here, without a Stream or a channel entry.
void op_load_memory(Machine& m) {
    FarPtr to = interp::pop_far(m);
    const FarPtr path = channel_path(m, pop_name(m), kMemoryFileNameLength);
    const auto opened = pc::dos::open_file(m.pc, path, 0);
    if (!opened.ok()) interp::raise_error(m, interp::kErrorMemoryFile);
    for (uint16_t piece = 0; piece < kLoadPieces; ++piece) {
        const auto got = pc::dos::read_file(m.pc, opened.value, to, kLoadPiece);
        // A short piece ends the file: 2500 bytes arrive as 1024, 1024 and 452.
        if (!got.ok() || got.value < kLoadPiece) break;
        to.segment = static_cast<uint16_t>(to.segment + kLoadPiece / 16);
    }
    static_cast<void>(pc::dos::close_file(m.pc, opened.value));
}

}  // namespace

// The handlers are local to this source, so the interpreter reaches them only through these
// registrations, which must run before a program uses the opcodes.
void register_channel_opcodes(Machine& m) {
    m.set_handler<op_open_file>(Op::open_file);
    m.set_handler<op_close_file>(Op::close_file);
    m.set_handler<op_close_all_files>(Op::close_all_files);
    m.set_handler<op_select_channel>(Op::select_channel);
    m.set_handler<op_channel_handle>(Op::channel_handle);
    m.set_handler<op_read_byte>(Op::read_byte);
    m.set_handler<op_read_int>(Op::read_int);
    m.set_handler<op_read_long>(Op::read_long);
    m.set_handler<op_read_string>(Op::read_string);
    m.set_handler<op_read_block>(Op::read_block);
    m.set_handler<op_file_position>(Op::file_position);
    m.set_handler<op_file_length>(Op::file_length);
    m.set_handler<op_end_of_file>(Op::end_of_file);
    m.set_handler<op_seek_file>(Op::seek_file);
    m.set_handler<op_seek_relative>(Op::seek_relative);
    m.set_handler<op_touch_file>(Op::touch_file);
    m.set_handler<op_write_lines>(Op::write_lines);
    m.set_handler<op_read_lines>(Op::read_lines);
    m.set_handler<op_save_memory>(Op::save_memory);
    m.set_handler<op_load_memory>(Op::load_memory);
}

}  // namespace zin::dos
