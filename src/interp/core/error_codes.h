// The run-time error numbers: every number a handler raises by name, one
// name each. Positive numbers are the run time's own errors; negative
// numbers are DOS error codes negated. Numbers that a program raises itself
// (the raise-error opcodes) or that DOS returns need no name here.
#pragma once

#include <cstdint>

namespace zin::interp {

// A run-time error number: a signed byte widened to 16 bits.
using ErrorCode = int16_t;

inline constexpr ErrorCode kErrorDivisionByZero = 1;
// A real too large for an integer or a single-precision result.
inline constexpr ErrorCode kErrorOutOfRange = 2;
// An argument outside the domain of a math function.
inline constexpr ErrorCode kErrorArgument = 3;
inline constexpr ErrorCode kErrorSingleRange = 5;
inline constexpr ErrorCode kErrorDimensioned = 7;
inline constexpr ErrorCode kErrorNotOneDimension = 8;
inline constexpr ErrorCode kErrorIndexRange = 9;
inline constexpr ErrorCode kErrorBadDimension = 10;
inline constexpr ErrorCode kErrorStringTooLong = 13;
// The evaluation stack or the temporary descriptors are exhausted; raising
// it releases every temporary string.
inline constexpr ErrorCode kErrorNoTemporary = 14;
// An array or table argument smaller than the operation needs.
inline constexpr ErrorCode kErrorArrayTooSmall = 20;
inline constexpr ErrorCode kErrorChannelNumber = 21;
inline constexpr ErrorCode kErrorChannelNotOpen = 24;
// A 16-byte exchange between addresses in different segments.
inline constexpr ErrorCode kErrorDifferentSegments = 30;
inline constexpr ErrorCode kErrorTypeDefined = 31;
inline constexpr ErrorCode kErrorTypeEmpty = 32;
inline constexpr ErrorCode kErrorRecordMismatch = 33;
inline constexpr ErrorCode kErrorFieldDefined = 34;
inline constexpr ErrorCode kErrorNotVector = 35;
inline constexpr ErrorCode kErrorUndefinedProcedure = 40;
inline constexpr ErrorCode kErrorParameterType = 41;
inline constexpr ErrorCode kErrorDefinitionSmaller = 42;
inline constexpr ErrorCode kErrorDefinitionLarger = 43;
inline constexpr ErrorCode kErrorSortOperand = 44;
inline constexpr ErrorCode kErrorRangeCheck = 45;
inline constexpr ErrorCode kErrorOutOfData = 46;
inline constexpr ErrorCode kErrorNotANumber = 47;
// Allowed only at the main level, outside every procedure and function.
inline constexpr ErrorCode kErrorOnlyAtMainLevel = 56;
inline constexpr ErrorCode kErrorPrinter = 57;
inline constexpr ErrorCode kErrorSerialTimeOut = 58;
inline constexpr ErrorCode kErrorLabelOpcode = 79;
inline constexpr ErrorCode kErrorLabelInOtherModule = 89;
inline constexpr ErrorCode kErrorProcedureStackFull = 99;
inline constexpr ErrorCode kErrorUndefinedFunction = 123;
inline constexpr ErrorCode kErrorNoReturn = 124;
// Every coprocessor fault and the processor's division fault.
inline constexpr ErrorCode kErrorArithmeticFault = 125;
// DOS error 8 negated: a memory request refused.
inline constexpr ErrorCode kErrorOutOfMemory = -8;
// The program was stopped at the break question.
inline constexpr ErrorCode kErrorStopped = -128;

}  // namespace zin::interp
