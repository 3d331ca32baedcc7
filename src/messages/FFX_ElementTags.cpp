// Tag properties of a display record, read from the control's label tag string.
#include "messages/FFX_Element.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
// Reads an integer the way the C library's atoi does: blanks, a sign, digits; 0 without digits.
// Digits past the range of int saturate instead of overflowing.
int read_int (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    // At most one sign is consumed, so "--5" stops at the second minus and reads as 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9')
    {
        // The cap is one above INT32_MAX so that its negation is exactly INT32_MIN; the final
        // clamp brings a positive 2147483648 down to INT32_MAX. Capping at each digit also keeps v
        // * 10 well inside long long, however many digits follow.
        v = std::min (v * 10 + (int) (*p++ - '0'), (long long) INT32_MAX + 1);
    }
    v = negative ? -v : v;
    return (int) juce::jlimit ((long long) INT32_MIN, (long long) INT32_MAX, v);
}

// The part of the label a rule looks at, split at the first ':'. For "OSC:NAME_X:" the first_tag
// is "OSC", first_tag_colon is "OSC:" and after_colon is "NAME_X:".
enum class Where { label, first_tag, first_tag_colon, after_colon };
enum class Test { contains, starts };

// One yes/no property: `field` becomes 1 when `text` passes `test` in the chosen part of the
// label, else 0. The member pointer lets one loop fill many fields, so a new plain test needs a
// field and a table row, but no new code.
struct Rule
{
    int32_t FFX_PROPS::*field;
    Where where;
    Test test;
    const char* text;
    bool anyCase;
};

#define P(f) &FFX_PROPS::f
// These are evaluated again on every parse, so they follow a changed label. The ISNOTE row
// includes the colon in its subject, which means the first tag must end in "NOTE"; a label without
// a colon never matches it.
const Rule kLaterRules[] = {
    { P (ISNOTE), Where::first_tag_colon, Test::contains, "NOTE:", true },
    { P (ISPHASEGLOBAL), Where::label, Test::contains, ":NAME_OSC_PHASE_GLOBAL:", true },
    { P (ISCHAOS), Where::first_tag, Test::contains, "CHAOS", true },
    { P (HASMORPHSRC), Where::label, Test::contains, ":MORPHMENUSRC", false },
    { P (FREEZEIN1), Where::label, Test::contains, ":FREEZEIN1", false },
    { P (FREEZEIN2), Where::label, Test::contains, ":FREEZEIN2", false },
    { P (FREEZEINON), Where::label, Test::contains, ":FREEZEINON", false },
    { P (ISFILTER), Where::label, Test::starts, "FILTER", false },
    { P (FREEZEOUT), Where::label, Test::contains, ":FREEZEOUT", false },
    { P (ISRATE), Where::first_tag, Test::contains, "RATE", true },
    { P (PITCH24), Where::after_colon, Test::contains, "PITCH24", true },
    { P (PITCH1212), Where::after_colon, Test::contains, "PITCH1212", true },
    { P (SEEDSHAPETYPE), Where::after_colon, Test::contains, "SEEDSHAPETYPE", true },
    { P (ISVISUAL), Where::label, Test::contains, ":VISUAL", true },
    { P (ISMIDISHOT), Where::label, Test::contains, "MIDISHOT", true },
    { P (ISKICKEDIT), Where::label, Test::contains, ":KICKEDIT(", true },
    { P (ISLFEMULTADSR), Where::label, Test::contains, "LFE:NAME_LFE Mult ADSR", true },
    { P (ISVELTOLFE), Where::label, Test::contains, ":NAME_VEL to LFE RESPONS:", true },
    { P (ISSTARTDELAY), Where::label, Test::contains, ":NAME_Start Delay:", true },
    { P (INVISU), Where::label, Test::contains, ":INVISU", true },
    { P (ISDISPLAY), Where::label, Test::contains, ":ISDISPLAY", true },
    { P (ISRATEMAIN), Where::label, Test::contains, "*RATE:NAME_Rate Main:LFORATE1::", true },
    { P (HASPOINTNAME), Where::label, Test::contains, ":POINTNAME[", true },
    { P (ISTHEME), Where::label, Test::contains, ":ISTHEME", false },
    { P (ISMAINOSC), Where::label, Test::contains, "*MAIN OSC:", true },
    { P (ISMODFXSELECT), Where::label, Test::contains, "NAME_SELECT MODULATION FX", true },
    { P (ISFILTERCIRCUIT), Where::label, Test::contains, "FILTER CIRCUIT", true },
    { P (ISRIRORIROZLEVEL), Where::label, Test::contains, "RIRORIROZ::Riroriroz Reverb Level", true },
    { P (ISPOSTSLAVE1), Where::label, Test::contains, "POST:SLAVE1", true },
    { P (ISMORPHDST1), Where::label, Test::contains, ":MORPHMENUDST1:", true },
    { P (ISUNISON), Where::label, Test::contains, ":ISUNISON", false },
    { P (ISLFOMORPHDST6), Where::label, Test::contains, "LFO:MORPHMENUDST6:", false },
    { P (ISLFORATE6), Where::label, Test::contains, "NAME_LFO Rate:LFORATE6", false },
    { P (ISLFOMORPH6), Where::label, Test::contains, "NAME_LFO Morph:MORPHMENUSRC6", false },
    { P (ISLFERATE1), Where::label, Test::contains, "NAME_LFE Rate:LFORATE1", false },
    { P (ISLFEMORPH1), Where::label, Test::contains, "NAME_LFE Morph:MORPHMENUSRC1", false },
    { P (ISOSCSHAPE), Where::label, Test::contains, "OSC:NAME_OSC Shape:", false },
    { P (ISMODFXSHAPE), Where::label, Test::contains, "OSC:NAME_MOD FX Shape:", false },
    { P (ISMENUSYMBOL), Where::label, Test::contains, ":ISMENUSYMBOL:", true },
    { P (ISLFEMORPHDST1), Where::label, Test::contains, "LFE:MORPHMENUDST1:", false },
    { P (ISZIDURE), Where::label, Test::starts, "ZIDURE:", false },
    { P (ISBOW), Where::label, Test::starts, "BOW:", false },
    { P (ISHRMN), Where::label, Test::starts, "HRMN:", false },
    { P (ISFLIP), Where::label, Test::starts, "FLIP:", false },
    { P (ISSCALE), Where::label, Test::starts, "*SCALE:", false },
    { P (ISSTRENGTH), Where::label, Test::starts, "+STRENGTH:NAME_", false },
    { P (ISSYM), Where::label, Test::starts, "SYM:NAME_SYMETRY", false },
    { P (ISWARPMODE), Where::label, Test::contains, ":NAME_Warp Mode:", false },
    { P (ISCHORD), Where::label, Test::starts, "CHORD:", false },
    { P (ISUNISONSPREAD), Where::label, Test::contains, ":NAME_Unison-X Spread:", false },
    { P (ISCUTOFFSLAVE1), Where::label, Test::contains, ":NAME_FILTER Cutoff:SLAVE1", false },
    { P (ISFILTERON), Where::label, Test::contains, ":NAME_Filter ON:MASTER1", false },
};

