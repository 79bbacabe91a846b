/*
 * Puts a run-time error number into words and builds the sentence that reports how a program
 * ended. error_report does the whole message and asks error_meaning for the explanation, which
 * comes from a constant table or, for a negative code not listed there, from the DOS number
 * itself. An empty explanation is a normal result and is simply left out of the report. Nothing is
 * printed here and no state is kept between calls.
 */
#include "app/error_meanings.h"

#include <cstdio>
#include <string_view>

namespace zin::app {

namespace {

// One table row. The text is a view of a string literal, which lives as long as the program, so
// rows own nothing.
struct Meaning {
    // The sign is part of the key: 8 is an array error, while -8 is DOS error 8, out of memory.
    int16_t code;
    std::string_view text;
};

// Positive numbers are the run time's own errors, negative ones DOS error
// codes negated (and -128, the stop at the break question).
constexpr Meaning kMeanings[] = {
    {1, "integer division by zero"},
    {2, "a real too large for an integer result, or a negative base with a fractional exponent"},
    {3, "an argument outside the function's domain"},
    {5, "a real too large for single precision"},
    {7, "array already dimensioned"},
    {8, "an array without exactly one dimension, or stored in chunks"},
    {9, "index out of range"},
    {10, "invalid dimension size or bound"},
    {13, "string too long"},
    {14, "evaluation stack full or no temporary string left"},
    {15, "no expanded memory pages left"},
    {17, "expanded memory directory page not mapped"},
    {18, "expanded memory array not dimensioned"},
    {19, "the expanded memory manager refused"},
    {20, "an array with fewer elements than needed"},
    {21, "channel number 100 or more"},
    {22, "channel already open"},
    {23, "unknown open mode"},
    {24, "channel not open"},
    {25, "record stack empty"},
    {26, "record of another type on the record stack"},
    {27, "memory block too long to push"},
    {28, "memory block longer than the record"},
    {29, "more than 1024 points"},
    {30, "addresses in different segments, or a boolean array where numbers are needed"},
    {31, "record type already defined"},
    {32, "record type not defined"},
    {33, "records of different sizes"},
    {34, "record field already defined"},
    {35, "an array that is not one-dimensional in one block"},
    {36, "file error"},
    {37, "hand-over file error"},
    {38, "no record with that name"},
    {39, "memory block of length 0"},
    {40, "undefined procedure"},
    {41, "parameter of the wrong type"},
    {42, "call signature larger than the definition's"},
    {43, "call signature smaller than the definition's"},
    {44, "an array of the wrong shape"},
    {45, "range check failed"},
    {46, "out of inline data"},
    {47, "not a number"},
    {48, "window number out of range"},
    {50, "not the current window"},
    {52, "matrix shapes do not fit"},
    {53, "matrix sizes do not fit"},
    {56, "allowed only outside procedures, functions and counted loops"},
    {57, "printer error"},
    {58, "serial port time-out"},
    {59, "invalid drive"},
    {61, "screen mode not available"},
    {62, "read past the end of the file"},
    {76, "singular matrix"},
    {77, "string array with more than one dimension"},
    {79, "label opcode not allowed"},
    {88, "memory save or load failed"},
    {89, "jump to a label in another module"},
    {90, "random-access record or field error"},
    {99, "procedure stack full"},
    {123, "undefined function"},
    {124, "end of a function without a return"},
    {125, "arithmetic fault (overflow, division by zero or invalid operation)"},
    {126, "the program to chain to cannot be run"},
    {-2, "file not found"},
    {-3, "path not found"},
    {-4, "too many open files"},
    {-5, "access denied"},
    {-6, "invalid handle"},
    {-8, "out of memory"},
    {-12, "invalid open mode"},
    {-15, "invalid drive"},
    {-16, "the current directory cannot be removed"},
    {-17, "not the same drive"},
    {-18, "no more files"},
    {-80, "file exists"},
    {-97, "sharing buffer exceeded"},
    {-98, "lock violation"},
    {-99, "file sharing not installed"},
    {-128, "stopped at the break question"},
};

}  // namespace

// Searches the table from the top and returns the first match, so a code entered twice would show
// only its upper row. The order of the rows has no other effect.
std::string error_meaning(int16_t code) {
    for (const Meaning& m : kMeanings)
        if (m.code == code) return std::string(m.text);
    // A DOS code without a row still gets a text: -33 becomes "DOS error 33". The negation is done
    // in int, so even the lowest 16-bit value does not overflow.
    if (code < 0) return "DOS error " + std::to_string(-code);
    // Zero and positive codes without a row, such as 4, give an empty string, which error_report
    // tests for.
    return {};
}

// For "P.EXE", code 9, module 2 and offset 0x1A4 the result is "P.EXE ended with run-time error 9
// (index out of range) at module 2, offset 01A4h".
std::string error_report(const std::string& program, int16_t code, int module, uint16_t offset) {
    std::string text = program + " ended with run-time error " + std::to_string(code);
    if (const std::string meaning = error_meaning(code); !meaning.empty())
        text += " (" + meaning + ")";
    // A negative module means that no position is known, and the offset is then ignored; module 0
    // is a real one and is printed.
    if (module >= 0) {
        // The longest text has 35 characters, with a ten-digit module and four hex digits, so it
        // fits with its closing null.
        char position[48];
        std::snprintf(position, sizeof position, " at module %d, offset %04Xh", module, offset);
        text += position;
    }
    // There is no line end in the text; whoever prints it has to add one.
    return text;
}

}  // namespace zin::app
