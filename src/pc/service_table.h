// The functions of a native service, one small function per function
// number. A service looks up AH (or, for the sub-functions of one function,
// AL) and calls the entry; a number without an entry gets the service's
// answer for unknown functions, which may be to do nothing.
//
// Tables are static members of the device they serve, defined in its source
// as a list of {number, &Device::function} rows:
//   const ServiceTable<Keyboard> Keyboard::kFunctions = {{
//       {0x00, &Keyboard::wait_for_key},
//       ...
//   }};
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "pc/regs.h"

namespace zin::pc {

template <typename Device>
class ServiceTable {
  public:
    using Function = void (Device::*)(Regs&);
    struct Row {
        uint8_t number;
        Function function;
    };

    // `unknown` answers the numbers without a row; null: nothing happens.
    constexpr ServiceTable(std::initializer_list<Row> rows, Function unknown = nullptr) {
        functions_.fill(unknown);
        for (const Row& row : rows) functions_[row.number] = row.function;
    }

    void call(Device& device, uint8_t number, Regs& r) const {
        if (const Function function = functions_[number]) (device.*function)(r);
    }

  private:
    std::array<Function, 256> functions_{};
};

}  // namespace zin::pc