// The first group: set once, while the field is still unset.
const Rule kFirstRules[] = {
    { P (ISBIPOLAR), Where::label, Test::contains, ":ISBIPOLAR:", true },
    { P (ISRESPONS), Where::label, Test::contains, ":ISRESPONS:", true },
    { P (ISZOOMABLE), Where::label, Test::contains, ":ISZOOMABLE:", true },
    { P (ISTHISONE1), Where::label, Test::contains, ":ISTHISONE1:", true },
    { P (DBCLRAND), Where::label, Test::contains, ":DBCLRAND:", true },
    { P (ISLIN), Where::label, Test::starts, "LIN:", false },
    { P (UPDATEALLPROC), Where::label, Test::contains, ":UPDATEALLPROC", false },
    { P (MOUSEUPDEFAULT), Where::label, Test::contains, ":MOUSEUPDEFAULT", false },
    { P (ISDYNA), Where::label, Test::contains, ":ISDYNA:", true },
    { P (ISCHO), Where::label, Test::contains, ":ISCHO:", true },
};
#undef P

bool holds (const juce::String& subject, Test test, const char* text, bool anyCase)
{
    // `starts` accepts the text only at the very beginning of the subject, so "BOW:" further along
    // a label does not count.
    if (test == Test::starts)
        return anyCase ? subject.startsWithIgnoreCase (text) : subject.startsWith (text);
    return anyCase ? subject.containsIgnoreCase (text) : subject.contains (text);
}

int count_of (const juce::String& label, const char* tag)
{
    int n = 0;
    // The search resumes one character after the last hit, not after the whole tag; the tags
    // counted here begin with ':' and hold no second one, so no hit is counted twice.
    for (int at = label.indexOfIgnoreCase (tag); at >= 0; at = label.indexOfIgnoreCase (at + 1, tag))
        ++n;
    return n;
}

