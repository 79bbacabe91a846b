#!/usr/bin/env bash
# Each library of src/ compiles against a view of the folders it may use.
# An include against the direction of the layers must not compile, and the
# headers a layer may use must. Usage: check_layers.sh COMPILER VIEWS_DIR
set -uo pipefail
compiler=$1
views=$2

# library  header  expected (ok or refused)
cases=(
  "zinpc       interp/core/machine.h      refused"
  "zinpc       pc/memory.h                ok"
  "zincore     data/state.h               refused"
  "zincore     loader/layout.h            refused"
  "zincore     interp/events.h            refused"
  "zincore     pc/virtual_pc.h            ok"
  "zinloader   interp/procedure_stack.h   refused"
  "zinloader   interp/core/dispatch.h     ok"
  "zinmath     data/string_heap.h         refused"
  "zinmath     interp/numeric.h           refused"
  "zinmath     interp/core/machine.h      ok"
  "zindata     console/text_output.h      refused"
  "zindata     interp/events.h            refused"
  "zindata     math/fpu.h                 ok"
  "zinmath     math/matrix/matrix.h       refused"
  "zindata     math/matrix/matrix.h       refused"
  "zincore     interp/subsystem.h         refused"
  "zinmatrix   console/text_output.h      refused"
  "zinmatrix   interp/events.h            refused"
  "zinmatrix   data/arrays.h              ok"
  "zininterp   console/state.h            refused"
  "zininterp   dialogs/alert.h            refused"
  "zininterp   data/string_heap.h         ok"
  "zinconsole  dialogs/alert.h            refused"
  "zinconsole  data/string_heap.h         ok"
  "zindevices  console/keyboard_input.h   refused"
  "zindos      dialogs/alert.h            refused"
  "zindos      console/text_output.h      ok"
  "zindos      console/state.h            ok"
  "zindos      data/string_heap.h         ok"
  "zindialogs  runtime/subsystems.h       refused"
  "zindialogs  console/screen_ops.h       ok"
  "zindialogs  graphics/drawing.h         ok"
  "zindialogs  dos/channels.h             refused"
  "zingraphics dialogs/alert.h            refused"
  "zingraphics dos/channels.h             refused"
  "zingraphics console/state.h            ok"
  "zingraphics dialogs/windows/state.h    refused"
  "zindialogs  dialogs/windows/state.h    refused"
  "zinwindows  graphics/state.h           ok"
  "zinwindows  dialogs/dialog_screen.h    ok"
  "zinwindows  dos/channels.h             refused"
  "zinconsole  graphics/state.h           refused"
  "zinems      dialogs/alert.h            refused"
  "zinems      dos/channels.h             refused"
  "zinems      graphics/bit_blocks.h      ok"
  "zinems      data/arrays.h              ok"
  "zinengine   console/state.h            refused"
  "zinengine   interp/procedure_stack.h   ok"
  "zininterp   engine/state.h             refused"
  "zingraphics ems/state.h                refused"
  "zinhost     interp/core/machine.h      refused"
  "zinhost     pc/virtual_pc.h            ok"
  "zintools    data/string_heap.h         refused"
  "zintools    loader/image.h             ok"
)

failures=0
for row in "${cases[@]}"; do
  read -r library header expected <<<"$row"
  if [ ! -d "$views/$library" ]; then
    echo "FAIL: no include view for $library in $views"
    failures=$((failures + 1))
    continue
  fi
  # Refused means the header is not there for this layer, not that it
  # fails to compile for some other reason.
  if errors=$(printf '#include "%s"\n' "$header" |
      "$compiler" -std=c++20 -fsyntax-only -I"$views/$library" -x c++ - 2>&1); then
    got=ok
  elif grep -q "$header: No such file or directory" <<<"$errors"; then
    got=refused
  else
    got="an error: $errors"
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $library including $header: expected $expected, got $got"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "all ${#cases[@]} include checks hold"
exit $((failures > 0))
