#include "dos/date_time.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "data/state.h"
#include "data/string_heap.h"
#include "dos/system_layout.h"
#include "pc/dos_calls.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;

// A number field that does not start with a digit.
constexpr uint8_t kNoNumber = 255;

// Reads the texts the setters take: numbers of one or two digits between
// separators that may be left out.
class FieldReader {
  public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    uint8_t number() {
        if (!digit_at(pos_)) return kNoNumber;
        int value = text_[pos_++] - '0';
        if (digit_at(pos_)) value = value * 10 + (text_[pos_++] - '0');
        return static_cast<uint8_t>(value);
    }
    bool next_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    void skip(char c) {
        if (next_is(c)) ++pos_;
    }
    void skip_either(char a, char b) {
        if (next_is(a) || next_is(b)) ++pos_;
    }
    size_t remaining() const { return text_.size() - pos_; }

  private:
    bool digit_at(size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }

    std::string_view text_;
    size_t pos_ = 0;
};

std::string pop_text(Machine& m) {
    const pc::FarPtr descriptor = data::pop_string(m);
    std::string text = data::string_copy(m, descriptor);
    data::string_release_temp(m, descriptor);
    return text;
}

void push_buffer_text(Machine& m, const char* text) {
    const pc::FarPtr buffer(m.ds_segment, dseg::kDateTimeText);
    for (uint16_t i = 0; i < dseg::kDateTimeTextSize; ++i) {
        m.mem.write8(buffer + i, static_cast<uint8_t>(text[i]));
        if (!text[i]) break;
    }
    data::string_temp_from_text(m, dseg::kDateTimeText);
}

// dd.mm.yyyy, or mm/dd/yyyy when the program asked for the month first.
void op_date_string(Machine& m) {
    const pc::dos::DosDate date = pc::dos::get_date(m.pc);
    char text[dseg::kDateTimeTextSize + 8];
    if (data::state(m).date_month_first)
        std::snprintf(text, sizeof text, "%02u/%02u/%04u", date.month, date.day, date.year);
    else
        std::snprintf(text, sizeof text, "%02u.%02u.%04u", date.day, date.month, date.year);
    push_buffer_text(m, text);
}

void op_time_string(Machine& m) {
    const pc::dos::DosTime time = pc::dos::get_time(m.pc);
    char text[dseg::kDateTimeTextSize + 8];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time.hours, time.minutes, time.seconds);
    push_buffer_text(m, text);
}

// A slash after the first number means month/day/year, anything else
// day.month.year. The year is two digits for 1980-2079, or four.
void op_set_date(Machine& m) {
    const std::string source = pop_text(m);
    FieldReader text(source);
    const uint8_t first = text.number();
    const bool month_first = text.next_is('/');
    text.skip_either('/', '.');
    const uint8_t second = text.number();
    text.skip_either('/', '.');
    const uint8_t century_or_year = text.number();
    unsigned year;
    if (text.remaining() == 2)
        year = century_or_year * 100u + text.number();
    else
        year = century_or_year < 80 ? 2000u + century_or_year : 1900u + century_or_year;
    pc::dos::DosDate date;
    date.year = static_cast<uint16_t>(year);
    date.month = month_first ? first : second;
    date.day = month_first ? second : first;
    // DOS keeps the old date when it refuses the new one; nothing is reported.
    static_cast<void>(pc::dos::set_date(m.pc, date));
}

// hh[:]mm[:][ss][,][hh]: seconds and hundredths are 0 when the text ends
// before them.
void op_set_time(Machine& m) {
    const std::string source = pop_text(m);
    FieldReader text(source);
    pc::dos::DosTime time;
    time.hours = text.number();
    text.skip(':');
    time.minutes = text.number();
    text.skip(':');
    if (text.remaining() > 0) time.seconds = text.number();
    text.skip(',');
    if (text.remaining() > 0) time.hundredths = text.number();
    static_cast<void>(pc::dos::set_time(m.pc, time));
}

}  // namespace

void register_date_time_opcodes(Machine& m) {
    m.set_handler<op_date_string>(Op::date_string);
    m.set_handler<op_time_string>(Op::time_string);
    m.set_handler<op_set_date>(Op::set_date);
    m.set_handler<op_set_time>(Op::set_time);
}

}  // namespace zin::dos
