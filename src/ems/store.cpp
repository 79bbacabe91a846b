// The record store's opcodes, its expanded-memory pages and its file mode,
// and the detection of the manager at start-up and the release at exit.
#include <algorithm>
#include <cstring>
#include <string>

#include "data/string_heap.h"
#include "ems/record_data.h"
#include "ems/state.h"
#include "ems/subsystem.h"
#include "interp/core/dispatch.h"
#include "loader/far_memory.h"
#include "pc/dos_calls.h"
#include "pc/ems_calls.h"

namespace zin::ems {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

namespace {

// One expanded-memory page. The directory, at 4 bytes an entry, therefore has room for 4096 data
// pages.
constexpr uint32_t kPageBytes = 16384;
constexpr uint16_t kHeaderBytes = 32;
// A record never starts in the last 48 bytes of a page, so its header
// always fits in one page.
constexpr uint32_t kLastStart = kPageBytes - 48;
// Indexed by type code, so the order must follow the codes of record_data.h. The tag goes into the
// file name after a "$", and file_read finds a record only under the tag it was pushed with.
constexpr char kTags[kTypeCount][3] = {"FV", "IV", "CV", "WV", "BV", "SV", "FA",
                                       "IA", "CA", "WA", "BA", "SA", "MM", "GP"};
constexpr char kHandOverText[] = "ZIN-BASIC-EMS";
// The text takes 14 bytes with its terminating zero, then come ten 16-bit words and the name area:
// 14 + 20 + 78 = 112 bytes.
constexpr uint16_t kHandOverBytes = 14 + 20 + kNameAreaBytes;
// The DOS block of file operations: a zero-terminated name, then the data.
constexpr uint16_t kIoName = 0;
constexpr uint16_t kIoData = 128;
// A full buffer still fits the 16-bit byte count of a DOS read or write, and name area and buffer
// together (32896 bytes) stay below 64K.
constexpr uint16_t kIoDataBytes = 32768;
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenReadWrite = 0x02;

namespace header {
// Byte offsets in a record's header. The name field ends at 16 + 16 = 32, which must stay equal to
// kHeaderBytes because the data starts right there.
constexpr uint16_t kPreviousOffset = 0;
constexpr uint16_t kPreviousPage = 2;
constexpr uint16_t kPreviousHandle = 4;
constexpr uint16_t kSize = 6;
constexpr uint16_t kDirectoryPosition = 10;
constexpr uint16_t kType = 12;
constexpr uint16_t kNameLength = 14;
constexpr uint16_t kName = 16;
constexpr int kNameBytes = 16;
}  // namespace header

// Callers go on as if the condition held, so this must not return. The roll-back in ems_push and
// file_push catches the error as an interp::RuntimeError.
[[noreturn]] void fail(Machine& m, interp::ErrorCode code) {
    interp::raise_error(m, code);
}

// ---- expanded-memory pages ----

uint8_t* physical_page(Machine& m, int physical) {
    // A page of 16384 bytes is 0x400 paragraphs of 16 bytes. With the frame at segment D000,
    // physical page 2 starts at D800.
    return m.mem.raw(
        FarPtr(static_cast<uint16_t>(state(m).frame_segment + physical * 0x400), 0).linear());
}

struct Entry {
    uint16_t page = 0;
    uint16_t handle = 0;
};

// The position is a byte offset and a multiple of 4, not an index. The directory stays mapped in
// physical page 0, so reading an entry never displaces a cached data page.
Entry directory_entry(Machine& m, uint16_t position) {
    const uint8_t* d = physical_page(m, 0) + position;
    return {pc::load16(d), pc::load16(d + 2)};
}

// Needed whenever the store changes as a whole. A slot kept from the former store could match a
// page and handle of the new one and give out a page that is not mapped there.
void clear_cache(State& st) {
    st.cache = {};
    st.next_slot = 0;
}

// The page in one of physical pages 1 to 3, mapped there in rotation when
// no slot holds it. The pointer is good until the next page is requested.
uint8_t* data_page(Machine& m, Entry entry) {
    State& st = state(m);
    // The used flag matters because an empty slot reads as page 0 of handle 0 and would otherwise
    // match an entry with those values.
    for (int slot = 0; slot < kCacheSlots; ++slot) {
        const State::CacheSlot& c = st.cache[slot];
        if (c.used && c.page == entry.page && c.handle == entry.handle)
            return physical_page(m, slot + 1);
    }
    const int slot = st.next_slot;
    st.next_slot = (st.next_slot + 1) % kCacheSlots;
    // The slot is emptied before the mapping call and filled after it, so a mapping that fails
    // cannot leave the cache naming a page that the slot does not show.
    st.cache[slot] = {};
    if (!pc::ems::map(m.pc, static_cast<uint8_t>(slot + 1), entry.page, entry.handle).ok())
        fail(m, interp::kErrorExpandedMemory);
    st.cache[slot] = {entry.page, entry.handle, true};
    return physical_page(m, slot + 1);
}

// Takes the next page of the data handle, a new handle of 8 pages after its
// last one, and appends it to the directory; false when the manager has no
// pages left.
bool try_take_page(Machine& m) {
    State& st = state(m);
    // The directory is one page itself. At 16384 its end still fits 16 bits, and there is no room
    // for a further entry.
    if (st.directory_end + 4u > kPageBytes) return false;
    // A value of kPagesPerHandle means that the current handle is used up or that there is none
    // yet. The state changes only after the allocation has succeeded, so a false result leaves the
    // store as it was.
    if (st.next_page >= kPagesPerHandle) {
        const auto handle = pc::ems::allocate(m.pc, kPagesPerHandle);
        if (!handle.ok()) return false;
        st.data_handle = handle.value;
        st.next_page = 0;
    }
    uint8_t* d = physical_page(m, 0) + st.directory_end;
    pc::store16(d, st.next_page);
    pc::store16(d + 2, st.data_handle);
    ++st.next_page;
    st.directory_end = static_cast<uint16_t>(st.directory_end + 4);
    return true;
}

void take_page(Machine& m) {
    if (!try_take_page(m)) fail(m, interp::kErrorNoExpandedPages);
}

// Removes the directory entries from `end` on; a handle whose first page
// goes is released.
void truncate_directory(Machine& m, uint16_t end) {
    State& st = state(m);
    // Entries go from the last backwards. Pages of a handle are taken in the order 0 to 7, so when
    // its page 0 goes, its other pages are already out of the directory and the handle can be
    // released. Cache slots showing it are emptied, as the manager may give the same handle number
    // out again.
    while (st.directory_end > end) {
        st.directory_end = static_cast<uint16_t>(st.directory_end - 4);
        const Entry e = directory_entry(m, st.directory_end);
        if (e.page != 0) continue;
        static_cast<void>(pc::ems::release(m.pc, e.handle));
        for (State::CacheSlot& c : st.cache)
            if (c.handle == e.handle) c = {};
    }
    // The allocation state is rebuilt from the entry that is now last: if that is page 2 of a
    // handle, the next page taken is page 3 of it. If it is page 7, next_page becomes 8 and the
    // next page comes from a new handle.
    if (st.directory_end >= 4) {
        const Entry last = directory_entry(m, static_cast<uint16_t>(st.directory_end - 4));
        st.data_handle = last.handle;
        st.next_page = static_cast<uint16_t>(last.page + 1);
    } else {
        // With no entry left there is no handle to go on with, so the next page taken must
        // allocate one.
        st.next_page = kPagesPerHandle;
    }
}

// A place in the stream of data pages: a directory position and an offset
// in its page (kPageBytes once the page is full).
struct Cursor {
    uint16_t directory = 0;
    uint32_t offset = 0;
};

// Writes a record's data across page ends. With the header at offset 16000, the data starts at
// 16032: of 1000 bytes, 352 fill the page and the other 648 go to the start of the next.
class PageSink : public ByteSink {
  public:
    PageSink(Machine& m, Cursor at) : m_(m), at_(at) {}
    void put(const uint8_t* bytes, uint32_t count) override {
        while (count > 0) {
            // The step to the next page waits until there are bytes to write, so data that ends
            // exactly at a page's end takes no extra page.
            if (at_.offset == kPageBytes) {
                at_.directory = static_cast<uint16_t>(at_.directory + 4);
                if (at_.directory >= state(m_).directory_end) take_page(m_);
                at_.offset = 0;
            }
            const uint32_t n = std::min(count, kPageBytes - at_.offset);
            std::memcpy(data_page(m_, directory_entry(m_, at_.directory)) + at_.offset, bytes, n);
            at_.offset += n;
            bytes += n;
            count -= n;
        }
    }

