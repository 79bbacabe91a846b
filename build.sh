#!/usr/bin/env bash
# Builds zinrun, zinasm and zindis into build/ (installing missing Debian
# packages first) and runs the example program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
build/zinasm examples/hello.zasm -o build/hello.exe
build/zinrun build/hello.exe
