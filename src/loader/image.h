// Loading the program image: the area sizes, the modules into their own DOS
// blocks, the far variable areas, linking, and the run.
#pragma once

#include <cstdint>
#include <span>

#include "interp/core/machine.h"
#include "loader/state.h"

namespace zin::loader {

// Reads the image from the file whose path is in the message buffer. On
// success it runs the program and ends the process (throws ProcessExit);
// it returns only when the file cannot be opened or carries no magic words,
// with loader::state(m).no_program set.
void load_program_image(interp::Machine& m);

// The reading part of load_program_image: the label record, the area sizes,
// the far areas and the modules, without linking or running, from the file
// named by the zero-terminated path at `path` (by default the message
// buffer). False, with loader::state(m).no_program set, when there is no
// program to run; nothing has changed then.
bool read_program_image(interp::Machine& m);
bool read_program_image(interp::Machine& m, pc::FarPtr path);

// Whether the file named at `path` opens and carries the magic words.
bool holds_program_image(interp::Machine& m, pc::FarPtr path);
// Whether the first bytes of a file carry them.
bool has_program_image_magic(std::span<const uint8_t> header);

// Chaining: hands the process to the compiled program in the file named at
// `path`. When the file holds one, the current run is left, every file
// channel closed, the program released and the new one loaded, linked and
// run in its place; the process ends when that program ends. Returns only
// when the file cannot be opened or carries no magic words, with nothing
// changed.
void chain_program(interp::Machine& m, pc::FarPtr path);

// Leaves the current run and runs the loaded program again from the start:
// its modules as the image held them, linked anew, its data cleared. When
// that run ends, error 126 returns through the error recovery point.
[[noreturn]] void restart_program(interp::Machine& m);

// Frees every module and far area of a previous load.
void release_program(interp::Machine& m);

// Brings every far area to the count in the AreaSizeTable; every non-empty
// area moves to a fresh block.
void resize_far_areas(interp::Machine& m);

// Structure and threading passes over every module.
void link_program(interp::Machine& m);

// link_program, clear_program_data, the run from offset 0 of module 0, and
// closing all file channels when the program ends.
void run_program(interp::Machine& m);

// Accessors of the loader's tables in the data segment.
uint16_t module_count(const interp::Machine& m);
uint16_t module_segment(const interp::Machine& m, int index);
uint16_t area_size(const interp::Machine& m, int area);
void set_area_size(interp::Machine& m, int area, uint16_t count);
pc::FarPtr far_area(const interp::Machine& m, int area);

}  // namespace zin::loader
