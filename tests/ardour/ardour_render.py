#!/usr/bin/env python3
"""Renders the built VST3 in Ardour, headless, and checks what comes out.

Steps: scan the bundle with Ardour's VST3 scanner; with Ardour's Lua tool (ardour7-lua or ardour8-lua) on the "None (Dummy)" backend
create a session with a MIDI track holding the instrument and a Lua note generator in front of it;
export a WAV; reopen, automate one host parameter, set another by hand, export and save; reopen
again, read the state back and export once more; then turn a knob and save with no render in
between, once with the instrument active and once deactivated, and reopen and export; last, set
the delay's channels apart (unlinked, a short left and a long right time, wet) and export. Each
WAV is checked for sound where the notes are and when they start, silence before, between and after them,
the notes' pitch and finite samples, and each note on both channels; the first render's notes lie
within a few dB of their measured levels; the automation must change what follows its step only,
the reopened session must render as the saved one did, the knobs turned with no render must
come back and change the sound, and the delay's channels set apart must make them differ.

Runs with HOME in a fresh temporary folder and no display. Exit code 77 (skipped) when Ardour is
not installed, unless SORBEL_REQUIRE_ARDOUR=1 is set (the CI test run sets it).
"""

import argparse
import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wav_check as wc  # noqa: E402



def find_ardour():
    """The newest Ardour 7 or 8 Debian installed: (major version, library folder, Lua tool), or
    None. Debian puts the programs under /usr/lib/ardour<N> (or the multiarch library folder) and
    the Lua tool on the PATH as ardour<N>-lua."""
    import glob
    for major in (8, 7):
        libs = [f"/usr/lib/ardour{major}"] + sorted(glob.glob(f"/usr/lib/*/ardour{major}"))
        lua = shutil.which(f"ardour{major}-lua") or next(
            (os.path.join(d, f"ardour{major}-lua") for d in libs
             if os.access(os.path.join(d, f"ardour{major}-lua"), os.X_OK)), None)
        for lib in libs:
            if lua is not None and os.access(os.path.join(lib, "ardour-vst3-scanner"), os.X_OK):
                return major, lib, lua
    return None


_FOUND = find_ardour()
ARDOUR_MAJOR, ARDOUR_LIB, LUA_TOOL = _FOUND if _FOUND else (7, "/usr/lib/ardour7", "ardour7-lua")
SCANNER = os.path.join(ARDOUR_LIB, "ardour-vst3-scanner")
SKIP = 77

PLUGIN = "Sorbel"
GENERATOR = "Sorbel Test Notes"  # the name in tests/ardour/sorbel_test_notes.lua
EXPORT_PRESET = "2afc5c19-1c68-435b-b25b-aa7215f7da7f"  # tests/ardour/float_wav.preset

RATE = 48000
# Three notes, A4, C4 and E5: each held half a second, one second apart; then a second of tail.
START, LENGTH, PERIOD = 0.5, 0.5, 1.0
NOTES = [69, 60, 76]
SECONDS = START + len(NOTES) * PERIOD + 0.5
VELOCITY = 100
# The host parameter automated between the first two notes, and one set by hand that does not change
# the sound of these notes (no pitch bend is sent), so that only the saved state can bring it back.
AUTOMATED, AUTOMATED_FROM, AUTOMATED_TO = "Global Gain", 0.8, 0.4
AUTOMATION_STEP = START + LENGTH + 0.25  # between the notes, after the first one's release
FIXED, FIXED_VALUE = "Pitch Bend Range", 0.75

# Level and timing limits of the checks.
SOUND_DB = -40.0        # a held note is louder than this (RMS)
SILENCE = 1e-4          # peak of "silence": -80 dBFS
ONSET, ONSET_PEAK = 0.02, 1e-3  # a note passes -60 dBFS within this many seconds of its note-on
EARLY = 0.002           # seconds before a note-on that must still be silent
RELEASE_ALLOWANCE = 0.4  # seconds after a note-off before its release must have died away
EDGE = 0.05             # seconds left out at both ends of a note when measuring it
PITCH_CENTS = 20.0
PITCH_WINDOWS, PITCH_SPAN = 5, 0.06  # short windows across a note, each this many seconds
SAME_DB = 0.5           # untouched parts of two renders agree this closely
SAME_SAMPLES = 1e-6     # and two renders of one session differ by less than this in any sample
STEP_DB = 3.0           # the automated step lowers the notes after it at least this much

