"""A gdb script (gdb -x ardour_probe.py) for the Ardour values test: while Ardour's Lua tool runs
the "values" step with the instrument, it records what Ardour itself reads and shows of the host
parameters, which Ardour's Lua cannot tell:
- the parameter information Ardour's VST3 host reads from the plug-in's controller (title, steps
  and flags of each parameter, as returned by the controller's getParameterInfo);
- the value texts Ardour's own print function gives for chosen values (VST3PI::print_parameter,
  the call Ardour's controls show a plug-in value with), for the parameters named in
  SORBEL_PROBE_TEXTS ("label=v1,v2;label2=v3"), asked once each, the first time Ardour
  describes the parameter after reading the parameter information.
Results go to SORBEL_PROBE_OUT as key=value lines: "info_<title>=<steps>|<flags>" and
"text_<title>@<value>=<text>". SORBEL_ARDOUR_PLANT plants a fault to show the checks catch it:
"list_flag_lost" clears the list flag in what the controller hands Ardour; "texts_shifted" asks
Ardour for the text of each value moved by a quarter of the range.

Reads nothing but the SDK's ParameterInfo layout (fixed by the VST3 interface) and calls only
functions libardour exports.
"""

import os

import gdb  # noqa: F401 (provided by gdb)

OUT = os.environ["SORBEL_PROBE_OUT"]
PLANT = os.environ.get("SORBEL_ARDOUR_PLANT", "")
WANTED = {}
for entry in filter(None, os.environ.get("SORBEL_PROBE_TEXTS", "").split(";")):
    label, _, values = entry.partition("=")
    WANTED[label] = [float(v) for v in values.split(",") if v]

# Steinberg::Vst::ParameterInfo: id, then three String128 (title, short title, units), the step
# count, the default value (double, 8-aligned), the unit id and the flags.
INFO_TITLE, INFO_STEPS, INFO_FLAGS = 4, 772, 788
LIST_FLAG = 1 << 3

titles = {}     # parameter id -> title
described = set()
pending = None  # (VST3PI, parameter index) of the last stop in get_parameter_descriptor

with open(OUT, "w", encoding="utf-8"):
    pass


def put(key, value):
    with open(OUT, "a", encoding="utf-8") as f:
        f.write(f"{key}={value}\n")


def memory(address, size):
    return gdb.selected_inferior().read_memory(address, size).tobytes()


def u32(address):
    return int.from_bytes(memory(address, 4), "little")


class InfoRead(gdb.FinishBreakpoint):
    """The end of one getParameterInfo call: what it handed Ardour."""

    def __init__(self, frame, info):
        super().__init__(frame, internal=True)
        self.info = info

    def stop(self):
        title = memory(self.info + INFO_TITLE, 256).decode("utf-16-le", "replace").split("\x00")[0]
        flags = u32(self.info + INFO_FLAGS)
        if PLANT == "list_flag_lost" and flags & LIST_FLAG:
            flags &= ~LIST_FLAG
            gdb.selected_inferior().write_memory(self.info + INFO_FLAGS, flags.to_bytes(4, "little"))
        titles[u32(self.info)] = title
        if title.startswith("MIDI CC "):
            # The framework's MIDI controller stand-ins follow the plug-in's own parameters:
            # two thousand of them are not worth a stop each.
            info_call.enabled = False
        else:
            put(f"info_{title}", f"{int.from_bytes(memory(self.info + INFO_STEPS, 4), 'little', signed=True)}|{flags}")
        return False

    def out_of_scope(self):
        pass


class InfoCall(gdb.Breakpoint):
    def stop(self):
        InfoRead(gdb.newest_frame(), int(gdb.parse_and_eval("$rdx")))
        return False


class Describe(gdb.Breakpoint):
    """Ardour describing a parameter: the moment to ask its print function (functions of the
    program cannot be called from a stop hook, so the commands below do it)."""

    def stop(self):
        global pending
        pending = (int(gdb.parse_and_eval("$rdi")), int(gdb.parse_and_eval("(unsigned) $rsi")))
        return len(described) < len(WANTED)


def ask_texts():
    this, index = pending
    pid = int(gdb.parse_and_eval(
        f"((unsigned (*) (void*, unsigned)) 'Steinberg::VST3PI::index_to_id(unsigned int) const') ({this}, {index})"))
    title = titles.get(pid & 0xFFFFFFFF)
    if title not in WANTED or title in described:
        return
    described.add(title)
    text = int(gdb.parse_and_eval("(long) malloc (64)"))  # room for the returned std::string
    for value in WANTED[title]:
        asked = min(1.0, value + 0.25) if PLANT == "texts_shifted" else value
        # print_parameter (id, value) returns a std::string through the hidden result pointer.
        gdb.parse_and_eval(
            "((void (*) (void*, void*, unsigned, double)) "
            f"'Steinberg::VST3PI::print_parameter[abi:cxx11](unsigned int, double) const') ({text}, {this}, {pid}, {asked!r})")
        data = int.from_bytes(memory(text, 8), "little")
        length = int.from_bytes(memory(text + 8, 8), "little")
        put(f"text_{title}@{value:g}", memory(data, length).decode("utf-8", "replace"))


info_call = InfoCall("'non-virtual thunk to Steinberg::Vst::EditController::getParameterInfo(int, Steinberg::Vst::ParameterInfo&)'")
describe = Describe("Steinberg::VST3PI::get_parameter_descriptor")
describe.silent = True
describe.commands = "python ask_texts()\ncontinue"
