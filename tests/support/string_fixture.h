// A HandlerTest machine with a string variable area of 64 variables, cleared
// as a program run clears it, and helpers to set and read the variables.
#pragma once

#include <string>

#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "support/handler_fixture.h"

namespace zin::testing {

class StringVariablesTest : public HandlerTest {
  protected:
    static constexpr int kVariables = 64;

    StringVariablesTest() {
        loader::set_area_size(m, 5, kVariables);
        loader::resize_far_areas(m);
        interp::clear_program_data(m);
    }

    pc::FarPtr var(int i) { return data::string_variable(m, static_cast<uint16_t>(4 * i)); }
    // Gives variable i the text through a temporary and string_assign.
    void set(int i, const std::string& text) {
        data::push_temp_string(m, text);
        data::string_assign(m, var(i));
    }
    std::string get(int i) { return data::string_copy(m, var(i)); }
};

}  // namespace zin::testing