// The integer after "<tag>" up to the next ")", for the n-th (from 0) occurrence, ignoring case;
// -1 when there is no such tag or it is not closed.
int value_of_nth (const juce::String& label, const char* tag, int n)
{
    // Starting at -1 makes the first search begin at index 0, and each later one just past the
    // previous hit. With tag ":H(" and n = 1, "X:H(3):H(12)" ends on the second tag and returns
    // 12.
    int at = -1;
    for (int k = 0; k <= n; ++k)
    {
        at = label.indexOfIgnoreCase (at + 1, tag);
        if (at < 0)
            return -1;
    }
    // A tag left open names nothing.
    const auto rest = label.substring (at + (int) std::strlen (tag));
    if (! rest.containsChar (')'))
        return -1;
    // A closed tag without a number, such as ":H()", gives 0, which sets it apart from the -1 of a
    // missing tag.
    return read_int (rest.upToFirstOccurrenceOf (")", false, false));
}

// VISUALDST and its kin: n after the tag up to the next ':' gives n - 1, else -1.
int visual_of (const juce::String& afterColon, const char* tag)
{
    const int at = afterColon.indexOfIgnoreCase (tag);
    if (at < 0)
        return -1;
    // A tag at the end of the label needs no closing ':', as the whole remainder is then read. The
    // label counts from 1 and the result from 0: "VISUALDST3:" gives 2, while "VISUALDST0:" or a
    // tag without digits gives -1.
    const int n = read_int (afterColon.substring (at + (int) std::strlen (tag)).upToFirstOccurrenceOf (":", false, false));
    return n >= 1 ? n - 1 : -1;
}
}