  private:
    Machine& m_;
    Cursor at_;
};

// Reads along the same path as PageSink. Where the sink would take a new page, the source raises
// an error, since a record's data cannot lie beyond the directory's end.
class PageSource : public ByteSource {
  public:
    PageSource(Machine& m, Cursor at) : m_(m), at_(at) {}
    void get(uint8_t* bytes, uint32_t count) override {
        while (count > 0) {
            if (at_.offset == kPageBytes) {
                at_.directory = static_cast<uint16_t>(at_.directory + 4);
                if (at_.directory >= state(m_).directory_end)
                    fail(m_, interp::kErrorExpandedMemory);
                at_.offset = 0;
            }
            const uint32_t n = std::min(count, kPageBytes - at_.offset);
            std::memcpy(bytes, data_page(m_, directory_entry(m_, at_.directory)) + at_.offset, n);
            at_.offset += n;
            bytes += n;
            count -= n;
        }
    }

  private:
    Machine& m_;
    Cursor at_;
};

// The pointer comes from data_page, so it holds only until another page is requested. Callers load
// the fields they need before moving data, or ask for the header again.
uint8_t* record_header(Machine& m, const RecordPosition& at) {
    return data_page(m, {at.page, at.handle}) + at.offset;
}

// The directory position of the page that holds the last byte of the
// record at `at`.
uint16_t last_page_of(Machine& m, const RecordPosition& at) {
    const uint8_t* h = record_header(m, at);
    // For a header at offset 16000 and 1000 bytes of data, end is 17032 and 17031 / 16384 = 1, so
    // the last byte is one entry (4 bytes) further on. Using end - 1 keeps a record that ends
    // exactly at 16384 on its own page.
    const uint32_t end = at.offset + kHeaderBytes + pc::load32(h + header::kSize);
    return static_cast<uint16_t>(pc::load16(h + header::kDirectoryPosition) +
                                 4 * ((end - 1) / kPageBytes));
}

RecordPosition previous_of(Machine& m, const RecordPosition& at) {
    // The oldest record links to the empty header that ems_init writes, which is not a record.
    // Walks are therefore bounded by record_count and not by a special link value.
    const uint8_t* h = record_header(m, at);
    return {pc::load16(h + header::kPreviousOffset), pc::load16(h + header::kPreviousPage),
            pc::load16(h + header::kPreviousHandle)};
}

void ems_push(Machine& m, const RecordItem& item, const std::string& name) {
    State& st = state(m);
    if (!st.present) fail(m, interp::kErrorNoExpandedPages);
    if (item.type == kTypeBlock && item.length >= kMaxBlockBytes)
        fail(m, interp::kErrorBlockTooLong);
    if (item.type == kTypeBlock && item.length == 0) fail(m, interp::kErrorEmptyBlock);
    const uint32_t size = data_size(m, item, true);
    // These three values are all the roll-back needs. Bytes already written above the old top do
    // no harm, because nothing refers to them once the top is restored.
    const RecordPosition below = st.top;
    const uint16_t count = st.record_count;
    const uint16_t directory_end = st.directory_end;
    try {
        const uint8_t* top = record_header(m, below);
        // The new record starts where the one below ends, taken within that record's last page. A
        // record at offset 100 with 50 data bytes gives 182; one at 16000 with 1000 bytes gives
        // 17032 % 16384 = 648 in the following page.
        uint32_t start =
            (below.offset + kHeaderBytes + pc::load32(top + header::kSize)) % kPageBytes;
        // A record that ended exactly at a page's end leaves that page full.
        if (start == 0 || start >= kLastStart) {
            take_page(m);
            start = 0;
        }
        // The last directory entry is the right page in both cases: either it was just taken, or
        // it is the page where the old top ends, since removing records cuts the directory back to
        // that page.
        const auto directory = static_cast<uint16_t>(st.directory_end - 4);
        const Entry page = directory_entry(m, directory);
        uint8_t* h = data_page(m, page) + start;
        // The page may hold bytes of a removed record. Clearing the header also pads the name with
        // zeros.
        std::memset(h, 0, kHeaderBytes);
        pc::store16(h + header::kPreviousOffset, below.offset);
        pc::store16(h + header::kPreviousPage, below.page);
        pc::store16(h + header::kPreviousHandle, below.handle);
        pc::store32(h + header::kSize, size);
        pc::store16(h + header::kDirectoryPosition, directory);
        st.record_count = static_cast<uint16_t>(count + 1);
        st.top = {static_cast<uint16_t>(start), page.page, page.handle};
        PageSink sink(m, {directory, start + kHeaderBytes});
        put_data(m, item, true, sink);
        // Writing the data may have mapped other pages over the header's, so the old pointer can
        // no longer be used and the header is looked up again.
        h = record_header(m, st.top);
        h[header::kType] = static_cast<uint8_t>(item.type);
        pc::store16(h + header::kNameLength, static_cast<uint16_t>(name.size()));
        std::memcpy(h + header::kName, name.data(), name.size());
    } catch (const interp::RuntimeError&) {
        // A push that fails leaves the store as it was.
        st.top = below;
        st.record_count = count;
        truncate_directory(m, directory_end);
        throw;
    }
}

// The record `links` places below the top; error 25 when there is none.
RecordPosition ems_record(Machine& m, int64_t links) {
    State& st = state(m);
    // Valid distances are 0 to record_count - 1. The check also covers an empty store, where even
    // 0 is refused.
    if (links < 0 || links >= st.record_count) fail(m, interp::kErrorStoreEmpty);
    RecordPosition at = st.top;
    for (int64_t i = 0; i < links; ++i) at = previous_of(m, at);
    return at;
}

void ems_copy(Machine& m, const RecordPosition& at, const RecordItem& item) {
    const uint8_t* h = record_header(m, at);
    if (h[header::kType] != item.type) fail(m, interp::kErrorRecordType);
    // Size and directory position are read out before the source starts, because its first page
    // request may replace the page that h points into.
    const uint32_t size = pc::load32(h + header::kSize);
    const uint16_t directory = pc::load16(h + header::kDirectoryPosition);
    // A block may ask for less than was stored and then gets the first bytes of it; asking for
    // more is an error.
    if (item.type == kTypeBlock && item.length > size) fail(m, interp::kErrorBlockLongerThanRecord);
    PageSource source(m, {directory, uint32_t{at.offset} + kHeaderBytes});
    get_data(m, item, true, source);
}

void ems_remove_top(Machine& m) {
    State& st = state(m);
    // The top must move first, because the directory is then cut behind the last page of the
    // record that becomes the top. The caller makes sure that there is a record. When the last one
    // goes, the empty header at the bottom becomes the top and its page stays.
    st.top = previous_of(m, st.top);
    st.record_count = static_cast<uint16_t>(st.record_count - 1);
    truncate_directory(m, static_cast<uint16_t>(last_page_of(m, st.top) + 4));
}

RecordPosition ems_find(Machine& m, const std::string& name) {
    State& st = state(m);
    if (st.record_count == 0) fail(m, interp::kErrorStoreEmpty);
    RecordPosition at = st.top;
    // The search runs from the top down, so of several records with the same name the newest is
    // found. Lengths are compared as well: a name over 16 characters matches nothing, and an empty
    // name finds the newest record pushed without one.
    for (uint16_t i = 0; i < st.record_count; ++i) {
        const uint8_t* h = record_header(m, at);
        if (pc::load16(h + header::kNameLength) == name.size() &&
            std::memcmp(h + header::kName, name.data(), name.size()) == 0)
            return at;
        at = previous_of(m, at);
    }
    fail(m, interp::kErrorNoSuchName);
}

// Frees the data handles found in the directory and the directory handle.
void release_handles(Machine& m) {
    State& st = state(m);
    if (!st.present || st.handed_over) return;
    // Each handle has exactly one entry with page 0, so it is released once. The directory is read
    // from its mapped page during the loop, and its own handle must go last.
    for (uint16_t position = st.directory_end; position >= 4;) {
        position = static_cast<uint16_t>(position - 4);
        const Entry e = directory_entry(m, position);
        if (e.page == 0) static_cast<void>(pc::ems::release(m.pc, e.handle));
    }
    static_cast<void>(pc::ems::release(m.pc, st.directory_handle));
    st.present = false;
    clear_cache(st);
}

// ---- file mode ----

FarPtr io_block(Machine& m) {
    State& st = state(m);
    // The block is taken once and then shared by names, sinks and sources. Only one sink or source
    // may be at work at a time, since they all use the same data part.
    if (st.io_block.is_null()) {
        st.io_block = loader::far_alloc(m, kIoData + kIoDataBytes);
        if (st.io_block.is_null()) fail(m, interp::kErrorOutOfMemory);
    }
    return st.io_block;
}

FarPtr set_io_name(Machine& m, const std::string& name) {
    const FarPtr block = io_block(m);
    // A name longer than 127 bytes is cut, so that it and its zero stay below the data part.
    const size_t n = std::min<size_t>(name.size(), kIoData - 1);
    std::memcpy(m.mem.raw(block + kIoName), name.data(), n);
    m.mem.raw(block + kIoName)[n] = 0;
    return block + kIoName;
}

std::string record_file_name(const State& st, int32_t number, const char* extension) {
    // With the prefix "ABC", record 3 of type 0 is the file "ABC3.$FV".
    std::string name(reinterpret_cast<const char*>(st.name_area.data()), st.prefix_end);
    return name + std::to_string(number) + "." + extension;
}
std::string record_file_name(const State& st, int32_t number, int type) {
    return record_file_name(st, number, (std::string("$") + kTags[type]).c_str());
}
std::string index_file_name(const State& st) {
    // Records are numbered from 1, which leaves number 0 to the index.
    return record_file_name(st, 0, "$@@");
}

// An open file that is closed when it goes out of scope.
class OpenFile {
  public:
    OpenFile(Machine& m, uint16_t handle, interp::ErrorCode error)
        : m_(m), handle_(handle), error_(error) {}
    ~OpenFile() {
        // A failure to close is ignored here, because the destructor may run while an error is
        // already on its way. Code that must know whether the file was closed properly calls
        // close() itself.
        if (open_) static_cast<void>(pc::dos::close_file(m_.pc, handle_));
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    uint16_t handle() const { return handle_; }
    void close() {
        // Cleared before the call, so that the destructor does not close the handle a second time
        // when the call fails.
        open_ = false;
        if (!pc::dos::close_file(m_.pc, handle_).ok()) fail(m_, error_);
    }

  private:
    Machine& m_;
    uint16_t handle_;
    interp::ErrorCode error_;
    bool open_ = true;
};

uint16_t open_named(Machine& m, const std::string& name, uint8_t mode, interp::ErrorCode error) {
    const auto opened = pc::dos::open_file(m.pc, set_io_name(m, name), mode);
    if (!opened.ok()) fail(m, error);
    return opened.value;
}
uint16_t create_named(Machine& m, const std::string& name, interp::ErrorCode error) {
    const auto created = pc::dos::create_file(m.pc, set_io_name(m, name));
    if (!created.ok()) fail(m, error);
    return created.value;
}
bool delete_named(Machine& m, const std::string& name) {
    const bool deleted = pc::dos::delete_file(m.pc, set_io_name(m, name)).ok();
    // A file that could not be deleted keeps its place in the set and is tried again at the end of
    // the run.
    if (deleted) state(m).files.erase(name);
    return deleted;
}

// Collects the bytes in the DOS block and writes them in pieces of 32768. The destructor writes
// nothing, so the user must call flush() for the last piece.
class FileSink : public ByteSink {
  public:
    FileSink(Machine& m, uint16_t handle, interp::ErrorCode error)
        : m_(m), handle_(handle), error_(error), buffer_(io_block(m) + kIoData) {}
    void put(const uint8_t* bytes, uint32_t count) override {
        while (count > 0) {
            const uint32_t n = std::min<uint32_t>(count, kIoDataBytes - filled_);
            std::memcpy(m_.mem.raw(buffer_) + filled_, bytes, n);
            filled_ += n;
            bytes += n;
            count -= n;
            if (filled_ == kIoDataBytes) flush();
        }
    }
    void flush() {
        // Writing nothing has to be avoided, as a DOS write of zero bytes sets the file's length
        // to the current position.
        if (filled_ == 0) return;
        const auto written =
            pc::dos::write_file(m_.pc, handle_, buffer_, static_cast<uint16_t>(filled_));
        // DOS reports a full disk as a successful write of fewer bytes, so the count is compared
        // too.
        if (!written.ok() || written.value != filled_) fail(m_, error_);
        filled_ = 0;
    }