# Each note's level in the plain render, on each channel (the default patch sits in the middle), as
# measured from this instrument's defaults at 48 kHz; a render more than LEVEL_DB away from it is
# wrong, whichever way.
REFERENCE_DB = {69: -23.1, 60: -23.3, 76: -22.8}
LEVEL_DB = 3.0
BALANCE_DB = 0.5  # left against right in a centred patch

# Knob changes saved with no render in between: one while the instrument is active, one while it
# is deactivated. Together they change the sound by at least CHANGE_DB somewhere in each note, which
# still sounds.
ACTIVE_KNOB, ACTIVE_VALUE = "Filter Cutoff", 0.6
INACTIVE_KNOB, INACTIVE_VALUE = "Adsr Sustain", 0.3
CHANGE_DB = 3.0

# The instrument has no pan among its host parameters; its stereo delay is what sets the channels
# apart. Unlinked, with the shortest left time (15.6 ms) and a right time of 1 s, the left channel
# of the first note carries its echoes while the right one, whose first echo comes after the note,
# has none: the two differ by more than PAN_DB (5.2 dB measured), where the centred renders keep
# them within BALANCE_DB. The delay's output follows the notes' envelope, so no echo outlasts a
# note in this patch.
PAN_SETTINGS = (("Delay", 1.0), ("Link", 0.0), ("Time L.", 0.0), ("Time R.", 0.75), ("Delay Dry/wet", 1.0))
PAN_LINK = "Link"
PAN_DB = 3.0

STEP_TIMEOUT = 120
ATTEMPTS = 5
PLUGIN_BINARY_MARK = ".vst3/Contents/"  # frames of the plug-in's binary name its bundle path
EXPORT_NAMES = {"create": "plain", "automate": "automated", "reopen": "reopened",
                "edit_active": None, "edit_inactive": None, "changed": "changed", "pan": "panned", "values": None}
# SORBEL_ARDOUR_PLANT names a fault to plant, to see the checks that must catch it fail:
#   mute_right      the track's right output disconnected (both channels, balance)
#   gain            "Global Gain" lowered before the first render (levels against the reference)
#   stale_active    the chunk saved before the active change put back in the session file (the
#                   change's value and sound)
#   stale_inactive  the same for the change made while deactivated
#   pan_linked      the delay's channels left linked in the pan step (the right follows the left)
PLANT = os.environ.get("SORBEL_ARDOUR_PLANT", "")


class Failure(Exception):
    pass


def note_windows():
    for k, note in enumerate(NOTES):
        on = START + k * PERIOD
        yield note, on, on + LENGTH


def tool_paths():
    if _FOUND is None:
        return None
    return LUA_TOOL


def prepare_home(home, bundle):
    """Returns the bundle's path in the user's VST3 folder, where Ardour looks for it."""
    os.makedirs(os.path.join(home, ".vst3"))
    linked = os.path.join(home, ".vst3", os.path.basename(bundle))
    os.symlink(bundle, linked)
    scripts = os.path.join(home, ".config", f"ardour{ARDOUR_MAJOR}", "scripts")
    export = os.path.join(home, ".config", f"ardour{ARDOUR_MAJOR}", "export")
    os.makedirs(scripts)
    os.makedirs(export)
    shutil.copy(os.path.join(HERE, "sorbel_test_notes.lua"), scripts)
    shutil.copy(os.path.join(HERE, "float_wav.format"), export)
    shutil.copy(os.path.join(HERE, "float_wav.preset"), export)
    return linked


