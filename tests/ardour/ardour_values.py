#!/usr/bin/env python3
"""Checks in Ardour itself how the built VST3's host parameters are presented: the parameter
information Ardour reads, the value texts it shows, whether it offers the choice parameters as
lists of the plug-in's value texts, and how it steps the others.

One headless step of render_session.lua ("values") creates a session holding the instrument and,
for a few parameters, reads what Ardour's control of the parameter says: whether its descriptor
marks it as an enumeration, its steps, its scale points (the entries of the menu Ardour's generic
editor shows) and the value the control holds once set between two choices. Ardour's Lua has no
call for the information Ardour read from the plug-in nor for a control's shown text, so where
gdb can run programs the step runs under gdb with ardour_probe.py, which records both: the flags
and steps the controller handed Ardour, and the texts Ardour's own print function (the one its
controls show values with) gives for chosen values. Checked:
- a continuous parameter ("Global Gain") is no list, has no steps, and shows "-6.0 dB" at 0.5;
- choice parameters ("Filter Circuit", "Osc Shape" with its 39 shapes) reach Ardour with the VST3
  list flag and their steps, and show their choices' texts ("LP4", "HP2" and "VOL" at 0, 0.5 and 1
  for "Filter Circuit", "FM 6" for "Osc Shape" at 0.3, a value between two choices);
- as lists (kind "list"), their scale points are their choices, each named by its text, and a
  value set between two choices is held at one of them;
- the wrapper's bypass is a switch, no list.
The "list" checks fail with Ardour 7.3 whatever a plug-in does: its VST3 host takes the list flag
into the parameter's descriptor (the probe shows the flag arrives), but it has no scale points for
VST3 parameters (its VST3 plug-in class does not provide them), and Ardour drops the enumeration
of a descriptor that has no scale points when it settles the descriptor's steps. They are a known
fault of that host (printed KNOWN) until they pass; then the test fails until the entry goes.
Planted faults (SORBEL_ARDOUR_PLANT): "list_flag_lost" takes the list flag out of what the
controller hands Ardour (the list flag checks fail); "texts_shifted" asks for the text of each
value a quarter of the range on (the text checks fail).

Runs with HOME in a fresh temporary folder and no display. Exit code 77 (skipped) when Ardour is
not installed, unless SORBEL_REQUIRE_ARDOUR=1 is set. SORBEL_ARDOUR_STRICT=1 fails known faults.
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ardour_render as ar  # noqa: E402

# Parameter label -> (values the control is set to, the texts Ardour shows for them, choices:
# None for a parameter that is no list, else their number or 0 for "at least two").
FLOAT = "Global Gain"
SHAPE = "Osc Shape"
CIRCUIT = "Filter Circuit"
BYPASS = "Bypass"
CHECKS = {
    FLOAT: ("0.5", ["-6.0 dB"], None),
    CIRCUIT: ("0.0,0.5,1.0", ["LP4", "HP2", "VOL"], 0),
    SHAPE: ("0.3", ["FM 6"], 39),
    BYPASS: ("1.0", None, None),
}
KNOWN_FAULTS = {"list": "Ardour 7.3 shows a VST3 list as a stepped slider: it has no scale points for VST3 "
                        "parameters and drops the enumeration of a descriptor without them"}
LIST_FLAG = 1 << 3  # Steinberg::Vst::ParameterInfo::kIsList


def check_presentation(checks, found):
    for label, (values, texts, choices) in CHECKS.items():
        listed = found.get(f"listed_{label}") == "1"
        checks.expect(listed, f"{label}: Ardour lists the parameter")
        if not listed:
            continue
        enumeration = found.get(f"enumeration_{label}") == "1"
        steps = int(found.get(f"rangesteps_{label}", "0"))
        points = int(found.get(f"points_{label}", "0"))
        names = [n for n in found.get(f"point_names_{label}", "").split("|") if n]
        places = [float(v) for v in found.get(f"point_values_{label}", "").split("|") if v]
        if label == BYPASS:
            checks.expect(found.get(f"toggled_{label}") == "1" and not enumeration and points == 0,
                          f"{label}: a switch, no list (toggled {found.get(f'toggled_{label}')}, "
                          f"enumeration {int(enumeration)}, {points} scale points)")
            continue
        if choices is None:
            checks.expect(not enumeration and points == 0 and steps == 0,
                          f"{label}: continuous, no list (enumeration {int(enumeration)}, {steps} steps, "
                          f"{points} scale points)")
            continue
        checks.expect(steps == choices if choices else steps >= 2,
                      f"{label}: steps through {choices or 'its'} choices ({steps} steps)")
        checks.expect(enumeration, f"{label}: offered as a list (enumeration {int(enumeration)})", "list")
        checks.expect(points == steps and len(set(names)) == points,
                      f"{label}: one named scale point per choice ({points} points, {len(set(names))} names)", "list")
        for k, v in enumerate(values.split(",")):
            held = float(found.get(f"held_{label}@{v}", "nan"))
            on_choice = any(abs(held - p) < 1e-6 for p in places)
            checks.expect(on_choice, f"{label} set to {v}: held at a choice ({held:.4f})", "list")
            if texts is not None:
                near = min(range(len(places)), key=lambda i: abs(places[i] - float(v))) if places else None
                name = names[near] if near is not None else "none"
                checks.expect(name == texts[k], f"{label} at {v}: its menu entry is named \"{name}\" "
                                                f"(expected \"{texts[k]}\")", "list")


def check_what_ardour_reads(checks, probed):
    """The parameter information Ardour read and the texts its print function gives."""
    for label, (values, texts, choices) in CHECKS.items():
        info = probed.get(f"info_{label}")
        checks.expect(info is not None, f"{label}: Ardour read its parameter information")
        if info is None:
            continue
        steps, flags = (int(x) for x in info.split("|"))
        listed = flags & LIST_FLAG != 0
        if choices is None:
            checks.expect(not listed, f"{label}: no list flag in what Ardour read (flags {flags:#x})")
        else:
            checks.expect(listed, f"{label}: the list flag is in what Ardour read (flags {flags:#x})")
            checks.expect(steps + 1 == choices if choices else steps >= 1,
                          f"{label}: Ardour read {steps} steps between its choices")
        for v, text in zip(values.split(","), texts or []):
            shown = probed.get(f"text_{label}@{float(v):g}")
            checks.expect(shown == text, f"{label} at {v}: Ardour shows \"{shown}\" (expected \"{text}\")")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vst3", required=True, help="the built Sorbel.vst3 bundle or the binary inside it")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    bundle = os.path.abspath(args.vst3)
    while bundle != "/" and not bundle.endswith(".vst3"):
        bundle = os.path.dirname(bundle)
    if not os.path.isdir(bundle):
        print(f"no VST3 bundle at {args.vst3}")
        return 1
    lua = ar.tool_paths()
    if lua is None:
        print("Ardour 7 or 8 (its Lua tool and VST3 scanner) is not installed")
        return 1 if os.environ.get("SORBEL_REQUIRE_ARDOUR") == "1" else ar.SKIP

    work = tempfile.mkdtemp(prefix="sorbel-ardour-values-")
    home = os.path.join(work, "home")
    env = ar.environment(home)
    linked = ar.prepare_home(home, bundle)
    strict = os.environ.get("SORBEL_ARDOUR_STRICT") == "1"
    checks = ar.Checks({} if strict else KNOWN_FAULTS)
    try:
        with open(os.path.join(work, "ardour.log"), "w", encoding="utf-8") as log:
            ar.scan(linked, env, log)
            probe = os.path.join(HERE, "ardour_probe.py") if ar.usable_gdb() else None
            probe_out = os.path.join(work, "probe.results")
            env.update(SORBEL_PROBE_OUT=probe_out, SORBEL_PROBE_TEXTS=";".join(
                f"{label}={values}" for label, (values, texts, _) in CHECKS.items() if texts))
            found = ar.session_step(lua, "values", work, env, log, extra={
                "value_checks": ";".join(f"{label}={values}" for label, (values, _, _) in CHECKS.items())},
                gdb_script=probe)
        check_presentation(checks, found)
        if probe is None:
            print("  gdb cannot run Ardour here: what Ardour reads and shows is not checked")
        else:
            check_what_ardour_reads(checks, ar.read_results(probe_out))
    except (ar.Failure, OSError) as e:
        checks.failed.append(str(e))
        print(f"FAIL  {e}")

    checks.settle()
    if checks.failed:
        print(f"{len(checks.failed)} check(s) failed; Ardour's output is in {work}")
        return 1
    if args.keep:
        print(f"work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
