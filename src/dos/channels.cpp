/*
 * Maps channel numbers to DOS files or devices, keeping the channel entries, the streams and the
 * random-access slots in step. Opening tests the name for a device first, then finds a free
 * stream, opens the file through DOS, attaches the stream and records the channel last. A channel
 * entry is 0 when closed, and otherwise a device code or an index into the streams. The console's
 * output channel takes the same codes and indexes, and the output and input hooks resolve them to
 * a stream. attach_channels has to run first, since it installs the shared state.
 */
#include "dos/channels.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "console/state.h"
#include "dos/channel_layout.h"
#include "dos/channel_opcodes.h"
#include "loader/far_memory.h"
#include "pc/dos_calls.h"

namespace zin::dos {

namespace {

using interp::Machine;

// DOS open access codes and the sharing modes of the extended open.
constexpr uint8_t kReadAccess = 0;
constexpr uint8_t kWriteAccess = 1;
constexpr uint8_t kReadWriteAccess = 2;
// Indexed by bits 5 and 6 of an extended mode's high byte; the chosen value is or-ed into the DOS
// access code.
constexpr uint8_t kSharingModes[4] = {0x10, 0x40, 0x30, 0x20};

constexpr uint16_t kCharacterDevice = 0x80;
constexpr uint8_t kRawDevice = 0x20;
constexpr uint16_t kDosLockViolation = 0x21;
constexpr uint16_t kDosSharingBufferExceeded = 0x24;

constexpr StreamMode kModeRead{true, false, false};
constexpr StreamMode kModeWrite{false, true, false};
constexpr StreamMode kModeAppend{false, true, true};
constexpr StreamMode kModeUpdate{true, true, false};
constexpr StreamMode kModeAppendUpdate{true, true, true};

// DOS error k reaches the program as runtime error -k, so 5 becomes -5.
[[noreturn]] void raise_dos(Machine& m, uint16_t dos_error) {
    interp::raise_error(m, static_cast<interp::ErrorCode>(-static_cast<int16_t>(dos_error)));
}

// The device code a name selects: CON:, VID:, MON: by their first four
// characters, LPT1: to LPT4: and COM1: to COM4: by their first five.
std::optional<int16_t> device_code(std::string_view name) {
    // Only the name is upper-cased, so the word must be given in capitals; it must not be longer
    // than the name, which the size checks below ensure.
    const auto prefix = [&](std::string_view word) {
        for (size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(name[i])) != word[i]) return false;
        return true;
    };
    // Whatever follows the colon is ignored: "con:abc" still selects the screen.
    if (name.size() >= 4 && name[3] == ':') {
        if (prefix("CON")) return console::kScreen;
        if (prefix("VID")) return console::kRawScreen;
        if (prefix("MON")) return console::kMonoScreen;
    }
    if (name.size() >= 5 && name[4] == ':' && name[3] >= '1' && name[3] <= '4') {
        // Device codes count downwards from the first port: "LPT3:" gives port 2 and so
        // kFirstPrinter - 2.
        const int16_t port = static_cast<int16_t>(name[3] - '1');
        if (prefix("LPT")) return static_cast<int16_t>(console::kFirstPrinter - port);
        if (prefix("COM")) return static_cast<int16_t>(console::kFirstSerial - port);
    }
    return std::nullopt;
}

// Being open is the only mark of a stream in use, so the index found here is not reserved until a
// handle is attached to it. Returns -1 when all are taken.
int free_stream(State& s) {
    for (int i = kStandardStreams; i < kStreams; ++i)
        if (!s.streams[i].open()) return i;
    return -1;
}

// The handle means something only while error is 0.
struct Opened {
    uint16_t handle = 0;
    uint16_t error = 0;
};

Opened dos_open(Machine& m, pc::FarPtr path, uint8_t mode) {
    const auto opened = pc::dos::open_file(m.pc, path, mode);
    return {opened.value, opened.error};
}

Opened dos_create(Machine& m, pc::FarPtr path) {
    const auto created = pc::dos::create_file(m.pc, path, 0);
    return {created.value, created.error};
}

// A character device is switched to raw mode, as the library's open does.
void make_raw(Machine& m, uint16_t handle) {
    // Only the low byte of the information word goes back to DOS, with the raw bit set: 0x80D3 is
    // written as 0xF3. Files are left alone, and a refusal by DOS is ignored.
    const auto info = pc::dos::device_information(m.pc, handle);
    if (info.ok() && (info.value & kCharacterDevice))
        static_cast<void>(pc::dos::set_device_information(
            m.pc, handle, static_cast<uint8_t>((info.value & 0xDF) | kRawDevice)));
}

struct LetterOpen {
    Opened file;
    StreamMode mode;
};

// Append and random opens create the file only when DOS reports it as not found; any other error
// goes back to the caller unchanged. The caller has already rejected other letters, so the default
// case is R.
LetterOpen open_letter(Machine& m, char letter, pc::FarPtr path) {
    switch (letter) {
        case 'A': {
            Opened f = dos_open(m, path, kWriteAccess);
            if (f.error == pc::kDosFileNotFound) f = dos_create(m, path);
            return {f, kModeAppend};
        }
        case 'I':
            return {dos_open(m, path, kReadAccess), kModeRead};
        case 'O':
            return {dos_create(m, path), kModeWrite};
        case 'U':
            return {dos_open(m, path, kReadWriteAccess), kModeUpdate};
        default: {  // 'R'
            Opened f = dos_open(m, path, kReadWriteAccess);
            if (f.error == pc::kDosFileNotFound) f = dos_create(m, path);
            return {f, kModeAppendUpdate};
        }
    }
}

// The extended open: access kind, disposition and sharing from the mode's
// high byte. Every failure is -12.
LetterOpen open_extended(Machine& m, uint8_t high, pc::FarPtr path) {
    // The low three bits are the kind, the next two the disposition, the next two the sharing. For
    // 0x2B that is kind 3, disposition 1 and sharing index 1, hence a read-only open with 0x40
    // or-ed in.
    const uint8_t kind = high & 7;
    const uint8_t disposition = (high >> 3) & 3;
    // Without the sharing module the sharing bits stay 0, whatever the mode asks for.
    const uint8_t sharing = sharing_installed(m) ? kSharingModes[(high >> 5) & 3] : 0;
    const auto attempt = [&](uint8_t access) { return dos_open(m, path, access | sharing); };
    // The create call takes no access or sharing mode, so the new file is closed at once and
    // opened again through attempt, which applies both.
    const auto create_closed = [&] {
        const Opened f = dos_create(m, path);
        if (!f.error) static_cast<void>(pc::dos::close_file(m.pc, f.handle));
        return f.error == 0;
    };
    // The 1 is no DOS code to report, just a nonzero mark of failure: the caller raises one fixed
    // error for every failed extended open.
    LetterOpen failed{{0, 1}, {}};
    switch (kind) {
        case 0:
            return failed;
        case 3:
            return {attempt(kReadAccess), kModeRead};
        case 4:
            if (!create_closed()) return failed;
            return {attempt(kWriteAccess), kModeWrite};
        case 6:
        case 7:
            return {attempt(kReadWriteAccess), kModeUpdate};
        default:
            break;
    }
    // Kinds 1, 2 and 5: the disposition's attempts, then once more after
    // creating the file.
    struct Try {
        uint8_t access;
        StreamMode mode;
    };
    // The widest access comes first. With disposition 0, a file that refuses read-write and write
    // access can still open for reading, and the stream mode follows the attempt that succeeded.
    const std::vector<Try> tries = [&]() -> std::vector<Try> {
        switch (disposition) {
            case 0:
                return {{kReadWriteAccess, kModeAppendUpdate},
                        {kWriteAccess, kModeWrite},
                        {kReadAccess, kModeRead}};
            case 1:
                return {{kReadAccess, kModeRead}};
            case 2:
                return {{kWriteAccess, kModeWrite}};
            default:
                return {{kReadWriteAccess, kModeAppendUpdate}};
        }
    }();
    // The first round tries the file as it stands. If every attempt fails, the file is created and
    // the same list is tried once more; a failed creation ends the search.
    for (int round = 0; round < 2; ++round) {
        for (const Try& t : tries) {
            const Opened f = attempt(t.access);
            if (!f.error) return {f, t.mode};
        }
        if (round == 0 && !create_closed()) break;
    }
    return failed;
}

// A free random slot with its field block for `channel`; the slot number.
uint8_t set_up_random(Machine& m, uint32_t channel, int32_t record_length) {
    State& s = dos::state(m);
    int slot = -1;
    for (int i = 0; i < kRandomSlots && slot < 0; ++i)
        if (!(s.slot_mask & (1u << i))) slot = i;
    if (slot < 0) interp::raise_error(m, interp::kErrorRecordField);
    // The block is allocated before the slot's bit is set, so running out of memory leaves the
    // slot free and the channel untouched.
    const pc::FarPtr block = loader::far_alloc(m, kFieldBlockBytes);
    if (block.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    s.slot_mask = static_cast<uint16_t>(s.slot_mask | (1u << slot));
    // A record length beyond 16 bits fits no field.
    const auto length =
        static_cast<uint16_t>(record_length < 0 || record_length > 0xFFFF ? 0 : record_length);
    // A length of 70000 or -1 is stored as 0. Slot numbers kept in slot_of are one higher than the
    // index, so that 0 can mean no slot.
    s.slots[slot] = {length, 0, 0, block};
    s.slot_of[channel] = static_cast<uint8_t>(slot + 1);
    return static_cast<uint8_t>(slot + 1);
}

// Takes the one-based number, and 0 does nothing, so callers need not check whether a channel has
// a slot. Forgetting the current slot keeps later code from using the freed block.
void free_slot(Machine& m, uint8_t number) {
    if (number == 0) return;
    State& s = dos::state(m);
    RandomFileSlot& slot = s.slots[number - 1];
    s.slot_mask = static_cast<uint16_t>(s.slot_mask & ~(1u << (number - 1)));
    loader::far_free(m, slot.fields);
    slot = {};
    if (s.current_slot == number) s.current_slot = 0;
}

void make_current(Machine& m, int16_t entry) {
    console::state(m).output_channel = entry;
}

// Raises for device codes as well as closed streams. Closing a channel does not reset the output
// channel, so an entry left over from a closed stream is caught here.
Stream& stream_of_entry(Machine& m, int16_t entry) {
    State& s = dos::state(m);
    if (entry < kStandardStreams || entry >= kStreams || !s.streams[entry].open())
        interp::raise_error(m, interp::kErrorChannelNotOpen);
    return s.streams[entry];
}

void on_stream_output(Machine& m, int16_t entry, std::span<const uint8_t> bytes) {
    Stream& stream = stream_of_entry(m, entry);
    if (!stream.write(m, bytes)) raise_stream_error(m, stream);
}

int on_stream_input_byte(Machine& m, int16_t entry) {
    Stream& stream = stream_of_entry(m, entry);
    const int byte = stream.get(m);
    // A negative result covers everything that yields no byte; it becomes -1 or an error depending
    // on the tolerance flag.
    if (byte >= 0) return byte;
    if (dos::state(m).end_of_file_tolerated) return -1;
    interp::raise_error(m, interp::kErrorEndOfFile);
}

// The library's exit and clear_program_data: everything closed, nothing raised.
void close_everything(Machine& m) {
    dos::close_all_channels(m);
}

}  // namespace

// A stream that failed without a DOS error code is reported as a full disk, that is as -39.
[[noreturn]] void raise_stream_error(Machine& m, const Stream& stream) {
    raise_dos(m, stream.error() ? stream.error() : kDosDiskFull);
}

// The copy lives in one fixed buffer in the data segment, so the next call overwrites it. The
// terminator may land at offset limit, so the buffer needs limit + 1 bytes.
pc::FarPtr channel_path(Machine& m, const std::string& name, size_t limit) {
    const std::string_view text = std::string_view(name).substr(0, std::min(limit, name.size()));
    const pc::FarPtr path(m.ds_segment, dseg::kChannelPath);
    for (size_t i = 0; i < text.size(); ++i)
        m.mem.write8(path + static_cast<uint16_t>(i), static_cast<uint8_t>(text[i]));
    m.mem.write8(path + static_cast<uint16_t>(text.size()), 0);
    return path;
}

void open_channel(Machine& m, int32_t mode, uint32_t channel, const std::string& name,
                  int32_t size) {
    State& s = dos::state(m);
    if (channel >= kChannels) interp::raise_error(m, interp::kErrorChannelNumber);
    if (s.channels[channel] != 0) interp::raise_error(m, interp::kErrorChannelOpen);
    const pc::FarPtr path = channel_path(m, name, dseg::kChannelPathLength);
    const std::string cut = name.substr(0, dseg::kChannelPathLength);

    // A device takes no stream or DOS handle. Mode and size are not looked at, so even an unknown
    // mode letter passes here.
    if (const auto device = device_code(cut)) {
        s.channels[channel] = *device;
        make_current(m, *device);
        return;
    }

    // A zero high byte means a letter mode; otherwise the mode is extended and the low byte plays
    // no part. Masking with 0xDF folds case: 'a' (0x61) becomes 'A' (0x41).
    const uint8_t high = static_cast<uint8_t>(mode >> 8);
    const char letter = static_cast<char>(mode & 0xDF);
    const bool random = high == 0 ? letter == 'R' : (high & 7) == 1;
    if (high == 0 && letter != 'A' && letter != 'I' && letter != 'O' && letter != 'U' &&
        letter != 'R')
        interp::raise_error(m, interp::kErrorOpenMode);

    // Looked up before DOS is asked for the file, so a full stream table leaves no handle to
    // close.
    const int index = free_stream(s);
    if (index < 0) raise_dos(m, pc::kDosTooManyOpenFiles);
    const LetterOpen opened =
        high == 0 ? open_letter(m, letter, path) : open_extended(m, high, path);
    if (opened.file.error) {
        if (high != 0) interp::raise_error(m, interp::kErrorExtendedOpen);
        raise_dos(m, opened.file.error);
    }
    const uint16_t handle = opened.file.handle;
    if (high == 0 && letter != 'R') make_raw(m, handle);

    Stream& stream = s.streams[index];
    // Extended modes set the buffering from the size: none for 0 or less.
    const uint16_t buffer = high == 0  ? kDefaultStreamBuffer
                            : size > 0 ? static_cast<uint16_t>(std::min<int32_t>(size, 0xFFFF))
                                       : 0;
    // An extended open that cannot get the buffer it asked for tries again with the default size.
    // If that fails too, no stream owns the handle, so it is closed here.
    if (!stream.attach(m, handle, opened.mode, buffer) &&
        !(high != 0 && stream.attach(m, handle, opened.mode, kDefaultStreamBuffer))) {
        static_cast<void>(pc::dos::close_file(m.pc, handle));
        interp::raise_error(m, interp::kErrorOutOfMemory);
    }
    if (random) {
        // By now the stream owns the handle, so closing the stream is enough to undo the open
        // before the error is passed on.
        try {
            set_up_random(m, channel, size);
        } catch (const interp::RuntimeError&) {
            stream.close(m);
            throw;
        }
    }
    // Append opens, letter A and extended kind 5, start at the end of the file.
    if ((high == 0 && letter == 'A') || (high & 7) == 5) static_cast<void>(stream.seek(m, 0, 2));
    // Recorded only after every step that can raise, so a failed open leaves the channel closed.
    s.channels[channel] = static_cast<int16_t>(index);
    make_current(m, static_cast<int16_t>(index));
}

void close_channel(Machine& m, uint32_t channel) {
    if (channel >= kChannels) return;
    State& s = dos::state(m);
    // The slot and the channel entry are cleared before the stream is closed, so the channel
    // counts as closed even when that close raises.
    free_slot(m, s.slot_of[channel]);
    s.slot_of[channel] = 0;
    const int16_t entry = s.channels[channel];
    s.channels[channel] = 0;
    if (entry >= kStandardStreams && entry < kStreams && s.streams[entry].open()) {
        Stream& stream = s.streams[entry];
        if (!stream.close(m)) raise_stream_error(m, stream);
    }
}

void close_all_channels(Machine& m) {
    State& s = dos::state(m);
    for (int channel = kChannels - 1; channel >= 0; --channel) {
        const int16_t entry = s.channels[channel];
        s.channels[channel] = 0;
        s.slot_of[channel] = 0;
        if (entry >= kStandardStreams && entry < kStreams && s.streams[entry].open())
            static_cast<void>(s.streams[entry].close(m));
    }
    // Slots are found through the mask, since slot_of has just been zeroed; this also frees slots
    // that no channel refers to.
    for (uint8_t slot = 1; slot <= kRandomSlots; ++slot)
        if (s.slot_mask & (1u << (slot - 1))) free_slot(m, slot);
    s.slot_mask = 0;
    s.current_slot = 0;
}

Stream* channel_stream(Machine& m, uint32_t channel) {
    if (channel >= kChannels) interp::raise_error(m, interp::kErrorChannelNumber);
    State& s = dos::state(m);
    const int16_t entry = s.channels[channel];
    if (entry < kStandardStreams || entry >= kStreams || !s.streams[entry].open()) return nullptr;
    return &s.streams[entry];
}

Stream* current_stream(Machine& m) {
    const int16_t entry = console::state(m).output_channel;
    // Negative entries are device codes. Any other value must name an open stream, or
    // stream_of_entry raises.
    if (entry < 0) return nullptr;
    return &stream_of_entry(m, entry);
}

bool sharing_installed(Machine& m) {
    State& s = dos::state(m);
    // A negative value means not asked yet; the answer is then kept as 0 or 1.
    if (s.sharing < 0) s.sharing = pc::dos::sharing_installed(m.pc) ? 1 : 0;
    return s.sharing == 1;
}

uint16_t lock_channel_region(Machine& m, uint32_t channel, uint32_t offset, uint32_t length,
                             bool unlock) {
    if (!sharing_installed(m)) interp::raise_error(m, interp::kErrorNoSharing);
    // Lock and unlock take the channel number as it comes: outside 0-99
    // there is no file to lock.
    if (channel >= kChannels) return 0;
    Stream* stream = channel_stream(m, channel);
    if (!stream) return 0;
    // Buffered writes must reach the file before the region changes hands: after an unlock,
    // another program could read old data or have its own overwritten.
    if (!stream->flush(m)) raise_stream_error(m, *stream);
    return pc::dos::lock_region(m.pc, stream->handle(), offset, length, unlock).error;
}

void lock_channel_region_or_raise(Machine& m, uint32_t channel, uint32_t offset, uint32_t length,
                                  bool unlock) {
    const uint16_t error = lock_channel_region(m, channel, offset, length, unlock);
    if (error == kDosLockViolation) interp::raise_error(m, interp::kErrorLockViolation);
    if (error == kDosSharingBufferExceeded) interp::raise_error(m, interp::kErrorSharingBuffer);
    if (error) raise_dos(m, error);
}

void flush_channel(Machine& m, uint32_t channel) {
    if (Stream* stream = channel_stream(m, channel); stream && !stream->flush(m))
        raise_stream_error(m, *stream);
}

void attach_channels(Machine& m) {
    // The state goes in before the hooks and opcodes that read it.
    m.install_state<State>();
    m.hooks.stream_output = on_stream_output;
    m.hooks.stream_input_byte = on_stream_input_byte;
    // The same routine serves three phases. Running it again is harmless, because the first run
    // leaves every entry and the slot mask at 0.
    m.hooks.add(interp::Phase::ClearProgramData, close_everything);
    m.hooks.add(interp::Phase::CloseChannels, close_everything);
    m.hooks.add(interp::Phase::CloseStreams, close_everything);
    register_channel_opcodes(m);
    register_record_opcodes(m);
}

}  // namespace zin::dos
