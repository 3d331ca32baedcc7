#!/usr/bin/env bash
# Runs a command on a virtual 2560x1440x24 screen with a window manager. Both are started here and
# stopped by the process ids recorded when they started, whatever the command's outcome.
#   run_in_xvfb.sh COMMAND [ARGS...]
set -u
workdir="$(mktemp -d /tmp/sorbel-xvfb-XXXXXX)"
xvfb_pid=""
wm_pid=""
stop() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap stop EXIT

# The server picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
echo "$xvfb_pid" >"$workdir/xvfb.pid"
for _ in $(seq 1 100); do
    [ -s "$workdir/display" ] && break
    sleep 0.1
done
if [ ! -s "$workdir/display" ]; then
    echo "run_in_xvfb: the virtual screen did not start" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$workdir/display")"

openbox --sm-disable >"$workdir/wm.log" 2>&1 &
wm_pid=$!
echo "$wm_pid" >"$workdir/wm.pid"
# The window manager is up once it names itself on the root window.
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

"$@"
