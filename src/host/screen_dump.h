// The text screen as text, for --dump-screen: every row of the current text
// mode (the page the BIOS shows), trailing blanks removed, code page 437 as
// UTF-8, each row ended by "\n". A graphics mode has no text rows.
#pragma once

#include <string>

#include "pc/virtual_pc.h"

namespace zin::host {

std::string text_screen_dump(pc::VirtualPc& pc);

}  // namespace zin::host
