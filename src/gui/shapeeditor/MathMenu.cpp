// The math cascade table, its submenu and the menu results.
#include "gui/shapeeditor/MathMenu.h"

namespace sorbel::shapeeditor
{
namespace
{
// Holds the table of math operations and translates between it and a popup menu.
// createMathTransformMenu gives each item a number made of a base plus a payload, and
// applyMathResult takes the picked number apart again and updates op or opt. The two must
// therefore agree on the bases and ranges. A row's position equals its id, which lets the menu
// code index the table directly, so new rows belong at the end and existing ones must not be
// reordered. The third column is an index into kCategories. The tables are constant, and the
// current choice lives with the caller.
constexpr SORBEL_MATH_MENU_ENTRY kEntries[kMathOperations] = {
    { 0, "Normal", 0 },
    { 1, "Add Centered", 1 },
    { 2, "Gain x2", 1 },
    { 3, "Min", 1 },
    { 4, "Phase", 4 },
    { 5, "Speed Map", 4 },
    { 6, "Subtract Centered", 1 },
    { 7, "Max", 1 },
    { 8, "Abs Difference", 1 },
    { 9, "Ring Mod", 1 },
    { 10, "Safe Divide", 1 },
    { 11, "Average Geometric", 1 },
    { 12, "Sine", 2 },
    { 13, "Cosine", 2 },
    { 14, "Tanh", 2 },
    { 15, "Atan", 2 },
    { 16, "Power", 2 },
    { 17, "Log", 2 },
    { 18, "Exp", 2 },
    { 19, "Wavefold", 2 },
    { 20, "Wrap", 2 },
    { 21, "Hard Clip", 2 },
    { 22, "Soft Clip", 2 },
    { 23, "Rectify", 2 },
    { 24, "Quantize", 2 },
    { 25, "Chebyshev", 2 },
    { 26, "Waveshaper B", 3 },
    { 27, "Compose Ab", 3 },
    { 28, "Inverse Shaper", 3 },
    { 29, "Symmetry", 3 },
    { 30, "Phase Scale", 4 },
    { 31, "Phase Sine", 4 },
    { 32, "Phase Fold", 4 },
    { 33, "Phase Mirror", 4 },
    { 34, "Time Gate", 4 },
    { 35, "Time Slice", 4 },
    { 36, "Time Blur", 4 },
    { 37, "Time Sharpen", 4 },
    { 38, "Derivative", 5 },
    { 39, "Second Derivative", 5 },
    { 40, "Integral", 5 },
    { 41, "Curvature", 5 },
    { 42, "Convolution", 6 },
    { 43, "Correlation", 6 },
    { 44, "Harmonic Levels", 7 },
    { 45, "Harmonic Phase", 7 },
    { 46, "Spectral Gate", 6 },
    { 47, "Spectral Mask", 6 },
    { 48, "Spectral Min", 6 },
    { 49, "Spectral Max", 6 },
    { 50, "Spectral Magnitude Cross", 6 },
    { 51, "Spectral Phase Cross", 6 },
    { 52, "Spectral Shift", 6 },
    { 53, "Spectral Stretch", 6 },
    { 54, "Spectral Warp", 6 },
    { 55, "Spectral Blur", 6 },
    { 56, "Spectral Mirror", 6 },
    { 57, "Even Odd", 7 },
    { 58, "Harmonic Quantize", 7 },
    { 59, "Harmonic Dispersion", 7 },
    { 60, "Asymmetric", 2 },
    { 61, "Harmonic Modulo", 7 },
    { 62, "Average Arithmetic", 8 },
    { 63, "Average Harmonic", 8 },
    { 64, "Average Rms", 8 },
    { 65, "Average Cubic", 8 },
    { 66, "Screen", 8 },
    { 67, "Overlay", 8 },
    { 68, "Hard Light", 8 },
    { 69, "Soft Light", 8 },
    { 70, "Color Dodge", 8 },
    { 71, "Color Burn", 8 },
    { 72, "Exclusion", 8 },
    { 73, "Pin Light", 8 },
    { 74, "Vivid Light", 8 },
    { 75, "Linear Light", 8 },
    { 76, "Hard Mix", 8 },
    { 77, "Negation", 8 },
    { 78, "Phoenix", 8 },
    { 79, "Reflect", 8 },
    { 80, "Glow", 8 },
    { 81, "Soft Min", 8 },
    { 82, "Soft Max", 8 },
    { 83, "Distance Circle", 8 },
    { 84, "Angle Ab", 8 },
    { 85, "Rational Blend", 8 },
    { 86, "Sine Drive", 9 },
    { 87, "Triangle Drive", 9 },
    { 88, "Parabolic Drive", 9 },
    { 89, "Cubic Blend", 9 },
    { 90, "Quintic Blend", 9 },
    { 91, "Sqrt Blend", 9 },
    { 92, "Softsign Drive", 9 },
    { 93, "Erf Drive", 9 },
    { 94, "Asin Shape", 9 },
    { 95, "Atan Fold", 9 },
    { 96, "Gaussian Shape", 9 },
    { 97, "Lorentz Shape", 9 },
    { 98, "Diode Positive", 9 },
    { 99, "Diode Negative", 9 },
    { 100, "Dead Zone", 9 },
    { 101, "Center Boost", 9 },
    { 102, "Peak Compress", 9 },
    { 103, "Peak Expand", 9 },
    { 104, "Bipolar Offset", 9 },
    { 105, "Variable Pivot", 9 },
    { 106, "Power Unipolar", 9 },
    { 107, "Smoothstep Blend", 9 },
    { 108, "Smootherstep Blend", 9 },
    { 109, "Beta Window", 9 },
    { 110, "Sinc Shape", 9 },
    { 111, "Ripple Shape", 9 },
    { 112, "Logistic Map", 9 },
    { 113, "Logistic Iterate", 9 },
    { 114, "Tent Map", 9 },
    { 115, "Modulo B", 9 },
    { 116, "Remainder B", 9 },
    { 117, "Positive Fold", 9 },
    { 118, "Negative Fold", 9 },
    { 119, "Polarity Threshold", 9 },
    { 120, "Sign Multiply", 9 },
    { 121, "Amplitude Gate", 9 },
    { 122, "Amplitude Reject", 9 },
    { 123, "Threshold Step", 9 },
    { 124, "Threshold Soft", 9 },
    { 125, "Crush Floor", 10 },
    { 126, "Crush Ceil", 10 },
    { 127, "Bitcrush", 10 },
    { 128, "Crush Mulaw", 10 },
    { 129, "Crush Log", 10 },
    { 130, "Crush Error", 10 },
    { 131, "Crush Dither", 10 },
    { 132, "Crush Stochastic", 10 },
    { 133, "Crush Threshold Grid", 10 },
    { 134, "Crush Power Grid", 10 },
    { 135, "Bit And", 11 },
    { 136, "Bit Or", 11 },
    { 137, "Bit Xor", 11 },
    { 138, "Bit Nand", 11 },
    { 139, "Bit Nor", 11 },
    { 140, "Bit Xnor", 11 },
    { 141, "Bit Left", 11 },
    { 142, "Bit Right", 11 },
    { 143, "Bit Rotate Left", 11 },
    { 144, "Bit Rotate Right", 11 },
    { 145, "Bit Flip One", 11 },
    { 146, "Bit Clear One", 11 },
    { 147, "Bit Set One", 11 },
    { 148, "Bit Keep Low", 11 },
    { 149, "Bit Reverse Blend", 11 },
    { 150, "Bit Gray Encode", 11 },
    { 151, "Bit Gray Decode", 11 },
    { 152, "Bit Popcount", 11 },
    { 153, "Bit Interleave", 11 },
    { 154, "Byte Swap Blend", 11 },
    { 155, "Sample Hold", 12 },
    { 156, "Time Nearest", 12 },
    { 157, "Time Linear Grid", 12 },
    { 158, "Time Reverse Blend", 12 },
    { 159, "Time Pingpong", 12 },
    { 160, "Time Repeat", 12 },
    { 161, "Time Power", 12 },
    { 162, "Time Log", 12 },
    { 163, "Time Exp", 12 },
    { 164, "Time Swing", 12 },
    { 165, "Time Sine Warp", 12 },
    { 166, "Time Triangle Warp", 12 },
    { 167, "Time Jitter", 12 },
    { 168, "Time Block Jitter", 12 },
    { 169, "Time Slice Reverse", 12 },
    { 170, "Time Slice Alternate", 12 },
    { 171, "Time Slice Rotate", 12 },
    { 172, "Time Slice Shuffle", 12 },
    { 173, "Time Duty", 12 },
    { 174, "Time Window Hann", 12 },
    { 175, "Time Window Triangle", 12 },
    { 176, "Time Window Gaussian", 12 },
    { 177, "Time Comb Add", 12 },
    { 178, "Time Comb Subtract", 12 },
    { 179, "Time Comb Three", 12 },
    { 180, "Time Echo Decay", 12 },
    { 181, "Time Ring Delay", 12 },
    { 182, "Time Min Delay", 12 },
    { 183, "Time Max Delay", 12 },
    { 184, "Time Diff Delay", 12 },
    { 185, "Time Phase Quadrature", 12 },
    { 186, "B Slope Phase", 12 },
    { 187, "B Amplitude Lookup", 12 },
    { 188, "B Inverse Lookup", 12 },
    { 189, "B Phase Ring", 12 },
    { 190, "B Phase Select", 12 },
    { 191, "Local Dilate", 13 },
    { 192, "Local Erode", 13 },
    { 193, "Local Midrange", 13 },
    { 194, "Local Range", 13 },
    { 195, "Local Mean", 13 },
    { 196, "Local Rms", 13 },
    { 197, "Local Median", 13 },
    { 198, "Local Percentile", 13 },
    { 199, "Local Variance", 13 },
    { 200, "Local Normalize", 13 },
    { 201, "Local Peak Residual", 13 },
    { 202, "Local Valley Residual", 13 },
    { 203, "Local Contrast", 13 },
    { 204, "Local Edge", 13 },
    { 205, "Local Rank", 13 },
    { 206, "Local Trimmed Mean", 13 },
    { 207, "Filter Lowpass 1", 14 },
    { 208, "Low Pass", 14 },
    { 209, "Filter Lowpass 4", 14 },
    { 210, "Filter Lowpass Brick", 14 },
    { 211, "Filter Highpass 1", 14 },
    { 212, "Filter Highpass 2", 14 },
    { 213, "Filter Highpass 4", 14 },
    { 214, "Filter Highpass Brick", 14 },
    { 215, "Filter Bandpass", 14 },
    { 216, "Filter Notch", 14 },
    { 217, "Filter Low Shelf", 14 },
    { 218, "Filter High Shelf", 14 },
    { 219, "Filter Tilt", 14 },
    { 220, "Filter Resonant Lp", 14 },
    { 221, "Filter Resonant Hp", 14 },
    { 222, "Filter Formant Pair", 14 },
    { 223, "Filter Comb Cos", 14 },
    { 224, "Filter Comb Sine", 14 },
    { 225, "Filter Comb Teeth", 14 },
    { 226, "Filter Comb Reject", 14 },
    { 227, "Filter Allpass", 14 },
    { 228, "Filter Allpass Double", 14 },
    { 229, "Spectral Phase Quantize", 15 },
    { 230, "Spectral Phase Flatten", 15 },
    { 231, "Spectral Phase Negate", 15 },
    { 232, "Spectral Phase Random", 15 },
    { 233, "Spectral Phase Alternate", 15 },
    { 234, "Spectral Phase Sine", 15 },
    { 235, "Spectral Phase Log", 15 },
    { 236, "Spectral Phase Cubic", 15 },
    { 237, "Spectral Phase Hilbert", 15 },
    { 238, "Spectral Mag Power", 15 },
    { 239, "Spectral Mag Sqrt", 15 },
    { 240, "Spectral Mag Log", 15 },
    { 241, "Spectral Mag Crush", 15 },
    { 242, "Spectral Mag Clip", 15 },
    { 243, "Spectral Mag Soft", 15 },
    { 244, "Spectral Whiten", 15 },
    { 245, "Spectral Random Mask", 15 },
    { 246, "Spectral Peaks", 15 },
    { 247, "Spectral Valleys", 15 },
    { 248, "Harmonic Primes", 15 },
    { 249, "Harmonic Squares", 15 },
    { 250, "Harmonic Powers Two", 15 },
    { 251, "Harmonic Fibonacci", 15 },
    { 252, "Harmonic Triangular", 15 },
    { 253, "Harmonic Group Alternate", 15 },
    { 254, "Harmonic Binary Parity", 15 },
    { 255, "Harmonic Octave Mask", 15 },
    { 256, "Spectral Cross Real", 15 },
    { 257, "Spectral Cross Imag", 15 },
    { 258, "Spectral Complex Divide", 15 },
    { 259, "Spectral Complex Screen", 15 },
    { 260, "Spectral Mag Average", 15 },
    { 261, "Spectral Mag Difference", 15 },
    { 262, "Spectral Phase Sum", 15 },
    { 263, "Spectral Phase Difference", 15 },
    { 264, "Spectral Bin Reverse", 15 },
    { 265, "Spectral Bin Neighbor", 15 },
    { 266, "Spectral Bin Difference", 15 },
    { 267, "Spectral Bin Product", 15 },
    { 268, "Spectral Bin Hold", 15 },
    { 269, "Spectral Bin Median", 15 },
    { 270, "Multiply", 1 },
    { 271, "Gain", 1 },
    { 272, "Add", 1 },
    { 273, "Subtract", 1 },
    { 274, "Divide Unipolar", 1 },
    { 275, "Geometric Unipolar", 1 },
    { 276, "Rectify Positive", 2 },
    { 277, "Rectify Negative", 2 },
    { 278, "Saturate", 2 },
    { 279, "Atan Drive", 2 },
    { 280, "Phase Forward", 4 },
    { 281, "Phase Backward", 4 },
    { 282, "Power Up", 2 },
    { 283, "Power Down", 2 },
    { 284, "Square", 1 },
    { 285, "Cube", 1 },
    { 286, "Fourth Power", 1 },
    { 287, "Square Bipolar", 1 },
    { 288, "Cube Bipolar", 1 },
    { 289, "Fourth Power Bipolar", 1 },
    { 290, "Sin A Mix", 16 },
    { 291, "Sin 2A Mix", 16 },
    { 292, "Sin 3A Mix", 16 },
    { 293, "Sin 4A Mix", 16 },
    { 294, "Sin A^2 Mix", 16 },
    { 295, "Sin A^3 Mix", 16 },
    { 296, "Cos A Mix", 16 },
    { 297, "Cos 2A Mix", 16 },
    { 298, "Cos 3A Mix", 16 },
    { 299, "Cos 4A Mix", 16 },
    { 300, "Cos A^2 Mix", 16 },
    { 301, "Cos A^3 Mix", 16 },
    { 302, "Tanh A Mix", 16 },
    { 303, "Tanh 2A Mix", 16 },
    { 304, "Tanh 3A Mix", 16 },
    { 305, "Tanh 4A Mix", 16 },
    { 306, "Tanh A^2 Mix", 16 },
    { 307, "Tanh A^3 Mix", 16 },
    { 308, "Atan A Mix", 16 },
    { 309, "Atan 2A Mix", 16 },
    { 310, "Atan 3A Mix", 16 },
    { 311, "Atan 4A Mix", 16 },
    { 312, "Atan A^2 Mix", 16 },
    { 313, "Atan A^3 Mix", 16 },
};

// Indexed by the category number of a table row: row 208 has category 14 and so appears under
// "Filters". Inserting a name in the middle would shift the rows behind it into the wrong submenu.
// Index 0 is used by row 0 alone and gets no submenu.
constexpr const char* kCategories[kMathCategories] = { "Source", "Arithmetic", "Nonlinear", "Function", "Time / Phase",
                                                       "Differential", "Spectral", "Harmonic", "Blend", "Shaping", "Crush",
                                                       "Bitwise", "Time / Resample", "Local / Morphology", "Filters",
                                                       "Spectral Extra", "Trigo / Shaping" };

// The order here is the order shown at the top of the menu, so "Gain" (271) comes before
// "Multiply" (270). The ids index kEntries without a bounds check, so each must be the id of an
// existing row.
constexpr int kQuick[] = { 271, 270, 272, 273, 3, 7, 9, 278, 19, 21, 127, 155, 4, 5, 26, 208, 25, 42 };
// A count shares one integer with the option flags, so it must not use a bit that belongs to
// kMathFlags. The largest count also has to stay within the 2048 limit that applyMathResult
// accepts; a bigger one would need that limit raised too.
constexpr int kPointCounts[] = { 16, 32, 64, 128, 256, 512, 1024, 2048 };

// A linear search over a short list, used to keep an operation from being offered twice, once at
// the top and again in its category.
bool inQuickList (int id) noexcept
{
    for (int q : kQuick)
        if (q == id)
            return true;
    return false;
}
}

// The span points at constant data with static lifetime, so callers may keep it. Its length is
// part of the type and is tied to kMathOperations.
std::span<const SORBEL_MATH_MENU_ENTRY, kMathOperations> mathEntries() noexcept { return kEntries; }

// An index outside the table gives an empty string and not a null pointer, so the result can be
// used as text without a test.
const char* mathCategoryName (int category) noexcept
{
    return category >= 0 && category < kMathCategories ? kCategories[category] : "";
}

// Exposes the same ids, in the same order, as the top section of the menu.
std::span<const int> mathQuickList() noexcept { return kQuick; }

// Builds a new menu from the current state: op decides which operation is ticked, and opt holds
// the point count together with the flag bits. Nothing is changed here; the number the menu
// returns has to go through applyMathResult. JUCE reports 0 for a dismissed menu, so no item may
// end up with the number 0.
juce::PopupMenu createMathTransformMenu (int op, int opt)
{
    juce::PopupMenu menu;
    // Operation 0 has the bare base as its number. It is added by hand because the category loop
    // below starts at 1 and would pass over it.
    menu.addItem (kMathOpResult, "Normal (Source)", true, op == 0);
    menu.addSeparator();
    // Item numbers are the base plus the id, not the position in the list, so the quick list can
    // be rearranged without affecting decoding.
    for (int id : kQuick)
        menu.addItem (kMathOpResult + id, kEntries[id].name, true, op == id);
    menu.addSeparator();
    for (int c = 1; c < kMathCategories; ++c)
    {
        juce::PopupMenu sub;
        // The whole table is scanned for each category, so rows of one category need not be
        // adjacent: "Arithmetic" collects ids 1 and 2 as well as 284 to 289. Items appear in id
        // order, and quick entries such as 7, "Max", are passed over.
        for (const auto& e : kEntries)
            if (e.category == c && ! inQuickList (e.id))
                sub.addItem (kMathOpResult + e.id, e.name, true, op == e.id);
        // A category whose rows were all in the quick list would leave an empty submenu, so it is
        // dropped.
        if (sub.getNumItems() > 0)
            menu.addSubMenu (kCategories[c], sub);
    }
    menu.addSeparator();
    // Clearing the flag bits leaves the plain point count. With 256 points and the normalize flag
    // set, this gives 256.
    const int count = opt & ~kMathFlags;
    juce::PopupMenu points;
    // A count of zero stands for "Same", and its item uses the bare base number.
    points.addItem (kMathPointsResult, "Same", true, count == 0);
    points.addSeparator();
    // A stored count that is not in the list leaves the entire submenu without a tick.
    for (int n : kPointCounts)
        points.addItem (kMathPointsResult + n, juce::String (n), true, count == n);
    menu.addSubMenu ("Points", points);
    menu.addItem (kMathCloseResult, "Close Curve", true, (opt & kMathCloseCurve) != 0);
    menu.addItem (kMathNormalizeResult, "Normalize", true, (opt & kMathNormalize) != 0);
    // Greyed out while op is 0. The tick still follows the stored flag, so the item can be ticked
    // and disabled together.
    menu.addItem (kMathGroupResult, "New Math Group", op != 0, (opt & kMathNewGroup) != 0);
    return menu;
}

// Decodes one menu result into op or opt. It returns true for a recognised result, even if the
// stored value stays the same, and false with both arguments untouched otherwise. The tests run in
// order and the first match wins, so the number ranges of toggles, point counts and operations
// must not overlap.
bool applyMathResult (int result, int& op, int& opt) noexcept
{
    if (result == kMathCloseResult || result == kMathNormalizeResult || result == kMathGroupResult)
    {
        // Exclusive or flips one flag and keeps the remaining bits: the first pick of "Normalize"
        // turns it on and the next turns it off, while the point count stays.
        opt ^= result == kMathCloseResult ? kMathCloseCurve : result == kMathNormalizeResult ? kMathNormalize : kMathNewGroup;
        return true;
    }
    // The bare base means "Same", and offsets 1 to 2048 are point counts. Offsets in that range
    // are accepted even if the menu does not list them.
    if (result == kMathPointsResult || (result > kMathPointsResult && result <= kMathPointsResult + 2048))
    {
        // Swaps the count and carries the flags over. If opt holds 64 plus the normalize flag,
        // picking 256 gives 256 plus the same flag, and "Same" leaves just the flag.
        opt = (result - kMathPointsResult) | (opt & kMathFlags);
        return true;
    }
    // The upper bound is exclusive, so the highest accepted offset is the id of the table's last
    // row.
    if (result >= kMathOpResult && result < kMathOpResult + kMathOperations)
    {
        // The offset is the operation id: the base plus 21 selects "Hard Clip". Since opt is left
        // alone, the point count and flags carry over to the new operation.
        op = result - kMathOpResult;
        return true;
    }
    // A dismissed menu ends up here, so the caller can skip its update when the result is false.
    return false;
}
}
