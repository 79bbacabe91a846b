#!/usr/bin/env bash
# Runs one end-to-end case: assembles CASE.zasm with zinasm, runs it through
# zinrun --display=none --clock=virtual, compares standard output, standard
# error and the exit status with the expectations written in the case, and
# checks that zindis lists the image as source that assembles back to the
# same file. The syntax of the expectations: README.md beside this script.
#
# usage: run_case.sh BUILD_DIR CASE.zasm OUT_DIR
#
# A failing case keeps everything in OUT_DIR and prints what differs; a
# passing case removes OUT_DIR.
set -u

if [[ $# -ne 3 ]]; then
    echo "usage: run_case.sh BUILD_DIR CASE.zasm OUT_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
case_file=$2
out=$3
case_dir=$(cd "$(dirname "$case_file")" && pwd) || exit 2
case_name=$(basename "$case_file" .zasm)
case_file=$case_dir/$case_name.zasm
timeout_s=${ZIN_CASE_TIMEOUT:-60}

rm -rf "$out"
mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)

failures=()
fail() { failures+=("$1"); }

finish() {
    if [[ ${#failures[@]} -eq 0 ]]; then
        rm -rf "$out"
        exit 0
    fi
    echo "FAIL: $case_file"
    local f
    for f in "${failures[@]}"; do printf '%s\n' "$f"; done
    echo "(output kept in $out)"
    exit 1
}

# ---- expectations from the case source ----
expect_lines=()
have_expect=0
expect_exit=0
expect_stderr=()
expect_asm_error=()
expect_files=()
expect_pngs=()
expect_clean=0
zinrun_options=()
program_args=()
extra_programs=()
while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    case $line in
        *"; expect: "*) expect_lines+=("${line#*; expect: }"); have_expect=1 ;;
        *"; expect:") expect_lines+=(""); have_expect=1 ;;
        *"; expect-exit: "*) expect_exit=${line#*; expect-exit: } ;;
        *"; expect-stderr: "*) expect_stderr+=("${line#*; expect-stderr: }") ;;
        *"; expect-asm-error: "*) expect_asm_error+=("${line#*; expect-asm-error: }") ;;
        *"; expect-file: "*) expect_files+=("${line#*; expect-file: }") ;;
        *"; expect-png: "*) expect_pngs+=("${line#*; expect-png: }") ;;
        *"; expect-no-files-left"*) expect_clean=1 ;;
        *"; zinrun: "*)
            read -ra words <<<"${line#*; zinrun: }"
            zinrun_options+=("${words[@]//\{dir\}/$case_dir}")
            ;;
        *"; program: "*) extra_programs+=("${line#*; program: }") ;;
        *"; args: "*)
            read -ra words <<<"${line#*; args: }"
            program_args+=("${words[@]}")
            ;;
    esac
done <"$case_file"
expect_exit=${expect_exit%% *}
if ! [[ $expect_exit =~ ^[0-9]+$ ]]; then
    fail "expect-exit wants a number, not '$expect_exit'"
    finish
fi

# ---- assemble ----
exe=$out/PROG.EXE
"$build/zinasm" -o "$exe" "$case_file" >"$out/zinasm.stdout" 2>"$out/zinasm.stderr"
asm_status=$?

