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
// The same number answers a selector outside a multi-function opcode's table.
inline constexpr ErrorCode kErrorBadSelector = kErrorDivisionByZero;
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
// The record store: no expanded-memory page can be allocated any more.
inline constexpr ErrorCode kErrorNoExpandedPages = 15;
// The directory page of a store taken over cannot be mapped.
inline constexpr ErrorCode kErrorTakeOverMapping = 17;
inline constexpr ErrorCode kErrorArrayNotDimensioned = 18;
// The expanded-memory manager refuses a mapping or a query.
inline constexpr ErrorCode kErrorExpandedMemory = 19;
// An array or table argument smaller than the operation needs.
inline constexpr ErrorCode kErrorArrayTooSmall = 20;
inline constexpr ErrorCode kErrorChannelNumber = 21;
inline constexpr ErrorCode kErrorChannelOpen = 22;
inline constexpr ErrorCode kErrorOpenMode = 23;
inline constexpr ErrorCode kErrorChannelNotOpen = 24;
// Pop, pick or find on an empty record store, or a position with no record.
inline constexpr ErrorCode kErrorStoreEmpty = 25;
inline constexpr ErrorCode kErrorRecordType = 26;
inline constexpr ErrorCode kErrorBlockTooLong = 27;
// A memory block to be popped is longer than the record.
inline constexpr ErrorCode kErrorBlockLongerThanRecord = 28;
// More than 1024 polygon edges in one fill, or too many points for the
// polygon opcodes.
inline constexpr ErrorCode kErrorTooManyEdges = 29;
// A 16-byte exchange between addresses in different segments.
inline constexpr ErrorCode kErrorDifferentSegments = 30;
// The same number answers a boolean array given as polygon coordinates.
inline constexpr ErrorCode kErrorBooleanCoordinates = kErrorDifferentSegments;
inline constexpr ErrorCode kErrorTypeDefined = 31;
inline constexpr ErrorCode kErrorTypeEmpty = 32;
inline constexpr ErrorCode kErrorRecordMismatch = 33;
inline constexpr ErrorCode kErrorFieldDefined = 34;
inline constexpr ErrorCode kErrorNotVector = 35;
// A record file or the index file of file mode fails.
inline constexpr ErrorCode kErrorRecordFile = 36;
inline constexpr ErrorCode kErrorHandOverFile = 37;
inline constexpr ErrorCode kErrorNoSuchName = 38;
inline constexpr ErrorCode kErrorEmptyBlock = 39;
inline constexpr ErrorCode kErrorUndefinedProcedure = 40;
inline constexpr ErrorCode kErrorParameterType = 41;
inline constexpr ErrorCode kErrorDefinitionSmaller = 42;
inline constexpr ErrorCode kErrorDefinitionLarger = 43;
// An array operand of the wrong shape: not one-dimensional for a sort, not
// a vector or matrix in one block for a matrix operation.
inline constexpr ErrorCode kErrorArrayShape = 44;
inline constexpr ErrorCode kErrorRangeCheck = 45;
inline constexpr ErrorCode kErrorOutOfData = 46;
inline constexpr ErrorCode kErrorNotANumber = 47;
// A graphics window number outside the range an operation allows.
inline constexpr ErrorCode kErrorWindowNumber = 48;
// Moving or resizing a window that is not the current one.
inline constexpr ErrorCode kErrorWindowNotCurrent = 50;
// Matrix operands whose sizes or dimension counts do not fit together.
inline constexpr ErrorCode kErrorMatrixShape = 52;
inline constexpr ErrorCode kErrorMatrixSizes = 53;
// Allowed only at the main level, outside every procedure and function.
inline constexpr ErrorCode kErrorOnlyAtMainLevel = 56;
inline constexpr ErrorCode kErrorPrinter = 57;
inline constexpr ErrorCode kErrorSerialTimeOut = 58;
// The current directory asked for a drive that does not exist.
inline constexpr ErrorCode kErrorInvalidDrive = 59;
// The BIOS refused a screen mode above 7.
inline constexpr ErrorCode kErrorScreenMode = 61;
// Reading past the end of a file.
inline constexpr ErrorCode kErrorEndOfFile = 62;
// A matrix to invert has no pivot left: it is singular.
inline constexpr ErrorCode kErrorSingularMatrix = 76;
// A string array of more than one dimension where lines are read or written.
inline constexpr ErrorCode kErrorLinesArray = 77;
inline constexpr ErrorCode kErrorLabelOpcode = 79;
// Saving or loading a memory block failed.
inline constexpr ErrorCode kErrorMemoryFile = 88;
inline constexpr ErrorCode kErrorLabelInOtherModule = 89;
// A random-access record or field: no slot, not a random channel, a field
// that does not fit or changed length, a failed record transfer.
inline constexpr ErrorCode kErrorRecordField = 90;
inline constexpr ErrorCode kErrorProcedureStackFull = 99;
inline constexpr ErrorCode kErrorUndefinedFunction = 123;
inline constexpr ErrorCode kErrorNoReturn = 124;
// Every coprocessor fault and the processor's division fault.
inline constexpr ErrorCode kErrorArithmeticFault = 125;
// Chaining to a file that is no compiled program; the end of a restarted
// run.
inline constexpr ErrorCode kErrorNoProgram = 126;
// DOS error 8 negated: a memory request refused.
inline constexpr ErrorCode kErrorOutOfMemory = -8;
// An extended open mode that is invalid or that no attempt could open.
inline constexpr ErrorCode kErrorExtendedOpen = -12;
// Region locks: the sharing buffer is full, a lock violation, no file sharing.
inline constexpr ErrorCode kErrorSharingBuffer = -97;
inline constexpr ErrorCode kErrorLockViolation = -98;
inline constexpr ErrorCode kErrorNoSharing = -99;
// The program was stopped at the break question.
inline constexpr ErrorCode kErrorStopped = -128;

}  // namespace zin::interp
