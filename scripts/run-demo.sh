#!/usr/bin/env bash
# make run: shows the settings of a fresh program folder in build/demo.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
"$build/trelan-cli" --folder "$build/demo" config
