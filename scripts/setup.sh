#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Packages already present are skipped,
# so a second run costs only a dpkg query.
# --test-host also installs what the test run alone needs: Ardour, the host the ardour_render test
# drives headless, Python 3 for that test's driver and gdb, through which it tells a crash of
# Ardour's own from one of the plug-in's (without Ardour's recommended video tools).
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache juce-modules-source libgtest-dev libbenchmark-dev
          xvfb xauth openbox imagemagick xdotool x11-utils
          fontconfig fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-open-sans)
test_host_packages=(ardour python3 gdb)
with_test_host=0
for a in "$@"; do
    case "$a" in
        --test-host) with_test_host=1 ;;
        *) echo "setup.sh: unknown option $a" >&2; exit 2 ;;
    esac
done

missing_of() {
    local p
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || echo "$p"
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
test_host_missing=()
if [ "$with_test_host" -eq 1 ]; then
    mapfile -t test_host_missing < <(missing_of "${test_host_packages[@]}")
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#test_host_missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
    fi
    if [ ${#test_host_missing[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
            "${test_host_missing[@]}"
    fi
fi
