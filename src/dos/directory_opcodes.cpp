#include "dos/directory_opcodes.h"

#include <cstdio>
#include <string>

#include "console/text_output.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "dos/path_buffer.h"
#include "pc/dos_calls.h"
#include "pc/dos_kernel.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

[[noreturn]] void raise_dos_error(Machine& m, uint16_t dos_error) {
    interp::raise_error(m, static_cast<interp::ErrorCode>(-static_cast<int16_t>(dos_error)));
}

// The DOS status result: high word -1 when DOS set the carry, low word AX.
int32_t status_result(bool failed, uint16_t ax) {
    return static_cast<int32_t>((failed ? 0xFFFF0000u : 0u) | ax);
}

// ---- path opcodes ----

template <pc::dos::Status (*Call)(pc::VirtualPc&, FarPtr)>
void path_call(Machine& m) {
    const FarPtr path = take_path(m);
    if (const auto status = Call(m.pc, path); !status.ok()) raise_dos_error(m, status.error);
}

void op_change_dir(Machine& m) {
    path_call<pc::dos::change_folder>(m);
}
void op_make_dir(Machine& m) {
    path_call<pc::dos::make_folder>(m);
}
void op_remove_dir(Machine& m) {
    path_call<pc::dos::remove_folder>(m);
}
void op_delete_file(Machine& m) {
    path_call<pc::dos::delete_file>(m);
}

void op_rename_file(Machine& m) {
    const FarPtr to = take_path(m, dseg::kSecondPathBuffer);
    const FarPtr from = take_path(m);
    if (const auto status = pc::dos::rename_file(m.pc, from, to); !status.ok())
        raise_dos_error(m, status.error);
}

// ---- drives ----

void op_set_drive(Machine& m) {
    const int32_t drive = interp::pop_int(m);
    pc::dos::select_drive(m.pc, static_cast<uint8_t>((drive - 1) & 0x1F));
}

void op_current_dir(Machine& m) {
    const auto drive = static_cast<uint8_t>(interp::slot_int(m) & 0x1F);
    const FarPtr answer(m.ds_segment, dseg::kFolderAnswer);
    if (!pc::dos::current_folder(m.pc, drive, answer).ok())
        interp::raise_error(m, interp::kErrorInvalidDrive);
    std::string text = "\\";
    for (uint16_t i = 0; i < 64 && m.ds[dseg::kFolderAnswer + i]; ++i)
        text.push_back(static_cast<char>(m.ds[dseg::kFolderAnswer + i]));
    data::set_slot_string(m, 0, data::make_temp_string(m, text));
}

// The cluster size is taken modulo 65536 before it multiplies the free
// clusters, as a 16-bit product would hold it.
void op_disk_free(Machine& m) {
    const auto drive = static_cast<uint8_t>(interp::slot_int(m));
    const pc::dos::DiskSpace space = pc::dos::disk_space(m.pc, drive);
    if (space.sectors_per_cluster == 0xFFFF) {
        interp::set_slot_int(m, 0, 0);
        return;
    }
    const uint32_t cluster =
        (uint32_t{space.sectors_per_cluster} * space.bytes_per_sector) & 0xFFFF;
    interp::set_slot_int(m, 0, static_cast<int32_t>(cluster * space.free_clusters));
}

void op_path_buffer(Machine& m) {
    data::string_temp_from_text(m, dseg::kPathBuffer);
}

// ---- search ----

void op_file_exists(Machine& m) {
    const FarPtr name = copy_path(m, data::slot_string(m));
    const auto found = pc::dos::find_first(m.pc, name, 0);
    interp::set_slot_int(m, 0, !found.failed && found.ax == 0 ? -1 : 0);
}

void op_find_first(Machine& m) {
    const auto attributes = static_cast<uint16_t>(interp::pop_int(m));
    const FarPtr name = copy_path(m, data::slot_string(m));
    const auto found = pc::dos::find_first(m.pc, name, attributes);
    interp::set_slot_int(m, 0, status_result(found.failed, found.ax));
}

void op_find_next(Machine& m) {
    const auto found = pc::dos::find_next(m.pc);
    interp::push_int(m, status_result(found.failed, found.ax));
}

void op_set_transfer_area(Machine& m) {
    pc::dos::set_transfer_area(m.pc, FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m))));
    interp::set_slot_int(m, 0, 0);
}

void op_transfer_area(Machine& m) {
    interp::push_far(m, pc::dos::transfer_area(m.pc));
}

// ---- listings ----

constexpr uint16_t kListingPathLength = 200;
constexpr uint16_t kListNames = 0x00;
constexpr uint16_t kListDetailed = pc::kAttrDirectory | pc::kAttrReadOnly;

