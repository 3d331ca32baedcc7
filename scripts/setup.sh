#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Packages already present are skipped,
# so a second run costs only a dpkg query.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache juce-modules-source libgtest-dev libbenchmark-dev
          xvfb xauth openbox imagemagick xdotool)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
