// The decoded forms of calls, value parameters and returns: the call frame,
// the fillers of the local area and the registers of the body written
// directly, the body's first decoded operation kept with the call site, and
// a return that removes the entries without clean-up itself. Anything else
// (an undefined or mismatched definition, a procedure stack without its
// reserve, entries whose removal has work to do, a parameter of another
// type) is left to the threaded handlers from the call's, parameter's or
// return's own instruction, before anything has changed.
#pragma once

#include "engine/decoded_op.h"

namespace zin::engine::calls {

// A call through a definition table. The operation remembers the table,
// the entry and the body it last called and the body's decoded operation;
// `init_call` sets it up for the call instruction's table offset.
void init_call(DecodedOp& d, uint16_t table_offset);
void call_procedure(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
void call_numeric_function(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
void call_string_function(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

// The same calls with the push of their parameter's type code folded in
// front: -1 for a real value, 1 for a reference to a 32-bit variable. When
// the body starts with the value parameter of that type, the call writes
// the parameter's entry itself and goes on after it.
template <int Code>
void call_procedure_with(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
template <int Code>
void call_numeric_function_with(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
template <int Code>
void call_string_function_with(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

// A real value parameter passed as a real value, and a 32-bit value
// parameter passed as a reference to a 32-bit variable: `a` holds the
// local's frame offset.
void real_value_parameter(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
void long_value_parameter(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

// The end of a procedure, a return from it or from a numeric function. The
// operation remembers the operations of the last two callers it went back
// to; `init_return` sets it up.
void init_return(DecodedOp& d);
void return_from_body(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

}  // namespace zin::engine::calls