// Puts the transfer area that was current back however the listing ends.
class TransferAreaKept {
  public:
    explicit TransferAreaKept(Machine& m) : m_(m), kept_(pc::dos::transfer_area(m.pc)) {}
    ~TransferAreaKept() { pc::dos::set_transfer_area(m_.pc, kept_); }
    TransferAreaKept(const TransferAreaKept&) = delete;
    TransferAreaKept& operator=(const TransferAreaKept&) = delete;

  private:
    Machine& m_;
    FarPtr kept_;
};

std::string detailed_line(Machine& m, const uint8_t* entry) {
    std::string name(reinterpret_cast<const char*>(entry + pc::dta::kName));
    name = name.substr(0, 12);
    name.resize(15, ' ');
    const uint32_t size = pc::load32(entry + pc::dta::kSize);
    const uint16_t time = pc::load16(entry + pc::dta::kTime);
    const uint16_t date = pc::load16(entry + pc::dta::kDate);
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = 1980 + (date >> 9);
    char text[64];
    std::snprintf(text, sizeof text, "%7u %02u:%02u:%02u ", size, time >> 11u, (time >> 5) & 0x3Fu,
                  (time & 0x1Fu) * 2);
    char when[16];
    if (data::state(m).date_month_first) {
        std::snprintf(when, sizeof when, "%02u/%02u/%04u", month, day, year);
    } else {
        std::snprintf(when, sizeof when, "%02u.%02u.%04u", day, month, year);
    }
    return name + text + when + "\r\n";
}

template <bool Detailed>
void list_files(Machine& m) {
    const FarPtr path = copy_path(m, data::pop_string(m), dseg::kPathBuffer, kListingPathLength);
    uint8_t* text = m.ds + dseg::kPathBuffer;
    size_t length = 0;
    while (text[length]) ++length;
    if (length == 0 || text[length - 1] == ':' || text[length - 1] == '\\') {
        std::copy_n("*.*", 4, text + length);
    }
    const TransferAreaKept kept(m);
    const FarPtr area(m.ds_segment, dseg::kListingTransferArea);
    pc::dos::set_transfer_area(m.pc, area);
    const uint8_t* entry = m.ds + dseg::kListingTransferArea;
    auto found = pc::dos::find_first(m.pc, path, Detailed ? kListDetailed : kListNames);
    while (!found.failed) {
        if constexpr (Detailed) {
            console::console_output_byte(
                m, entry[pc::dta::kAttribute] & pc::kAttrDirectory ? '*' : ' ');
            console::console_output(m, detailed_line(m, entry));
        } else {
            console::console_output(
                m,
                std::string(reinterpret_cast<const char*>(entry + pc::dta::kName)).substr(0, 12) +
                    "\r\n");
        }
        found = pc::dos::find_next(m.pc);
    }
}

void op_list_files(Machine& m) {
    list_files<false>(m);
}
void op_list_files_detailed(Machine& m) {
    list_files<true>(m);
}

}  // namespace

int32_t file_attributes_result(Machine& m, FarPtr name) {
    const auto attributes = pc::dos::file_attributes(m.pc, copy_path(m, name));
    return attributes.ok() ? attributes.value : status_result(true, attributes.error);
}

int32_t set_file_attributes_result(Machine& m, FarPtr name, uint16_t attributes) {
    const auto status = pc::dos::set_file_attributes(m.pc, copy_path(m, name), attributes);
    return status.ok() ? 0 : status_result(true, status.error);
}

void register_directory_opcodes(Machine& m) {
    m.set_handler<op_change_dir>(Op::change_dir);
    m.set_handler<op_make_dir>(Op::make_dir);
    m.set_handler<op_remove_dir>(Op::remove_dir);
    m.set_handler<op_delete_file>(Op::delete_file);
    m.set_handler<op_rename_file>(Op::rename_file);
    m.set_handler<op_set_drive>(Op::set_drive);
    m.set_handler<op_current_dir>(Op::current_dir);
    m.set_handler<op_disk_free>(Op::disk_free);
    m.set_handler<op_path_buffer>(Op::path_buffer);
    m.set_handler<op_file_exists>(Op::file_exists);
    m.set_handler<op_find_first>(Op::find_first);
    m.set_handler<op_find_next>(Op::find_next);
    m.set_handler<op_set_transfer_area>(Op::set_transfer_area);
    m.set_handler<op_transfer_area>(Op::transfer_area);
    m.set_handler<op_list_files>(Op::list_files);
    m.set_handler<op_list_files_detailed>(Op::list_files_detailed);
}

}  // namespace zin::dos