  private:
    Machine& m_;
    uint16_t handle_;
    interp::ErrorCode error_;
    FarPtr buffer_;
    uint32_t filled_ = 0;
};

// A memory block reads what the file holds of it (its length is not
// checked against the file); everything else must be there in full.
class FileSource : public ByteSource {
  public:
    FileSource(Machine& m, uint16_t handle, interp::ErrorCode error, bool partial)
        : m_(m),
          handle_(handle),
          error_(error),
          partial_(partial),
          buffer_(io_block(m) + kIoData) {}
    void get(uint8_t* bytes, uint32_t count) override {
        while (count > 0) {
            // A request for 70000 bytes becomes reads of 32768, 32768 and 4464. Nothing is read
            // ahead, so the file position stays right behind the bytes delivered.
            const auto n = static_cast<uint16_t>(std::min<uint32_t>(count, kIoDataBytes));
            const auto got = pc::dos::read_file(m_.pc, handle_, buffer_, n);
            if (!got.ok()) fail(m_, error_);
            if (got.value < n && !partial_) fail(m_, error_);
            std::memcpy(bytes, m_.mem.raw(buffer_), got.value);
            if (got.value < n) return;
            bytes += n;
            count -= n;
        }
    }

  private:
    Machine& m_;
    uint16_t handle_;
    interp::ErrorCode error_;
    bool partial_;
    FarPtr buffer_;
};

void file_push(Machine& m, const RecordItem& item, const std::string& name) {
    State& st = state(m);
    const int32_t number = st.record_count + 1;
    const std::string file = record_file_name(st, number, item.type);
    {
        OpenFile out(m, create_named(m, file, interp::kErrorRecordFile), interp::kErrorRecordFile);
        // Entered as soon as the file exists, so that it is deleted at the end of the run even if
        // a later step fails.
        st.files.insert(file);
        try {
            FileSink sink(m, out.handle(), interp::kErrorRecordFile);
            put_data(m, item, false, sink);
            sink.flush();
            out.close();
        } catch (const interp::RuntimeError&) {
            out.close();
            delete_named(m, file);
            throw;
        }
    }
    if (!name.empty()) {
        OpenFile index(m,
                       open_named(m, index_file_name(st), kOpenReadWrite, interp::kErrorRecordFile),
                       interp::kErrorRecordFile);
        // Method 2 seeks from the end of the file, so the new entry is appended.
        if (!pc::dos::seek_file(m.pc, index.handle(), 0, 2).ok()) fail(m, interp::kErrorRecordFile);
        // An entry has a fixed 18 bytes: the record number and the name, padded with zeros to 16.
        // file_find and shorten_index step through the index by this size. A record without a name
        // gets no entry.
        uint8_t entry[2 + header::kNameBytes] = {};
        pc::store16(entry, static_cast<uint16_t>(number));
        std::memcpy(entry + 2, name.data(), name.size());
        FileSink sink(m, index.handle(), interp::kErrorRecordFile);
        sink.put(entry, sizeof entry);
        sink.flush();
        index.close();
    }
    st.record_count = static_cast<uint16_t>(number);
}

void file_read(Machine& m, int32_t number, const RecordItem& item) {
    // The type is part of the file name. Asking for a record with the wrong type therefore fails
    // as a file that cannot be opened, not with the record type error that ems_copy raises.
    OpenFile in(m,
                open_named(m, record_file_name(state(m), number, item.type), kOpenRead,
                           interp::kErrorRecordFile),
                interp::kErrorRecordFile);
    FileSource source(m, in.handle(), interp::kErrorRecordFile, item.type == kTypeBlock);
    get_data(m, item, false, source);
    in.close();
}

// Cuts the index file's last entry when it names record `number`.
void shorten_index(Machine& m, int32_t number) {
    OpenFile index(
        m, open_named(m, index_file_name(state(m)), kOpenReadWrite, interp::kErrorRecordFile),
        interp::kErrorRecordFile);
    const auto length = pc::dos::seek_file(m.pc, index.handle(), 0, 2);
    if (!length.ok()) fail(m, interp::kErrorRecordFile);
    // An index shorter than one entry has nothing to cut. With three entries the length is 54 and
    // the last one starts at 36.
    if (length.value >= 18) {
        const uint32_t last = length.value - 18;
        if (!pc::dos::seek_file(m.pc, index.handle(), last, 0).ok())
            fail(m, interp::kErrorRecordFile);
        uint8_t entry[2];
        FileSource source(m, index.handle(), interp::kErrorRecordFile, false);
        source.get(entry, 2);
        if (pc::load16(entry) == static_cast<uint16_t>(number)) {
            // Reading the number moved the position on by two bytes, so it is set back first. The
            // write of zero bytes then ends the file there. When the last entry names another
            // record, the top had no name and the index stays as it is.
            if (!pc::dos::seek_file(m.pc, index.handle(), last, 0).ok() ||
                !pc::dos::write_file(m.pc, index.handle(), io_block(m) + kIoData, 0).ok())
                fail(m, interp::kErrorRecordFile);
        }
    }
    index.close();
}

// The number of the oldest record with the name; error 38 when none. An
// entry above the record count names a record that is no longer on the
// stack: one pushed after a hand-over that a take-over has undone.
int32_t file_find(Machine& m, const std::string& name) {
    OpenFile index(m, open_named(m, index_file_name(state(m)), kOpenRead, interp::kErrorRecordFile),
                   interp::kErrorRecordFile);
    const FarPtr buffer = io_block(m) + kIoData;
    for (;;) {
        const auto got = pc::dos::read_file(m.pc, index.handle(), buffer, 18);
        if (!got.ok()) fail(m, interp::kErrorRecordFile);
        // Fewer than 18 bytes means the end of the index. The first match from the start wins,
        // unlike in expanded memory, where the newest record is found.
        if (got.value < 18) break;
        const uint8_t* entry = m.mem.raw(buffer);
        uint8_t wanted[header::kNameBytes] = {};
        if (name.size() <= header::kNameBytes) {
            std::memcpy(wanted, name.data(), name.size());
            const int32_t number = pc::load16(entry);
            // All 16 bytes are compared with their zero padding, so "AB" does not match an entry
            // for "ABC".
            if (number <= state(m).record_count &&
                std::memcmp(entry + 2, wanted, header::kNameBytes) == 0) {
                index.close();
                return number;
            }
        }
    }
    index.close();
    fail(m, interp::kErrorNoSuchName);
}

void file_remove_top(Machine& m) {
    State& st = state(m);
    bool deleted = false;
    // The type of the top record is not kept in memory, so each possible file name is tried until
    // one can be deleted.
    for (int type = 0; type < kTypeCount && !deleted; ++type)
        deleted = delete_named(m, record_file_name(st, st.record_count, type));
    if (!deleted) fail(m, interp::kErrorRecordFile);
    shorten_index(m, st.record_count);
    st.record_count = static_cast<uint16_t>(st.record_count - 1);
}

// Deletes what is left of file mode at the end of the run: the files this
// run created, and the records and index of the prefix in use.
void remove_files(Machine& m) {
    State& st = state(m);
    if (st.handed_over || st.files_removed) return;
    // Set before the work starts, so that neither a second call nor the destructor of State
    // repeats it.
    st.files_removed = true;
    if (st.files.empty() && !st.file_mode()) return;
    if (st.file_mode()) {
        // The records may come from a store that was taken over and then are not in the set. As
        // their types are not known, the names for all types are added; deleting one that does not
        // exist fails without effect.
        for (int32_t number = 1; number <= st.record_count; ++number)
            for (int type = 0; type < kTypeCount; ++type)
                st.files.insert(record_file_name(st, number, type));
        st.files.insert(index_file_name(st));
    }
    // The loop needs a copy because delete_named erases from st.files.
    const std::set<std::string> files = st.files;
    for (const std::string& file : files) delete_named(m, file);
}

// ---- operands ----

int type_operand(Machine& m, int depth) {
    const int32_t type = interp::slot_int(m, depth);
    // Checked before the type is used to index kTags or to work out how many slots the item takes.
    if (type < 0 || type >= kTypeCount) fail(m, interp::kErrorRecordType);
    return type;
}

// The item whose last slot lies at `depth`.
RecordItem item_operand(Machine& m, int depth, int type, bool pushing) {
    RecordItem item;
    item.type = type;
    if (type == kTypeScreen) {
        // Coordinates are taken as signed 16-bit values, so 65535 becomes -1. A push has both
        // corners on the stack, with y2 uppermost; a read has only the one corner to draw at.
        const auto corner = [&](int below) {
            return int(int16_t(interp::slot_int(m, depth + below)));
        };
        if (pushing) {
            item.x1 = corner(3);
            item.y1 = corner(2);
            item.x2 = corner(1);
            item.y2 = corner(0);
        } else {
            item.x1 = corner(1);
            item.y1 = corner(0);
        }
        return item;
    }
    // Other types take one slot, holding a far pointer and then a 32-bit length.
    const uint8_t* s = interp::slot(m, depth);
    item.address = FarPtr::unpack(pc::load32(s));
    item.length = pc::load32(s + 4);
    return item;
}

// The name of a record: the string's first 16 characters; a temporary is
// released.
std::string name_operand(Machine& m, size_t limit) {
    const FarPtr descriptor = data::slot_string(m);
    std::string name = data::string_copy(m, descriptor);
    data::string_release_temp(m, descriptor);
    if (name.size() > limit) name.resize(limit);
    return name;
}

// ---- opcodes ----

void op_ems_push(Machine& m) {
    const int type = type_operand(m, 1);
    const RecordItem item = item_operand(m, 2, type, true);
    const std::string name = name_operand(m, header::kNameBytes);
    // The operands leave the stack before the store is touched, so they are gone even when the
    // push raises an error. move_out is reached only after a push that succeeded.
    interp::drop(m, 2 + item_slots(type, true));
    if (state(m).file_mode())
        file_push(m, item, name);
    else
        ems_push(m, item, name);
    move_out(m, item);
}

void op_ems_pop(Machine& m) {
    const int type = type_operand(m, 0);
    const RecordItem item = item_operand(m, 1, type, false);
    interp::drop(m, 1 + item_slots(type, false));
    State& st = state(m);
    if (st.record_count == 0) fail(m, interp::kErrorStoreEmpty);
    if (st.file_mode()) {
        // The record is read before anything is removed, so a failed read leaves it on the stack.
        // file_read has closed the file by the time it is deleted.
        file_read(m, st.record_count, item);
        if (!delete_named(m, record_file_name(st, st.record_count, type)))
            fail(m, interp::kErrorRecordFile);
        shorten_index(m, st.record_count);
        st.record_count = static_cast<uint16_t>(st.record_count - 1);
        return;
    }
    // Copying comes first here too: a wrong type or a block that is too long raises an error while
    // the record is still there.
    ems_copy(m, st.top, item);
    ems_remove_top(m);
}

void op_ems_pick(Machine& m) {
    const int32_t n = interp::slot_int(m);
    const int type = type_operand(m, 1);
    const RecordItem item = item_operand(m, 2, type, false);
    interp::drop(m, 2 + item_slots(type, false));
    State& st = state(m);
    if (st.record_count == 0) fail(m, interp::kErrorStoreEmpty);
    // n = 0 the top, n < 0 below the top, n > 0 counted from the bottom.
    const int64_t links = n == 0 ? 0 : n < 0 ? -int64_t{n} : int64_t{st.record_count} - n;
    // With five records, n = -1 gives one link and record 4, n = 1 gives four links and record 1,
    // and n = 5 gives the top. Both n = 6 (links -1) and n = -5 (links 5) are out of range. The
    // 64-bit type allows the lowest n to be negated.
    if (st.file_mode()) {
        if (links < 0 || links >= st.record_count) fail(m, interp::kErrorStoreEmpty);
        file_read(m, static_cast<int32_t>(st.record_count - links), item);
        return;
    }
    ems_copy(m, ems_record(m, links), item);
}

void op_ems_find(Machine& m) {
    const int type = type_operand(m, 1);
    const RecordItem item = item_operand(m, 2, type, false);
    // The name is not cut here, although a push cuts it to 16 characters. Looking up a longer name
    // therefore fails, even if it was given in the same form when pushed.
    const std::string name = name_operand(m, SIZE_MAX);
    interp::drop(m, 2 + item_slots(type, false));
    State& st = state(m);
    if (st.record_count == 0) fail(m, interp::kErrorStoreEmpty);
    if (st.file_mode())
        file_read(m, file_find(m, name), item);
    else
        ems_copy(m, ems_find(m, name), item);
}

void op_ems_drop(Machine& m) {
    const int32_t n = interp::pop_int(m);
    State& st = state(m);
    // A count of zero or less does nothing, and one above the number of records empties the store
    // without an error.
    for (int32_t i = 0; i < n && st.record_count != 0; ++i) {
        if (st.file_mode())
            file_remove_top(m);
        else
            ems_remove_top(m);
    }
}

void op_ems_free_pages(Machine& m) {
    if (!state(m).present) return interp::push_int(m, 0);
    const auto pages = pc::ems::unallocated_pages(m.pc);
    if (!pages.ok()) fail(m, interp::kErrorExpandedMemory);
    interp::push_int(m, pages.value);
}

void op_ems_file_mode(Machine& m) {
    State& st = state(m);
    const std::string prefix = name_operand(m, kMaxPrefix);
    interp::drop(m);
    st.name_area = {};
    std::memcpy(st.name_area.data(), prefix.data(), prefix.size());
    // The length doubles as the mode switch: an empty prefix turns file mode off, and the code
    // then returns without creating an index.
    st.prefix_end = static_cast<uint16_t>(prefix.size());
    if (prefix.empty()) return;
    const std::string index = index_file_name(st);
    // Creating the file empties an index that already exists under this prefix.
    OpenFile created(m, create_named(m, index, interp::kErrorRecordFile), interp::kErrorRecordFile);
    st.files.insert(index);
    created.close();
}

// The file name string is released but its slot stays.
std::string hand_over_name(Machine& m) {
    const FarPtr descriptor = data::slot_string(m);
    std::string name = data::string_copy(m, descriptor);
    data::string_release_temp(m, descriptor);
    return name;
}

void op_ems_hand_over(Machine& m) {
    State& st = state(m);
    const std::string file = hand_over_name(m);
    uint8_t bytes[kHandOverBytes] = {};
    std::memcpy(bytes, kHandOverText, sizeof kHandOverText);
    // The order is the file's format, and op_ems_take_over picks the words by position. It does
    // not use word 4, the pages per handle, but the word must stay for the later ones to keep
    // their places.
    const uint16_t words[10] = {
        st.top.offset,   st.top.page,         st.top.handle,  st.directory_end, kPagesPerHandle,
        st.record_count, st.directory_handle, st.data_handle, st.next_page,     st.prefix_end};
    for (int i = 0; i < 10; ++i) pc::store16(bytes + 14 + 2 * i, words[i]);
    std::memcpy(bytes + 34, st.name_area.data(), kNameAreaBytes);
    OpenFile out(m, create_named(m, file, interp::kErrorHandOverFile), interp::kErrorHandOverFile);
    FileSink sink(m, out.handle(), interp::kErrorHandOverFile);
    sink.put(bytes, sizeof bytes);
    sink.flush();
    out.close();
    // Set only when the file is complete. From then on the exit code and the destructor leave
    // handles and record files alone, while a failed hand-over still gets the normal clean-up.
    st.handed_over = true;
}

// The file is read before the current store is given up, so that a file
// that cannot be read leaves the store as it was; and a file that describes
// the store in use (its directory handle) keeps that store's handles.
void op_ems_take_over(Machine& m) {
    State& st = state(m);
    const std::string file = hand_over_name(m);
    uint8_t bytes[kHandOverBytes];
    {
        OpenFile in(m, open_named(m, file, kOpenRead, interp::kErrorHandOverFile),
                    interp::kErrorHandOverFile);
        FileSource source(m, in.handle(), interp::kErrorHandOverFile, false);
        source.get(bytes, sizeof bytes);
        in.close();
    }
    auto word = [&](int i) { return pc::load16(bytes + 14 + 2 * i); };
    // Releasing the handles of the store in use would destroy the very pages that the file
    // describes. Word 9 is the prefix length, so a file that describes file mode never counts as
    // the same store.
    const bool same_store = st.present && word(9) == 0 && word(6) == st.directory_handle;
    if (!same_store) release_handles(m);
    st.top = {word(0), word(1), word(2)};
    st.directory_end = word(3);
    st.record_count = word(5);
    st.directory_handle = word(6);
    st.data_handle = word(7);
    st.next_page = word(8);
    // Limited to the longest prefix, so that building a file name cannot read past the name area.
    st.prefix_end = std::min<uint16_t>(word(9), kMaxPrefix);
    std::memcpy(st.name_area.data(), bytes + 34, kNameAreaBytes);
    st.handed_over = false;
    // Stays false until the directory is mapped. If the mapping fails, pushes are refused and
    // release_handles does nothing.
    st.present = false;
    clear_cache(st);
    if (st.file_mode()) return;
    const auto frame = pc::ems::page_frame(m.pc);
    // directory_entry reads through physical page 0, so the directory has to be mapped there
    // before the store is used.
    if (!frame.ok() || !pc::ems::map(m.pc, 0, 0, st.directory_handle).ok())
        fail(m, interp::kErrorTakeOverMapping);
    st.frame_segment = frame.value;
    st.present = true;
}

// ---- start-up and exit ----

bool manager_installed(Machine& m) {
    // An expanded-memory manager is a device driver whose header starts at offset 0 of the segment
    // of interrupt 67h. The device name lies 10 bytes into it, so only the vector's segment is
    // used.
    const FarPtr vector = pc::dos::vector(m.pc, 0x67);
    for (uint16_t i = 0; i < 8; ++i)
        if (m.mem.read8(FarPtr(vector.segment, static_cast<uint16_t>(0x0A + i))) !=
            static_cast<uint8_t>("EMMXXXX0"[i]))
            return false;
    return true;
}

void ems_init(Machine& m) {
    State& st = state(m);
    st.pc = &m.pc;
    st.present = false;
    if (!manager_installed(m)) return;
    const auto frame = pc::ems::page_frame(m.pc);
    if (!frame.ok()) return;
    const auto directory = pc::ems::allocate(m.pc, 1);
    if (!directory.ok()) return;
    // Each step that fails from here on gives the directory handle back and leaves present false.
    // The program then runs on without a store, and only a push reports it.
    if (!pc::ems::map(m.pc, 0, 0, directory.value).ok()) {
        static_cast<void>(pc::ems::release(m.pc, directory.value));
        return;
    }
    st.frame_segment = frame.value;
    st.directory_handle = directory.value;
    st.directory_end = 0;
    st.next_page = kPagesPerHandle;
    clear_cache(st);
    if (!try_take_page(m)) {
        static_cast<void>(pc::ems::release(m.pc, directory.value));
        return;
    }
    const Entry first = directory_entry(m, 0);
    // An empty header at the bottom serves as the record below the first one, so a push needs no
    // special case: the first record starts at (0 + 32 + 0) % 16384 = 32. It is not counted in
    // record_count.
    std::memset(data_page(m, first), 0, kHeaderBytes);
    st.top = {0, first.page, first.handle};
    st.record_count = 0;
    st.present = true;
}

void ems_release(Machine& m) {
    release_handles(m);
    remove_files(m);
}

}  // namespace

// A run that ends without the exit sequence (stopped from outside, a host
// failure) still leaves no record file behind.
State::~State() {
    // Without the DOS block there is no place for a name that DOS can read, and none can be taken
    // any more at this point.
    if (!pc || handed_over || files_removed || files.empty() || io_block.is_null()) return;
    for (const std::string& file : files) {
        const size_t n = std::min<size_t>(file.size(), kIoData - 1);
        std::memcpy(pc->memory().raw(io_block + kIoName), file.data(), n);
        pc->memory().raw(io_block + kIoName)[n] = 0;
        // An exception that left the destructor would end the host program. Each file has its own
        // try, so one failure does not keep the others from being deleted.
        try {
            static_cast<void>(pc::dos::delete_file(*pc, io_block + kIoName));
        } catch (...) {
        }
    }
}

void attach(Machine& m) {
    // The state has to be installed first, because the handlers and hooks all reach it through
    // state(m).
    m.install_state<State>();
    m.set_handler<op_ems_push>(Op::ems_push);
    m.set_handler<op_ems_pop>(Op::ems_pop);
    m.set_handler<op_ems_pick>(Op::ems_pick);
    m.set_handler<op_ems_find>(Op::ems_find);
    m.set_handler<op_ems_drop>(Op::ems_drop);
    m.set_handler<op_ems_free_pages>(Op::ems_free_pages);
    m.set_handler<op_ems_file_mode>(Op::ems_file_mode);
    m.set_handler<op_ems_hand_over>(Op::ems_hand_over);
    m.set_handler<op_ems_take_over>(Op::ems_take_over);
    m.hooks.add(interp::Phase::StartDevices, ems_init);
    m.hooks.add(interp::Phase::ShutdownMemory, ems_release);
}

}  // namespace zin::ems