def environment(home):
    env = dict(os.environ)
    for key in ("WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER"):
        env.pop(key, None)
    # A display name that opens nothing: without one the plug-in's framework falls back on :0,
    # which may be another test's virtual screen that goes away while Ardour still runs.
    env.update(DISPLAY=":none", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    return env


def run(cmd, env, log, timeout=STEP_TIMEOUT):
    """Runs a command in its own process group (all of it is stopped on a timeout); returns the
    exit code, the output and the time taken."""
    started = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        log.write(out.decode(errors="replace"))
        raise Failure(f"{os.path.basename(cmd[0])} timed out after {timeout} s") from None
    text = out.decode(errors="replace")
    log.write(text)
    log.flush()
    return proc.returncode, text, time.monotonic() - started


def scan(bundle, env, log):
    rc, _, took = run([SCANNER, "-f", "-q", bundle], dict(env, LD_LIBRARY_PATH=ARDOUR_LIB), log)
    if rc != 0:
        raise Failure(f"the VST3 scanner failed (exit {rc})")
    cache = os.path.join(env["XDG_CACHE_HOME"], f"ardour{ARDOUR_MAJOR}", "vst")
    found = [f for f in (os.listdir(cache) if os.path.isdir(cache) else []) if f.endswith(".v3i")]
    if not any(f'name="{PLUGIN}"' in open(os.path.join(cache, f), encoding="utf-8",
                                           errors="replace").read() for f in found):
        raise Failure("the scanner wrote no cache entry for the plug-in")
    print(f"scan: ok ({took:.1f} s)")


class Crash:
    """A fatal signal seen by gdb: the signal, the thread's name and its backtrace."""

    def __init__(self, output):
        m = re.search(r'^Thread (\d+) "([^"]*)" received signal (\w+)', output, re.M)
        self.seen = m is not None
        self.signal, self.thread, self.backtrace = "no signal", "", ""
        if not self.seen:
            return
        self.signal, self.thread = m.group(3), m.group(2)
        block = re.search(rf"^Thread {m.group(1)} \(Thread .*?(?=^\s*$)", output, re.M | re.S)
        self.backtrace = block.group(0) if block else "(no backtrace)"

    def in_plugin(self):
        return self.seen and PLUGIN_BINARY_MARK in self.backtrace

    def frames(self, count=8):
        """The first function names of the backtrace, below the C library's abort handling."""
        names = []
        for line in self.backtrace.splitlines():
            m = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(\S+?)\s*\(", line)
            if m and not re.match(r"(__|raise|abort|malloc_printerr|free_check|_int_)", m.group(1)):
                names.append(m.group(1))
        return " < ".join(names[:count])

    def __str__(self):
        return f"{self.signal} in thread \"{self.thread}\""


@functools.lru_cache(maxsize=None)
def usable_gdb():
    """gdb's path when it is installed and may run programs here (a container may forbid
    tracing), else None."""
    gdb = shutil.which("gdb")
    if gdb is None:
        return None
    try:
        probe = subprocess.run([gdb, "-batch", "-nx", "-ex", "run", "--args", "/bin/true"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                               check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if b"exited normally" not in probe.stdout:
        print("gdb cannot run programs here: crashes cannot be attributed and are not retried")
        return None
    return gdb


def read_results(path):
    found = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                found[key] = value
    return found


def session_step(lua, mode, work, env, log, extra=None, gdb_script=None):
    """Runs one step of render_session.lua. Under gdb, when it is installed, so that a crash can
    be told apart: one inside the plug-in fails the test at once; one wholly inside Ardour (7.3's
    export sometimes corrupts its heap when it stops the transport; an LV2 instrument in place of
    this one crashes as often) costs a retry of the step, at most ATTEMPTS runs in all.
    `gdb_script`, a gdb Python script, is loaded into that gdb before the step starts."""
    results = os.path.join(work, f"{mode}.results")
    session_dir = os.path.join(work, "session")
    export_dir = os.path.join(work, "export")
    opts = dict(
        session_dir=session_dir, session_name="render",
        export_dir=export_dir, results=results, rate=RATE, seconds=SECONDS,
        preset=EXPORT_PRESET, plugin=PLUGIN, track="Synth", generator=GENERATOR,
        start=START, length=LENGTH, period=PERIOD, velocity=VELOCITY,
        notes=",".join(str(n) for n in NOTES),
        automated=AUTOMATED, automated_from=AUTOMATED_FROM, automated_to=AUTOMATED_TO,
        automation_step=AUTOMATION_STEP, fixed=FIXED, fixed_value=FIXED_VALUE,
        active_knob=ACTIVE_KNOB, active_value=ACTIVE_VALUE,
        inactive_knob=INACTIVE_KNOB, inactive_value=INACTIVE_VALUE,
        pan_settings=";".join(f"{label}={value}" for label, value in PAN_SETTINGS), pan_link=PAN_LINK,
        plant=PLANT)
    opts.update(extra or {})
    cmd = [lua, os.path.join(HERE, "render_session.lua"), mode] + [f"{k}={v}" for k, v in opts.items()]
    gdb = usable_gdb()
    if gdb is not None:
        # The tool is a shell wrapper that sets Ardour's paths and execs the session program;
        # gdb follows the exec.
        # Signals that end nothing go straight through to the program.
        probe = ["-ex", "set breakpoint pending on", "-x", gdb_script] if gdb_script else []
        cmd = [gdb, "-batch", "-nx",
               "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 SIGALRM SIGHUP nostop noprint pass"] + probe + [
               "-ex", "run", "-ex", "thread apply all bt", "--args", "/bin/sh"] + cmd

    for attempt in range(1, ATTEMPTS + 1):
        if os.path.exists(results):
            os.remove(results)
        if mode in ("create", "values"):
            shutil.rmtree(session_dir, ignore_errors=True)
        export_file = os.path.join(export_dir, (EXPORT_NAMES[mode] or "none") + ".wav")
        if os.path.exists(export_file):
            os.remove(export_file)
        log.write(f"\n==== {mode}, run {attempt}\n")
        rc, output, took = run(cmd, env, log)
        found = read_results(results)
        crash = Crash(output if gdb else "")
        if crash.in_plugin():
            raise Failure(f"{mode}: the plug-in crashed ({crash}):\n{crash.backtrace}")
        if "error" in found:
            raise Failure(f"{mode}: {found['error']}")
        if found.get("done") == mode:
            if crash.seen:
                print(f"{mode}: Ardour crashed inside itself ({crash}) after the step was done")
            print(f"{mode}: ok ({took:.1f} s)")
            return found
        if not crash.seen:
            raise Failure(f"{mode}: the session tool stopped early (exit {rc})"
                          + ("" if gdb else "; install gdb to tell Ardour's crashes from the "
                                            "plug-in's") + "; see the log")
        print(f"{mode}: run {attempt} crashed inside Ardour ({crash}), not in the plug-in: "
              f"{crash.frames()}")
    raise Failure(f"{mode}: Ardour crashed in all {ATTEMPTS} runs")


# Faults of the plug-in this test has found and that are still open. A check of a kind listed here
# may fail without failing the test (it prints KNOWN); once every check of the kind passes, the test
# fails until the entry is removed, so a mended fault is never left unguarded. With
# SORBEL_ARDOUR_STRICT=1 the list is ignored.
KNOWN_FAULTS = {
}


class Checks:
    """Collects every failed check instead of stopping at the first."""

    def __init__(self, known):
        self.failed = []
        self.known = known
        self.kinds = {}  # kind -> [passed, failed]

    def expect(self, ok, text, kind=None):
        known = kind in self.known
        if kind is not None:
            self.kinds.setdefault(kind, [0, 0])[0 if ok else 1] += 1
        print(("  ok    " if ok else "  KNOWN " if known else "  FAIL  ") + text)
        if not ok and not known:
            self.failed.append(text)

    def settle(self):
        """Fails a known fault whose checks all pass now."""
        for kind, reason in self.known.items():
            passed, failed = self.kinds.get(kind, (0, 0))
            if failed:
                print(f"  known fault \"{kind}\" still open: {reason}")
            elif passed:
                self.failed.append(f"the checks of \"{kind}\" pass now: remove it from KNOWN_FAULTS")
                print(f"  FAIL  {self.failed[-1]}")


def note_pitch(wav, on, off, expected):
    """Median pitch of five short windows across a held note, or None when fewer than three find
    one. The instrument's level may jump inside a window (a tempo-synced envelope restarting),
    which throws that window's estimate off; the median keeps one such window from deciding."""
    found = []
    for k in range(PITCH_WINDOWS):
        mid = on + EDGE + PITCH_SPAN / 2 + k * (off - on - 2 * EDGE - PITCH_SPAN) / (PITCH_WINDOWS - 1)
        f0 = wc.pitch(wav.mono(mid - PITCH_SPAN / 2, mid + PITCH_SPAN / 2), wav.rate,
                      fmin=expected / 2.2, fmax=expected * 2.2)
        if f0 is not None:
            found.append(f0)
    if len(found) * 2 <= PITCH_WINDOWS:
        return None
    return sorted(found)[len(found) // 2]


def check_render(checks, name, wav, expected_notes):
    """The checks every render passes: layout, finite samples, sound at the notes with their
    pitch, and silence before, between and after them."""
    checks.expect(wav.rate == RATE and len(wav.channels) == 2
                  and abs(wav.frames - SECONDS * RATE) <= 1,
                  f"{name}: stereo, {RATE} Hz, {SECONDS} s (got {len(wav.channels)} ch, "
                  f"{wav.rate} Hz, {wav.frames} frames)")
    bad = wc.non_finite_count(wav)
    checks.expect(bad == 0, f"{name}: every sample finite ({bad} are not)")
    quiet = [(0.0, START - EARLY)]
    for k, (note, on, off) in enumerate(note_windows()):
        level = wc.db(wc.rms(wav, on + EDGE, off - EDGE))
        checks.expect(level > SOUND_DB, f"{name}: note {note} sounds ({level:.1f} dBFS RMS)")
        start = wc.peak(wav, on, on + ONSET)
        checks.expect(start > ONSET_PEAK, f"{name}: note {note} starts at {on:.2f} s "
                                          f"(peak {wc.db(start):.1f} dBFS in its first {ONSET * 1000:.0f} ms)")
        if k in expected_notes:
            expected = wc.note_frequency(note)
            f0 = note_pitch(wav, on, off, expected)
            ok = f0 is not None and abs(wc.cents(f0, expected)) < PITCH_CENTS
            checks.expect(ok, f"{name}: note {note} at {expected:.1f} Hz "
                              f"(measured {'none' if f0 is None else f'{f0:.1f} Hz'})", "pitch")
        quiet.append((off + RELEASE_ALLOWANCE, on + PERIOD - EARLY if k + 1 < len(NOTES) else SECONDS))
    for k, (a, b) in enumerate(quiet):
        p = wc.peak(wav, a, b)
        checks.expect(p < SILENCE, f"{name}: silent from {a:.2f} s to {b:.2f} s "
                                   f"(peak {wc.db(p):.1f} dBFS)", "release" if k else None)


def note_level(wav, k):
    _, on, off = list(note_windows())[k]
    return wc.db(wc.rms(wav, on + EDGE, off - EDGE))


def check_channels(checks, name, wav, reference):
    """Each note on each channel: sound, left and right level with the centred default patch, and
    (with `reference`) within LEVEL_DB of the measured level."""
    for k, (note, on, off) in enumerate(note_windows()):
        left, right = (wc.db(wc.channel_rms(wav, c, on + EDGE, off - EDGE)) for c in (0, 1))
        checks.expect(left > SOUND_DB and right > SOUND_DB,
                      f"{name}: note {note} sounds on both channels (L {left:.1f}, R {right:.1f} dBFS)")
        checks.expect(abs(left - right) < BALANCE_DB,
                      f"{name}: note {note} in the middle (L - R {left - right:+.2f} dB)")
        if reference:
            want = REFERENCE_DB[note]
            checks.expect(abs(left - want) < LEVEL_DB and abs(right - want) < LEVEL_DB,
                          f"{name}: note {note} at {want:.1f} dBFS within {LEVEL_DB:.0f} dB "
                          f"(L {left:.1f}, R {right:.1f})")


def check_panned(checks, wav, found):
    """The delay's channels set apart: the first note's left and right levels differ."""
    for label, value in PAN_SETTINGS:
        got = float(found.get(f"pan_{label}", "nan"))
        checks.expect(abs(got - value) < 1e-4, f"panned: {label} is {got} (set {value})")
    note, on, off = next(note_windows())
    left, right = (wc.db(wc.channel_rms(wav, c, on + EDGE, off - EDGE)) for c in (0, 1))
    checks.expect(left > SOUND_DB and right > SOUND_DB and abs(left - right) > PAN_DB,
                  f"panned: note {note} differs between the channels by more than {PAN_DB:.0f} dB "
                  f"(L {left:.1f}, R {right:.1f} dBFS)")


def replace_chunk(session_file, chunk):
    """Puts `chunk` in place of the instrument's saved state chunk in the session file."""
    with open(session_file, encoding="utf-8") as f:
        text = f.read()
    new, count = re.subn(r"<chunk>[^<]*</chunk>", f"<chunk>{chunk}</chunk>", text)
    if count != 1:
        raise Failure(f"the session file holds {count} state chunks, expected one")
    with open(session_file, "w", encoding="utf-8") as f:
        f.write(new)


def saved_chunk(session_file):
    with open(session_file, encoding="utf-8") as f:
        m = re.search(r"<chunk>([^<]*)</chunk>", f.read())
    if m is None:
        raise Failure("the session file holds no state chunk")
    return m.group(1)


def check_state(checks, name, found, saved):
    checks.expect(found.get("processors") == f"{GENERATOR}|{PLUGIN}",
                  f"{name}: generator then instrument on the track ({found.get('processors')})")
    fixed = float(found.get("fixed_value", "nan"))
    checks.expect(abs(fixed - FIXED_VALUE) < 1e-4, f"{name}: {FIXED} is {fixed} (set {FIXED_VALUE})",
                  "state" if saved else None)
    checks.expect(found.get("automation_state") == "play", f"{name}: automation plays")
    checks.expect(found.get("automation_points") == "4",
                  f"{name}: four automation points ({found.get('automation_points')})")
    early = float(found.get("automation_at_0.25", "nan"))
    late = float(found.get("automation_at_2.50", "nan"))
    checks.expect(abs(early - AUTOMATED_FROM) < 1e-4 and abs(late - AUTOMATED_TO) < 1e-4,
                  f"{name}: automation {early} before the step, {late} after it")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vst3", required=True,
                        help="the built Sorbel.vst3 bundle or the binary inside it")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    bundle = os.path.abspath(args.vst3)
    while bundle != "/" and not bundle.endswith(".vst3"):
        bundle = os.path.dirname(bundle)
    if not os.path.isdir(bundle):
        print(f"no VST3 bundle at {args.vst3}")
        return 1

    lua = tool_paths()
    if lua is None:
        print("Ardour 7 or 8 (its Lua tool and VST3 scanner) is not installed")
        return 1 if os.environ.get("SORBEL_REQUIRE_ARDOUR") == "1" else SKIP

    work = tempfile.mkdtemp(prefix="sorbel-ardour-")
    home = os.path.join(work, "home")
    env = environment(home)
    # Ardour keys its scan cache by the path it finds a bundle under: scan that path.
    linked = prepare_home(home, bundle)
    log_path = os.path.join(work, "ardour.log")
    strict = os.environ.get("SORBEL_ARDOUR_STRICT") == "1"
    checks = Checks({} if strict else KNOWN_FAULTS)
    try:
        with open(log_path, "w", encoding="utf-8") as log:
            scan(linked, env, log)
            created = session_step(lua, "create", work, env, log)
            automated = session_step(lua, "automate", work, env, log)
            reopened = session_step(lua, "reopen", work, env, log)
            session_file = os.path.join(work, "session", "render.ardour")
            chunks = [saved_chunk(session_file)]
            for mode, plant in (("edit_active", "stale_active"), ("edit_inactive", "stale_inactive")):
                edited = session_step(lua, mode, work, env, log)
                checks.expect(edited.get("active") == ("1" if mode == "edit_active" else "0"),
                              f"{mode}: the instrument is {'active' if mode == 'edit_active' else 'deactivated'}"
                              f" when the knob turns ({edited.get('active')})")
                if PLANT == plant:
                    replace_chunk(session_file, chunks[-1])
                chunks.append(saved_chunk(session_file))
            changed = session_step(lua, "changed", work, env, log)
            panned_state = session_step(lua, "pan", work, env, log)

        export = os.path.join(work, "export")
        plain = wc.read_wav(os.path.join(export, "plain.wav"))
        auto = wc.read_wav(os.path.join(export, "automated.wav"))
        again = wc.read_wav(os.path.join(export, "reopened.wav"))
        after = wc.read_wav(os.path.join(export, "changed.wav"))
        panned = wc.read_wav(os.path.join(export, "panned.wav"))

        checks.expect(int(created.get("parameters", "0")) > 100,
                      f"the instrument shows its host parameters ({created.get('parameters')})")
        default = float(created.get("automated_default", "nan"))
        checks.expect(abs(default - AUTOMATED_FROM) < 1e-4,
                      f"{AUTOMATED} starts at {default} (expected {AUTOMATED_FROM})")

        all_notes = set(range(len(NOTES)))
        check_render(checks, "plain", plain, all_notes)
        check_render(checks, "automated", auto, all_notes)
        check_render(checks, "reopened", again, all_notes)
        check_channels(checks, "plain", plain, True)
        check_channels(checks, "reopened", again, False)

        # Knob changes saved with no render in between come back on reopening, and sound.
        checks.expect(changed.get("was_active") == "0",
                      f"the instrument deactivated before saving reopens deactivated ({changed.get('was_active')})")
        for knob, value in ((ACTIVE_KNOB, ACTIVE_VALUE), (INACTIVE_KNOB, INACTIVE_VALUE)):
            got = float(changed.get(f"value_{knob}", "nan"))
            checks.expect(abs(got - value) < 1e-4, f"after reopening {knob} is {got} (set {value} with no render)")
        for k, (note, on, off) in enumerate(note_windows()):
            level = note_level(after, k)
            checks.expect(level > SOUND_DB, f"changed: note {note} sounds ({level:.1f} dBFS RMS)")
            largest = max(abs(wc.db(wc.rms(after, a, a + 0.05)) - wc.db(wc.rms(again, a, a + 0.05)))
                          for a in (on + EDGE + i * 0.05 for i in range(int((off - on - 2 * EDGE) / 0.05))))
            checks.expect(largest > CHANGE_DB, f"the saved knob changes change note {note} "
                                               f"(at most {largest:.1f} dB apart in 50 ms windows)")

        check_panned(checks, panned, panned_state)

        check_state(checks, "before saving", automated, False)
        check_state(checks, "after reopening", reopened, True)

        for k, (note, _, _) in enumerate(note_windows()):
            change = note_level(auto, k) - note_level(plain, k)
            if k == 0:
                checks.expect(abs(change) < SAME_DB,
                              f"automation leaves note {note}, before its step, alone ({change:+.2f} dB)")
            else:
                checks.expect(change < -STEP_DB,
                              f"automation lowers note {note}, after its step ({change:+.2f} dB)")

        for k, (note, _, _) in enumerate(note_windows()):
            diff = note_level(again, k) - note_level(auto, k)
            checks.expect(abs(diff) < SAME_DB,
                          f"reopened session renders note {note} as before saving ({diff:+.2f} dB)")
        # The plug-in renders offline by audio time alone, so the same session renders the same
        # samples however fast the export runs.
        largest = wc.max_difference(again, auto)
        checks.expect(largest < SAME_SAMPLES,
                      f"reopened session renders sample for sample as before saving (largest difference {largest:.3g})")
    except (Failure, wc.WavError, OSError) as e:
        checks.failed.append(str(e))
        print(f"FAIL  {e}")

    checks.settle()
    if checks.failed:
        print(f"{len(checks.failed)} check(s) failed; Ardour's output and the renders are in {work}")
        return 1
    if args.keep:
        print(f"work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