if [[ ${#expect_asm_error[@]} -gt 0 ]]; then
    if [[ $asm_status -eq 0 ]]; then
        fail "zinasm accepted a source that must fail to assemble"
    else
        for text in "${expect_asm_error[@]}"; do
            grep -qF -- "$text" "$out/zinasm.stderr" ||
                fail "zinasm's messages lack: $text"$'\n'"--- zinasm said:"$'\n'"$(cat "$out/zinasm.stderr")"
        done
    fi
    finish
fi
if [[ $asm_status -ne 0 ]]; then
    fail "zinasm failed (status $asm_status):"$'\n'"$(cat "$out/zinasm.stderr")"
    finish
fi

# Further program images beside PROG.EXE: "; program: FILE SOURCE" assembles
# SOURCE (relative to the case's folder) into FILE on drive C:.
for entry in "${extra_programs[@]+"${extra_programs[@]}"}"; do
    read -r extra_file extra_source _ <<<"$entry"
    if [[ -z ${extra_source:-} ]]; then
        fail "'; program:' wants a file name and a source, not '$entry'"
        finish
    fi
    if ! "$build/zinasm" -o "$out/$extra_file" "$case_dir/$extra_source" \
        >>"$out/zinasm.stdout" 2>"$out/zinasm-$extra_file.stderr"; then
        fail "zinasm failed on $extra_source:"$'\n'"$(cat "$out/zinasm-$extra_file.stderr")"
        finish
    fi
done

# ---- run ----
stdin=/dev/null
[[ -f $case_dir/$case_name.keys ]] && stdin=$case_dir/$case_name.keys
# A CASE.screen sidecar is the expected final text screen (--dump-screen).
screen_option=()
[[ -f $case_dir/$case_name.screen ]] && screen_option=(--dump-screen="$out/actual.screen")
# A CASE.png sidecar is the expected final screen as a picture (--screenshot),
# compared pixel by pixel.
[[ -f $case_dir/$case_name.png ]] && screen_option+=(--screenshot="$out/actual.png")
# Without timeout(1) a hanging run would hang the case; that is tolerated on
# a developer's machine but not under CI, where the limit must hold.
runner=()
if command -v timeout >/dev/null; then
    runner=(timeout "$timeout_s")
elif [[ -n ${CI:-} && ${CI:-} != false && ${CI:-} != 0 ]]; then
    fail "timeout is not installed, and CI is set: the case must run with its time limit"
    finish
fi
(cd "$out" && "${runner[@]}" "$build/zinrun" --display=none --clock=virtual \
    "${zinrun_options[@]}" "${screen_option[@]}" -- PROG.EXE "${program_args[@]}" <"$stdin" \
    >"$out/actual.stdout" 2>"$out/actual.stderr")
status=$?
if [[ ${#runner[@]} -gt 0 && $status -eq 124 ]]; then
    fail "zinrun did not finish within ${timeout_s} s"
fi

# Standard output: a sidecar file byte for byte, or the expect lines line by
# line (a missing newline after the last line is accepted); none of either
# means no output at all.
if [[ -f $case_dir/$case_name.stdout ]]; then
    if [[ $have_expect -eq 1 ]]; then
        fail "the case has both '; expect:' lines and $case_name.stdout; use one"
    fi
    cp "$case_dir/$case_name.stdout" "$out/expected.stdout"
    compared=$out/actual.stdout
else
    : >"$out/expected.stdout"
    for l in "${expect_lines[@]+"${expect_lines[@]}"}"; do printf '%s\n' "$l" >>"$out/expected.stdout"; done
    compared=$out/actual.stdout.lines
    cp "$out/actual.stdout" "$compared"
    if [[ -s $compared && $(tail -c 1 "$compared" | od -An -tx1 | tr -d ' ') != "0a" ]]; then
        echo >>"$compared"
    fi
fi
if ! cmp -s "$out/expected.stdout" "$compared"; then
    fail "standard output differs (--- expected, +++ actual):"$'\n'"$(diff -u "$out/expected.stdout" "$compared" | tail -n +3)"
fi

if [[ -f $case_dir/$case_name.png ]]; then
    if [[ ! -f $out/actual.png ]]; then
        fail "no screenshot was written"
    elif ! png_diff=$("$build/tests/png_compare" "$case_dir/$case_name.png" "$out/actual.png" 2>&1); then
        fail "the screenshot differs from $case_name.png: $png_diff"
    fi
fi

if [[ -f $case_dir/$case_name.screen ]]; then
    if [[ ! -f $out/actual.screen ]]; then
        fail "no screen was dumped"
    elif ! cmp -s "$case_dir/$case_name.screen" "$out/actual.screen"; then
        fail "the final screen differs (--- expected, +++ actual):"$'\n'"$(diff -u "$case_dir/$case_name.screen" "$out/actual.screen" | tail -n +3)"
    fi
fi

# Files the program (or a device) wrote: OUT_DIR/NAME against CASE.NAME.
for name in "${expect_files[@]+"${expect_files[@]}"}"; do
    name=${name%% *}
    if [[ ! -f $out/$name ]]; then
        fail "the run wrote no $name"
    elif ! cmp -s "$case_dir/$case_name.$name" "$out/$name"; then
        fail "$name differs (--- expected, +++ actual):"$'\n'"$(diff -u "$case_dir/$case_name.$name" "$out/$name" | tail -n +3)"
    fi
done

# Screenshots the run took ({shot:NAME} among the keys): OUT_DIR/NAME
# against CASE.NAME, pixel by pixel. With ZIN_UPDATE_PNG=1 the sidecar is
# written from the run instead (to make or renew a reference).
for name in "${expect_pngs[@]+"${expect_pngs[@]}"}"; do
    name=${name%% *}
    if [[ ! -f $out/$name ]]; then
        fail "the run took no screenshot $name"
    elif [[ ${ZIN_UPDATE_PNG:-0} == 1 ]]; then
        cp "$out/$name" "$case_dir/$case_name.$name"
    elif [[ ! -f $case_dir/$case_name.$name ]]; then
        fail "no reference $case_name.$name beside the case"
    elif ! diff_text=$("$build/tests/png_compare" "$case_dir/$case_name.$name" "$out/$name" 2>&1); then
        fail "screenshot $name differs from $case_name.$name: $diff_text"
    fi
done

# Files the run left behind besides the harness's own and the expected ones.
if [[ $expect_clean -eq 1 ]]; then
    left=()
    while IFS= read -r -d '' f; do
        f=${f#"$out"/}
        case $f in
            PROG.EXE | actual.* | expected.stdout | zinasm.* | zinasm-*.stderr) continue ;;
        esac
        for name in "${expect_files[@]+"${expect_files[@]}"}" "${expect_pngs[@]+"${expect_pngs[@]}"}" \
            "${extra_programs[@]+"${extra_programs[@]}"}"; do
            [[ $f == "${name%% *}" ]] && continue 2
        done
        left+=("$f")
    done < <(find "$out" -mindepth 1 -print0)
    if [[ ${#left[@]} -gt 0 ]]; then
        fail "the run left files behind: ${left[*]}"
    fi
fi

if [[ $status -ne $expect_exit ]]; then
    fail "exit status $status, expected $expect_exit"
fi

if [[ ${#expect_stderr[@]} -gt 0 ]]; then
    for text in "${expect_stderr[@]}"; do
        grep -qF -- "$text" "$out/actual.stderr" ||
            fail "standard error lacks: $text"$'\n'"--- standard error:"$'\n'"$(cat "$out/actual.stderr")"
    done
elif [[ -s $out/actual.stderr ]]; then
    fail "unexpected standard error:"$'\n'"$(cat "$out/actual.stderr")"
fi

# ---- round trip through the listing ----
for mode in plain linked; do
    flag=()
    [[ $mode == linked ]] && flag=(--linked)
    listing=$out/listing-$mode.zasm
    if ! "$build/zindis" "${flag[@]}" "$exe" >"$listing" 2>"$out/zindis-$mode.stderr"; then
        fail "zindis ${flag[*]} failed:"$'\n'"$(cat "$out/zindis-$mode.stderr")"
        continue
    fi
    if ! "$build/zinasm" -o "$out/listing-$mode.exe" "$listing" 2>"$out/listing-$mode.stderr"; then
        fail "the $mode listing does not assemble:"$'\n'"$(cat "$out/listing-$mode.stderr")"
        continue
    fi
    cmp -s "$exe" "$out/listing-$mode.exe" ||
        fail "the $mode listing assembles to a different image: $(cmp "$exe" "$out/listing-$mode.exe" 2>&1)"
done

finish