void FFX_copy_text (char (&dest)[FFX_Element::kTextBytes], const char* text)
{
    // Clearing the whole field first supplies the terminator, because at most 127 bytes are copied
    // below. It also leaves no remains of a longer earlier text.
    std::memset (dest, 0, sizeof (dest));
    if (text == nullptr)
        return;
    // The scan is bounded, so a very long text is not walked to its end; anything above 127 takes
    // the cutting path anyway.
    size_t n = strnlen (text, FFX_Element::kTextBytes * 8);
    if (n > sizeof (dest) - 1)
    {
        n = sizeof (dest) - 1;
        // text[n] is the first byte to be dropped. While it is a continuation byte (binary
        // 10xxxxxx) the cut lies inside a character, so it moves back to that character's lead
        // byte. A three-byte character at bytes 126 to 128 moves n from 127 to 126 and is left out
        // whole.
        while (n > 0 && (static_cast<unsigned char> (text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy (dest, text, n);
}

FFX_Element::FFX_Element (const FFX_Element* source, bool)
{
    // A null source yields a record with the defaults from the header.
    if (source == nullptr)
        return;
    // Only the fields listed here are carried over; the label and unit boxes, wh_proportion,
    // groups, default_value, unit, the slot indices and the surface fields keep their defaults.
    // Since props stays at -2, the copy has to parse its label itself. A new field that copies
    // should carry must be added here.
    const auto& s = *source;
    level = s.level;
    node_index = s.node_index;
    host_index = s.host_index;
    type = s.type;
    node_kind = s.node_kind;
    group = s.group;
    x = s.x;
    y = s.y;
    w = s.w;
    h = s.h;
    grid_x = s.grid_x;
    grid_y = s.grid_y;
    shape_count = s.shape_count;
    std::memcpy (colours, s.colours, sizeof (colours));
    std::memcpy (params, s.params, sizeof (params));
    current_in = s.current_in;
    current_out = s.current_out;
    follow_out = s.follow_out;
    std::memcpy (label, s.label, sizeof (label));
    std::memcpy (value_text, s.value_text, sizeof (value_text));
    std::memcpy (value_text_2, s.value_text_2, sizeof (value_text_2));
    flash_level = s.flash_level;
    trail = s.trail;
}

int FFX_Element::get_SHOW_FFX_PRESET (int n) const
{
    // The loop in value_of_nth would not run for a negative n, and text from the start of the
    // label would then be read as if a tag had been found.
    if (n < 0)
        return -1;
    // The length is bounded by the array, so a label that fills all 128 bytes without a NUL is not
    // read past its end.
    const auto text = juce::String::fromUTF8 (label, (int) strnlen (label, sizeof (label)));
    return value_of_nth (text, ":S(", n);
}

void FFX_Element::set_all_FFX_PROPS_FINAL_LABEL()
{
    const auto text = juce::String::fromUTF8 (label, (int) strnlen (label, sizeof (label)));
    // Without a colon the whole label counts as the first tag and afterColon is empty, so the
    // after_colon rules give 0 and the VISUAL values -1.
    const int colon = text.indexOfChar (':');
    const juce::String firstTag = colon >= 0 ? text.substring (0, colon) : text;
    const juce::String firstTagColon = colon >= 0 ? text.substring (0, colon + 1) : text;
    const juce::String afterColon = colon >= 0 ? text.substring (colon + 1) : juce::String();
    // Returns a reference to one of the four strings above, which outlive every use of it, so
    // looping over the tables copies no string.
    auto subject = [&] (Where where) -> const juce::String&
    {
        switch (where)
        {
            case Where::first_tag: return firstTag;
            case Where::first_tag_colon: return firstTagColon;
            case Where::after_colon: return afterColon;
            case Where::label: break;
        }
        return text;
    };
    auto& p = props;

    // The first group.
    auto once = [] (int32_t& field, int32_t value)
    {
        // The value is still worked out on every call; only the store is skipped. A field set by
        // an earlier parse, or by other code beforehand, therefore survives a change of label.
        if (field == -2)
            field = value;
    };
    // These four are on by default and their tags switch them off, so an absent tag gives 1, the
    // reverse of the table rules.
    once (p.TRAIL, text.containsIgnoreCase (":NOTRAIL:") ? 0 : 1);
    once (p.FLASH, text.containsIgnoreCase (":NOFLASH:") ? 0 : 1);
    once (p.BACK, text.containsIgnoreCase (":NOBACK:") ? 0 : 1);
    once (p.EDIT, text.containsIgnoreCase (":NOEDIT:") ? 0 : 1);
    for (const auto& r : kFirstRules)
        once (p.*r.field, holds (subject (r.where), r.test, r.text, r.anyCase) ? 1 : 0);
    if (p.WTSAL == -2)
    {
        // Storing -1 first marks the search as done, so a label without the tag is not searched
        // again. The digits are tried upwards and the lowest wins, wherever it stands:
        // ":WTSAL5:WTSAL2:" gives 2.
        p.WTSAL = -1;
        for (int k = 0; k < 8; ++k)
            if (text.containsIgnoreCase (":WTSAL" + juce::String (k) + ":"))
            {
                p.WTSAL = k;
                break;
            }
    }
    auto unit_tag = [&] (const char* tag)
    {
        const int at = text.indexOfIgnoreCase (tag);
        const auto rest = at >= 0 ? text.substring (at + (int) std::strlen (tag)) : juce::String();
        // A missing or unclosed tag gives 0 here, not the -1 of value_of_nth, so callers cannot
        // tell it from an explicit 0.
        return rest.containsChar (')') ? read_int (rest.upToFirstOccurrenceOf (")", false, false)) : 0;
    };
    once (p.UNITSRC, unit_tag (":ISUNITSRC("));
    once (p.UNITDST, unit_tag (":ISUNITDST("));

    // The level display: either tag asks for it.
    p.SHOWDBVISU = text.containsIgnoreCase (":SHOWDBVISU:") || text.containsIgnoreCase (":NOCURVEDRAW:") ? 1 : 0;

    // The rest, on every call.
    for (const auto& r : kLaterRules)
        p.*r.field = holds (subject (r.where), r.test, r.text, r.anyCase) ? 1 : 0;
    // Both spellings carry the colon, so the first tag has to end in "+LFE" or "+LFE*"; the same
    // text later in the label has no effect.
    p.ISLFE = firstTagColon.containsIgnoreCase ("+LFE:") || firstTagColon.containsIgnoreCase ("+LFE*:") ? 1 : 0;
    p.H_COUNT = count_of (text, ":H(");
    // The last tag decides: ":H(1):H(5)" gives H_COUNT 2 and H_VALUE 5. Without a tag H_VALUE is
    // not written, so H_COUNT tells whether the value belongs to the current label. S_COUNT and
    // S_VALUE work the same way.
    if (p.H_COUNT > 0)
        p.H_VALUE = value_of_nth (text, ":H(", p.H_COUNT - 1);
    p.S_COUNT = count_of (text, ":S(");
    if (p.S_COUNT > 0)
        p.S_VALUE = get_SHOW_FFX_PRESET (p.S_COUNT - 1);
    // The tag is searched without a leading ':' because the split has removed that colon when the
    // tag comes directly after the first one.
    p.VISUALDST = visual_of (afterColon, "VISUALDST");
    p.VISUALRNG = visual_of (afterColon, "VISUALRNG");
    p.VISUALOFS = visual_of (afterColon, "VISUALOFS");
    p.VISUALSHP = visual_of (afterColon, "VISUALSHP");
    int32_t* outvisu[4] = { &p.OUTVISU_1, &p.OUTVISU_2, &p.OUTVISU_3, &p.OUTVISU_4 };
    // k runs from 0 but the tags are numbered from 1, so ":OUTVISU2" sets OUTVISU_2. Only a found
    // tag is written, and on a fresh record the others stay at -2; test these fields for 1, not
    // for non-zero.
    for (int k = 0; k < 4; ++k)
        if (text.containsIgnoreCase (":OUTVISU" + juce::String (k + 1)))
            *outvisu[k] = 1;
}
