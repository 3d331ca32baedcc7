// Display texts of numeric parameter values (number, integer, note name, fraction, ratio) and the
// reverse parsing, with an optional logarithm, a scale and an offset.
#pragma once

#include <string>

namespace ziv::pi::param
{

class HelperDispNum
{
public:
    enum Preset : int
    {
        Preset_FLOAT_STD = 0,   // the value
        Preset_FLOAT_PERCENT,   // x 100
        Preset_FLOAT_MILLI,     // x 1000 (seconds shown in ms)
        Preset_FLOAT_MICRO,     // x 1000000
        Preset_DB,              // 20 log10 of a gain
        Preset_DB_FROM_LOG2,    // 20 log10 (2) per doubling
        Preset_INT_BASE_0,      // integer
        Preset_INT_BASE_1,      // integer counted from 1
        Preset_MIDI_NOTE,       // note number as a note name
        Preset_FREQ_SEMITONES,  // 12 log2 of a ratio
        Preset_FREQ_CENTS,      // 1200 log2 of a ratio
        Preset_FREQ_NOTE,       // a frequency in Hz as a note name (440 Hz = note 69)
        Preset_FRAC_STD,        // mixed fraction
        Preset_RATIO,           // 'x:1' from 1 up, '1:x' below
        Preset_RATIO_INV,       // '1:x' from 1 up, 'x:1' below

        Preset_NBR_ELT
    };

    enum Kind : int
    {
        Kind_FLOAT = 0,
        Kind_INT,
        Kind_NOTE,
        Kind_FRAC,
        Kind_RATIO,
        Kind_RATIO_INV,

        Kind_NBR_ELT
    };

    static constexpr int _err_conv = -1000;
    static constexpr int _max_txt_len = 1023; // limit of every intermediate text, in bytes

    // Sets kind, log flag, scale and offset together; a preset above 14 changes nothing.
    void set_preset (Preset preset) noexcept;
    // Clamp bounds of parsed natural values (natural units, min <= max).
    void set_range (double val_min, double val_max) noexcept;
    // printf format for one double, used by the number, integer and ratio kinds ("%.1f").
    void set_print_format (const char* format_0);
    // Scale applied to the (possibly logarithmic) value before display, non-zero.
    void set_scale (double mult) noexcept { _mult = mult; }
    // Added after the scale, in display units.
    void set_offset (double offset) noexcept { _offset = offset; }
    // Display kind, 0 to 5.
    void set_kind (Kind kind) noexcept { _kind = kind; }
    // true: display the natural logarithm of the value.
    void set_log (bool log_flag) noexcept { _log_flag = log_flag; }

    double get_scale () const noexcept { return _mult; }
    double get_offset () const noexcept { return _offset; }
    double get_val_min () const noexcept { return _val_min; }
    double get_val_max () const noexcept { return _val_max; }
    Kind get_kind () const noexcept { return _kind; }
    bool get_log () const noexcept { return _log_flag; }
    const std::string& get_print_format () const noexcept { return _print_format; }

    // Writes the display text of a natural value: at most max_len bytes plus the NUL, never
    // cutting a UTF-8 character. txt_0 must hold max_len + 1 bytes.
    void conv_to_str (double val, char* txt_0, long max_len) const;

    // Parses a display text. On success writes the natural value, clamped to the range, and
    // returns 0; otherwise returns _err_conv and leaves val unchanged.
    int conv_from_str (const char* txt_0, double& val) const;

    // Fraction u/t close to x in [0, 1) whose text fits within about max_len characters; the
    // denominators are tried from a fixed list.
    static void find_frac (int& num, int& den, double x, long max_len);

private:
    void conv_note (char* buf_0, double v) const;
    void conv_frac (char* buf_0, double v, long max_len) const;
    int parse_number (double& d, const char* txt_0) const;

    double _mult = 1.0;
    double _offset = 0.0;
    double _val_max = 0.0;
    double _val_min = 0.0;
    std::string _print_format = "%f";
    Kind _kind = Kind_FLOAT;
    bool _log_flag = false;
};

} // namespace ziv::pi::param
