#!/usr/bin/env bash
# Sets up the machine, builds the VST3 plug-in in release mode and installs it into ~/.vst3.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$REPO_ROOT/scripts/setup.sh"
cmake -S "$REPO_ROOT" -B "$REPO_ROOT/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DSORBEL_BUILD_TESTS=OFF -DSORBEL_BUILD_BENCH=OFF
cmake --build "$REPO_ROOT/build-release" --target Sorbel_VST3 -j "$JOBS"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Sorbel.vst3"
cp -R "$REPO_ROOT/build-release/Sorbel_artefacts/Release/VST3/Sorbel.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Sorbel.vst3"
