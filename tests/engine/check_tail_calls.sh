#!/usr/bin/env bash
# The decoded engine's handlers hand over to the next operation by a tail
# call, which the optimiser turns into a jump; a handler where it cannot (a
# local whose address escapes, a call left after the hand-over) calls the
# next one instead, and a long run then overflows the host's stack.
#
# In the disassembly of the engine's library, a function with the handler
# signature must contain no call of another handler, direct or indirect:
# no direct call of a function with that signature, and no indirect call
# except the one through which run_generic and the statement marker's
# prefix run a threaded handler. Memory reads that may reach a device
# window are out of line, so that no other indirect call remains.
#
# Usage: check_tail_calls.sh LIBRARY BUILD_TYPE SANITIZE. Only optimised
# builds without sanitizers make the tail calls; others skip (77).
set -uo pipefail
library=$1
build_type=$2
sanitize=$3

case "$build_type" in
  RelWithDebInfo|Release) ;;
  *) echo "skipped: $build_type build"; exit 77 ;;
esac
if [[ "$sanitize" =~ ^(ON|on|1|TRUE|true|YES|yes)$ ]]; then
  echo "skipped: sanitizer build"
  exit 77
fi

signature='(zin::interp::Machine&, zin::engine::DecodedOp const*, unsigned char*, unsigned int)'
# With -r each call of a symbol in another section is followed by its
# relocation, which names the callee.
objdump -dr --no-show-raw-insn -C "$library" | awk -v sig="$signature" '
  function finish() {
    if (name == "" || !handler) return
    allowed = (name ~ /zin::engine::run_generic\(/ || name ~ /statement_checking_then</) ? 1 : 0
    if (indirect > allowed) { print "indirect call in " name; bad++ }
    if (direct > 0) { print "handler called by " name; bad++ }
    checked++
  }
  function callee(target) {
    if (index(target, sig) > 0) direct++
  }
  /^[0-9a-f]+ <.*>:$/ {
    finish()
    name = substr($0, index($0, "<") + 1)
    name = substr(name, 1, length(name) - 2)
    handler = index(name, sig) > 0
    indirect = 0
    direct = 0
    pending = ""
    next
  }
  !handler { next }
  /R_X86_64_(PLT32|PC32)/ {
    if (pending != "") callee($0)
    pending = ""
    next
  }
  {
    # A call within the section names its callee; one without its
    # relocation yet shows the caller itself.
    if (pending != "" && index(pending, "+0x") == 0) callee(pending)
    pending = ""
  }
  /\tcall +\*/ { indirect++; next }
  /\tcall +[0-9a-f]+ </ { pending = substr($0, index($0, "<")) }
  END {
    finish()
    if (checked == 0) { print "no decoded handlers found"; exit 1 }
    printf "%d decoded handlers checked, %d without their tail call\n", checked, bad
    exit bad > 0
  }'
