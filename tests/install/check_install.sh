#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a user gets there:
# the three programs, the manual page (it renders without a warning and
# describes every option that "zinrun --help" lists, with the version that
# "zinrun --version" gives), and the examples, sources and programs, of
# which the installed zinrun runs the assembled ones and the installed
# zinasm assembles the sources.
#
# usage: check_install.sh BUILD_DIR SOURCE_DIR OUT_DIR
#
# Without man (man-db) or groff the page cannot be rendered: the check then
# skips (status 77), but fails when CI is set. A passing run removes OUT_DIR.
set -u

if [[ $# -ne 3 ]]; then
    echo "usage: check_install.sh BUILD_DIR SOURCE_DIR OUT_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
source_dir=$(cd "$2" && pwd) || exit 2
out=$3
rm -rf "$out"
mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)
prefix=$out/prefix
work=$out/work
mkdir -p "$work"

failures=()
fail() { failures+=("$1"); }
finish() {
    if [[ ${#failures[@]} -eq 0 ]]; then
        rm -rf "$out"
        exit 0
    fi
    echo "FAIL: the installation"
    printf '%s\n' "${failures[@]}"
    echo "(kept in $out)"
    exit 1
}
ci() { [[ -n ${CI:-} && ${CI:-} != false && ${CI:-} != 0 ]]; }

for tool in man groff; do
    if ! command -v "$tool" >/dev/null; then
        if ci; then
            fail "$tool is not installed, and CI is set: the manual page must be checked"
            finish
        fi
        echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
        exit 77
    fi
done

if ! cmake --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1; then
    fail "cmake --install failed:"$'\n'"$(cat "$out/install.log")"
    finish
fi

# ---- the files ----
for program in zinrun zinasm zindis; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing or not executable"
done
page=$prefix/share/man/man1/zinrun.1
[[ -f $page ]] || fail "share/man/man1/zinrun.1 is missing"
examples=$prefix/share/doc/zinrun/examples
[[ -f $examples/README.md ]] || fail "share/doc/zinrun/examples/README.md is missing"
sources=("$source_dir"/examples/*.zasm)
for source in "${sources[@]}"; do
    name=$(basename "$source" .zasm)
    [[ -f $examples/$name.zasm ]] || fail "share/doc/zinrun/examples/$name.zasm is missing"
    [[ -f $examples/$name.exe ]] || fail "share/doc/zinrun/examples/$name.exe is missing"
    grep -q "^| $name.zasm |" "$source_dir/examples/README.md" ||
        fail "examples/README.md does not list $name.zasm"
done
[[ ${#failures[@]} -eq 0 ]] || finish

# ---- the manual page: rendered by man and by groff, every warning on ----
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$out/page.txt" 2>"$out/man.stderr"
status=$?
if [[ $status -ne 0 || -s $out/man.stderr ]]; then
    fail "man -l renders the page with status $status and these messages:"$'\n'"$(cat "$out/man.stderr")"
fi
if ! LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>"$out/groff.stderr" || [[ -s $out/groff.stderr ]]; then
    fail "groff warns about the page:"$'\n'"$(cat "$out/groff.stderr")"
fi
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$heading\$" "$out/page.txt" || fail "the page has no section $heading"
done
# Hyphens may be rendered as U+2010 and options may break across lines:
# compare against the page's words joined with plain hyphens.
tr '\n' ' ' <"$out/page.txt" | sed 's/‐ *//g; s/−/-/g' >"$out/page.words"
"$prefix/bin/zinrun" --help >"$out/help.txt" 2>&1
for option in $(grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' "$out/help.txt" | tr -d ' ,' | sort -u); do
    grep -qF -- "$option" "$out/page.words" || fail "the page does not describe $option (from zinrun --help)"
done
version=$("$prefix/bin/zinrun" --version | grep -oE '[0-9]+\.[0-9]+\.[0-9]+')
grep -qF "zinrun $version" "$out/page.txt" || fail "the page does not carry the version $version"

# ---- the examples, as a user runs them ----
(cd "$work" && "$prefix/bin/zinrun" --display=none --clock=virtual "$examples/hello.exe" \
    >"$out/hello.stdout" 2>"$out/hello.stderr")
status=$?
printf '%s\n' "Hello from zinrun" "1 + 2 = 3" "3.14285714285714                FF" "    2.38" \
    >"$out/hello.expected"
if [[ $status -ne 0 ]] || ! cmp -s "$out/hello.expected" "$out/hello.stdout"; then
    fail "the installed hello.exe ends with $status and prints:"$'\n'"$(cat "$out/hello.stdout" "$out/hello.stderr")"
fi
# Assembled again by the installed zinasm, an example is the installed image.
for source in "${sources[@]}"; do
    name=$(basename "$source" .zasm)
    if ! "$prefix/bin/zinasm" -o "$work/$name.exe" "$examples/$name.zasm" 2>"$out/$name.zinasm"; then
        fail "the installed zinasm does not assemble $name.zasm:"$'\n'"$(cat "$out/$name.zinasm")"
    elif ! cmp -s "$work/$name.exe" "$examples/$name.exe"; then
        fail "$name.zasm assembles to another image than the installed $name.exe"
    fi
done
(cd "$work" && "$prefix/bin/zinrun" --display=none --clock=virtual '--keys=q\rn\r' guess.exe \
    >"$out/guess.stdout" 2>"$out/guess.stderr")
status=$?
if [[ $status -ne 0 ]] || ! grep -q '^The number was [0-9]*\.$' "$out/guess.stdout"; then
    fail "the assembled guess.exe ends with $status and prints:"$'\n'"$(cat "$out/guess.stdout" "$out/guess.stderr")"
fi

finish
