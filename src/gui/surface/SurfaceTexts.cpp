// Drop messages and help texts of the surface.
#include "gui/surface/SurfaceTexts.h"

namespace sorbel::gui
{
namespace
{
// The texts that are fixed whole; the others are put together in helpText.
constexpr const char* kFixedHelp[kHelpTexts] = {
    "Enable this option to exit the editor using the ESCAPE key.",
    "Enable this for maximum OpenGL speed. When off, FPS is capped at 35.",
    "Enable this to receive MIDI Note input from the host.",
    "Enable to show a circle when clicking in the editor (for video use).",
    "Use '=C#4' in the preset name to load with C#4, or '=25' for program change (non-VST3). Uses MIDI channel 2.",
    "Enable full OpenGL graphics; disable for a faster interface.",
    "Toggle OpenGL rendering on or off.",
    "Use the mouse wheel to control knobs.",
    "Toggle latency compensation for best Dodaru Zira detection. Plugin restart required.",
    "Enable or disable waveform graphic refresh.",
    "Hide cursor while moving knobs (may not work on Windows).",
    nullptr, // 11: composed below
    "Toggle glowing effect on waveform display.",
    "Enable or disable fast GUI animation.",
    "Toggle half-point glow effect.",
    "Auto-optimize morph on MOTIFLOOM exit.",
    "Invert mouse wheel direction for zoom.",
    "Show routing when activating main modules.",
    "Increase contrast of screen labels.",
    "Right-click discrete knobs to open menu.",
    "When MIDI to Note is enabled, turn this off to avoid host automation from notes.",
    "With MIDI OUT on, LFO sends CC77 on Ch.7 to MIDI Output (VST only).",
    "Use mouse wheel to open/close zoomed Editor.",
    "Show Record path when disabling Auto-Record.",
    "Force 16x Oversampling on Mix Render",
    "Activate Velocity On Load Preset",
    "About...",
    nullptr, // 27: composed below
    nullptr, // 28: composed below
    nullptr, // 29: composed below
    "Load the previous preset.",
    "Load the next preset.",
    "Preset list - click to browse.",
    nullptr, // 33: composed below
    nullptr, // 34: composed below
    nullptr, // 35: composed below
    nullptr, // 36: composed below
    "Enable interactive help.",
    "Open settings.",
    "Enable MIDI Learn. Click a control, move a MIDI knob to assign. Shift-click to unassign.",
    "Undo last change (not Editor Undo)",
    "Redo last change (not Editor Redo)",};

// Where these blanks stand inside a `translate` call they are part of the translation key.
// Changing a count there loses the translation, and the English text shows instead.
juce::String blanks (int n) { return juce::String::repeatedString (" ", n); }
}

juce::String updateDropMessage (int version)
{
    if (version < 101)
        return {};
    // The part above 100 holds the last two version figures: 105 gives 1.0.5 and 118 gives 1.1.8.
    // From 200 on the middle figure has two digits, so 200 gives 1.10.0.
    const int v = version - 100;
    // The figures are appended directly, so a translation must also end in "1." for the version to
    // read correctly.
    juce::String message = juce::translate ("Drop to Update to 1.");
    if (v < 10)
        return message + "0." + juce::String (v);
    return message + juce::String (v / 10) + "." + juce::String (v % 10);
}

juce::String grooveDropMessage (const juce::String& name, int base, bool keepRetime)
{
    // Each text opens a bracket that the retime text added last closes, so translations of both
    // halves must keep their bracket.
    static constexpr const char* bases[5] = { "(With 1/4 as base", "(With 1/8 as base", "(With 1/8T as base",
                                              "(With 1/16 as base", "(Using closest 1/16" };
    // The file name is joined after translation, so the key stays the same for every file. Base 2
    // with the rate kept, for a file named Funk, gives the heading, Funk, a blank line and "(With
    // 1/8 as base - Adapted to Retime Rate)".
    auto message = juce::translate ("Drop to Import Groove:\n") + name + "\n\n";
    if (base >= 1 && base <= 5)
        message += juce::translate (bases[base - 1]);
    message += juce::translate (keepRetime ? " - Adapted to Retime Rate)\n" : " - set Retime Rate from MIDI File)\n");
    return message;
}

juce::String helpText (int index, bool presetPacks, const juce::String& exportFolder)
{
    // This test must come before the table is read, since the index is used unchecked from here
    // on.
    if (index < 0 || index >= kHelpTexts)
        return {};
    // A null entry marks a text composed below, so each one needs its own case in the switch. An
    // entry left out at the end of the table would also be null.
    if (kFixedHelp[index] != nullptr)
        return juce::translate (kFixedHelp[index]);
    switch (index)
    {
        case 11:
            // The folder is added outside the translation, since a key containing it would differ
            // for each user.
            return juce::translate ("Set custom export folder, current is: ") + exportFolder;
        case 27:
            // Only the two sentences are translated. The addresses, the blanks and the slash are
            // joined around them and stay the same in every language.
            return juce::translate ("Visit our web site at ") + MakerAddresses::site + blanks (14) + "/" + blanks (14)
                   + juce::translate ("Right-click to watch our videos at ") + MakerAddresses::videos;
        case 28:
            // Here the whole sentence is joined first and then translated, so its key includes the
            // runs of 17 and 15 blanks exactly as built.
            return juce::translate ("Mark this preset as favorite." + blanks (17) + "Favorites appear in a separate list."
                                    + blanks (15) + "Right-click to move category.");
        case 29:
            return juce::translate ("Load next random preset (Right-click = Previous)." + blanks (5) + "SHIFT: randomize MOD FX."
                                    + blanks (5) + "ALT: randomize Reroderu and LFE." + blanks (5)
                                    + "CTRL/CMD: randomize OSC & WARP.");
        case 33:
            // The two save texts differ in their last hint and also in their runs of blanks, so
            // they are separate keys and each needs its own translation.
            if (presetPacks)
                return juce::translate ("Save current preset." + blanks (24) + "SHIFT: delete." + blanks (27)
                                        + "ALT: export to desktop." + blanks (27) + "Right-click to move to another pack");
            return juce::translate ("Save current preset." + blanks (17) + "SHIFT: delete." + blanks (23) + "ALT: export to desktop."
                                    + blanks (17) + "SEVERAL CLICKS: Generate Random Names");
        case 34:
            return juce::translate ("Input meter." + blanks (12) + "Click to enlarge.");
        case 35:
            return juce::translate ("Output meter." + blanks (12) + "Click to enlarge.");
        case 36:
            return juce::translate ("LOCK controls when loading preset." + blanks (16) + "Right-click to access USER LOCK.");
        // Reached only by an index whose table entry is null and which has no case above. The
        // widget then gets an empty help text rather than a null pointer passed to `translate`.
        default:
            return {};
    }
}
}
