// What a dialog saves of the console and puts back: the window with its
// cursor, attribute and flags, the output channel and its column, and in
// text modes the text screen in the run time's screen save buffer.
#pragma once

#include <cstdint>

#include "console/state.h"

namespace zin::dialogs {

struct SavedConsole {
    console::TextWindow window;
    int16_t output_channel;
    int16_t channel_index;
    uint8_t output_column;
    bool echo_muted;
    uint32_t screen_bytes;
};

// The 8000-byte buffer obtained at the first dialog; error -8 without it.
pc::FarPtr screen_save_buffer(interp::Machine& m);

SavedConsole save_text_screen(interp::Machine& m);
void restore_text_screen(interp::Machine& m, const SavedConsole& saved);

}  // namespace zin::dialogs
