#!/usr/bin/env bash
# The main job: builds the tool and the plug-in, makes a demo clip and imports it through the plug-in.
set -euo pipefail
# A relative folder is taken from where the script is called.
out=$(realpath -m "${1:-demo-out}")
cd "$(dirname "$0")/.."
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDX_BUILD_TESTS=OFF -DQDX_BUILD_BENCH=OFF
cmake --build build/demo -j "$(nproc)" --target qdx ImporterQDX
build/demo/cli/qdx demo --out "$out"
