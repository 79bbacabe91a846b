#!/usr/bin/env bash
# Runs one benchmark program at its tiny size (bench/sizes) through zinrun
# and checks that it prints the checksum that bench/sizes gives for it: the
# CI check that every benchmark still runs. Times are not looked at.
#
# usage: check_program.sh BUILD_DIR BENCHMARK OUT_DIR
#
# A failing check keeps OUT_DIR (the image, size.inc and the outputs).
set -u

if [[ $# -ne 3 ]]; then
    echo "usage: check_program.sh BUILD_DIR BENCHMARK OUT_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
name=$2
out=$3
bench=$(cd "$(dirname "$0")" && pwd)

line=$(grep -E "^$name[[:space:]]" "$bench/sizes") || {
    echo "FAIL: no line for $name in $bench/sizes"
    exit 1
}
read -r _ _ _ tiny expected <<<"$line"

rm -rf "$out"
mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)
IFS=, read -r -a params <<<"$tiny"
for p in "${params[@]}"; do
    echo ".equ ${p%%=*}, ${p#*=}" >>"$out/size.inc"
done

fail() {
    echo "FAIL: bench/programs/$name.zasm at the tiny size ($tiny): $1"
    echo "(output kept in $out)"
    exit 1
}

"$build/zinasm" -I "$out" -o "$out/PROG.EXE" "$bench/programs/$name.zasm" 2>"$out/zinasm.err" ||
    fail "zinasm: $(head -3 "$out/zinasm.err")"
(cd "$out" && timeout "${ZIN_CASE_TIMEOUT:-60}" "$build/zinrun" --display=none --clock=virtual \
    PROG.EXE </dev/null >stdout.txt 2>stderr.txt)
status=$?
[[ $status -eq 0 ]] || fail "exit status $status; $(head -c 300 "$out/stdout.txt" "$out/stderr.txt")"
[[ -s $out/stderr.txt ]] && fail "standard error: $(head -c 300 "$out/stderr.txt")"
actual=$(tr -d '\r' <"$out/stdout.txt")
[[ $actual == "$expected" ]] || fail "printed '$(head -c 300 <<<"$actual")', expected '$expected'"
rm -rf "$out"
exit 0
