// The DOS date and time (INT 21h 2Ah-2Dh) and the machine name (5E00h).
//
// The time of day is the BIOS tick count at 0040:006Ch, which the timer
// interrupt advances 18.2 times a second and wraps at midnight; DOS keeps
// only the date, as a day number it moves on when it finds the BIOS's
// midnight flag. Setting the time writes the tick count, setting the date
// the day number: both belong to this machine, the host's clock is never
// touched.
#include <cstdint>

#include "pc/bios_data_area.h"
#include "pc/dos_kernel.h"
#include "pc/timer.h"

namespace zin::pc {

namespace {

constexpr uint16_t kFirstYear = 1980;
constexpr uint16_t kLastYear = 2099;
// 1 January 1980 was a Tuesday (Sunday is 0).
constexpr int kFirstWeekday = 2;
constexpr uint64_t kTimerHz = Timer::kInputHz;
constexpr uint64_t kClocksPerTick = 65536;
constexpr uint64_t kHundredthsPerDay = 24ull * 60 * 60 * 100;

bool is_leap(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

struct Date {
    unsigned year;
    unsigned month;
    unsigned day;
};

bool valid_date(const Date& d) {
    return d.year >= kFirstYear && d.year <= kLastYear && d.month >= 1 && d.month <= 12 &&
           d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

uint16_t day_number_of(const Date& d) {
    unsigned days = 0;
    for (unsigned y = kFirstYear; y < d.year; ++y) days += is_leap(y) ? 366 : 365;
    for (unsigned mo = 1; mo < d.month; ++mo) days += days_in_month(d.year, mo);
    return static_cast<uint16_t>(days + d.day - 1);
}

Date date_of(uint16_t day_number) {
    Date d{kFirstYear, 1, 1};
    unsigned days = day_number;
    while (days >= (is_leap(d.year) ? 366u : 365u)) days -= is_leap(d.year++) ? 366 : 365;
    while (days >= days_in_month(d.year, d.month)) days -= days_in_month(d.year, d.month++);
    d.day = days + 1;
    return d;
}

}  // namespace

void DosKernel::set_date(uint16_t year, uint8_t month, uint8_t day) {
    const Date d{year, month, day};
    if (valid_date(d)) day_number_ = day_number_of(d);
}

// The BIOS reports a passed midnight once; DOS counts the day then. The
// date rolls over after 31 December 2099 to where DOS starts.
void DosKernel::follow_midnight() {
    BiosDataArea bda(memory_);
    if (!bda.midnight()) return;
    bda.set_midnight(0);
    const Date last{kLastYear, 12, 31};
    day_number_ = day_number_ == day_number_of(last) ? 0 : static_cast<uint16_t>(day_number_ + 1);
}

// 2Ah: CX year, DH month, DL day, AL day of the week.
void DosKernel::get_date(Regs& r) {
    follow_midnight();
    const Date d = date_of(day_number_);
    r.cx = static_cast<uint16_t>(d.year);
    r.set_dh(static_cast<uint8_t>(d.month));
    r.set_dl(static_cast<uint8_t>(d.day));
    r.set_al(static_cast<uint8_t>((day_number_ + kFirstWeekday) % 7));
}

// 2Bh: AL 0 when the date in CX, DH, DL is taken, FFh when it is refused.
void DosKernel::set_date(Regs& r) {
    follow_midnight();
    const Date d{r.cx, r.dh(), r.dl()};
    if (!valid_date(d)) {
        r.set_al(0xFF);
        return;
    }
    day_number_ = day_number_of(d);
    r.set_al(0);
}

// 2Ch: CH hours, CL minutes, DH seconds, DL hundredths. One tick spans
// about five hundredths; the time read is the last hundredth the tick
// covers, so a time that was set (or the start of the day, which the BIOS
// count also rounds down) reads back as it was given.
void DosKernel::get_time(Regs& r) {
    follow_midnight();
    const uint64_t ticks = BiosDataArea(memory_).tick_count();
    constexpr uint64_t kPerTick = kClocksPerTick * 100;
    uint64_t hundredths = ((ticks + 1) * kPerTick + kTimerHz - 1) / kTimerHz - 1;
    if (hundredths >= kHundredthsPerDay) hundredths = kHundredthsPerDay - 1;
    r.set_ch(static_cast<uint8_t>(hundredths / 360000));
    r.set_cl(static_cast<uint8_t>(hundredths / 6000 % 60));
    r.set_dh(static_cast<uint8_t>(hundredths / 100 % 60));
    r.set_dl(static_cast<uint8_t>(hundredths % 100));
}

// 2Dh: AL 0 when the time in CH, CL, DH, DL is taken, FFh when refused.
// The tick count is the one whose span holds the time.
void DosKernel::set_time(Regs& r) {
    if (r.ch() > 23 || r.cl() > 59 || r.dh() > 59 || r.dl() > 99) {
        r.set_al(0xFF);
        return;
    }
    follow_midnight();
    const uint64_t hundredths =
        ((uint64_t{r.ch()} * 60 + r.cl()) * 60 + r.dh()) * 100 + uint64_t{r.dl()};
    uint64_t ticks = hundredths * kTimerHz / (kClocksPerTick * 100);
    if (ticks >= Timer::kTicksPerDay) ticks = Timer::kTicksPerDay - 1;
    BiosDataArea(memory_).set_tick_count(static_cast<uint32_t>(ticks));
    r.set_al(0);
}

void DosKernel::network(Regs& r) {
    if (r.al() == 0x00) {
        get_machine_name(r);
        return;
    }
    unknown_function(r);
}

// 5E00h: the 15-character name, padded with blanks and zero-terminated, at
// DS:DX; CH 0 when no name is set (CL would be its NetBIOS number).
void DosKernel::get_machine_name(Regs& r) {
    constexpr size_t kNameLength = 15;
    const FarPtr to(r.ds, r.dx);
    for (size_t i = 0; i < kNameLength; ++i) {
        const char c = i < machine_name_.size() ? machine_name_[i] : ' ';
        memory_.write8(to + static_cast<uint16_t>(i), static_cast<uint8_t>(c));
    }
    memory_.write8(to + static_cast<uint16_t>(kNameLength), 0);
    r.set_ch(machine_name_.empty() ? 0 : 1);
    r.set_cl(machine_name_.empty() ? 0 : 1);
    r.succeed();
}

}  // namespace zin::pc
