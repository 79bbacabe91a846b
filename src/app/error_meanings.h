// What the run-time error numbers mean, for zinrun's own report on standard
// error when a run ends with an error. The run time itself shows numbers
// only ("Error # 005"); this one table is where their meanings are written.
#pragma once

#include <cstdint>
#include <string>

namespace zin::app {

// The meaning of an ErrorCode in a few words; for a DOS error without an
// entry, "DOS error N"; otherwise empty.
std::string error_meaning(int16_t code);

// "PROG.EXE ended with run-time error 5 (a real too large for single
// precision) at module 0, offset 0024h"; the position is left out when
// `module` is negative (the run ended before any module ran).
std::string error_report(const std::string& program, int16_t code, int module, uint16_t offset);

}  // namespace zin::app
