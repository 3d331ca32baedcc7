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

# The window manager is up once it names itself on the root window. By then it has made the atoms
# the toolkit only looks up when it opens the display (the window protocols, the window type and
# state): a test started before that has them missing, and its first window ends the process with
# the server's error (BadAtom). A loaded machine can take many seconds to start it, so the wait is
# long, and a manager that ended at its start is started again; the tests never run without one.
wm_up=""
for attempt in 1 2 3; do
    openbox --sm-disable >>"$workdir/wm.log" 2>&1 &
    wm_pid=$!
    echo "$wm_pid" >"$workdir/wm.pid"
    for _ in $(seq 1 1200); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
            wm_up=1
            break
        fi
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$wm_up" ] && break
    kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    wm_pid=""
done
if [ -z "$wm_up" ]; then
    echo "run_in_xvfb: the window manager did not start" >&2
    cat "$workdir/wm.log" >&2
    exit 1
fi

"$@"
