// The control surface's model: taking over the element list and deriving from it the special
// elements, the master slots and slave masks, the hide/show map, the active flags and the visual
// links.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceTables.h"
#include "shapes/ShapeShort.h"

#include <cmath>
#include <cstring>
#include <tuple>

using namespace sorbel::gui;

namespace
{
// Takes ownership of a new element list and rebuilds the state the surface derives from it.
// set_FFX_List_And_Rebuilt_OPENGL drops unusable records, finds the special elements, binds
// masters to slaves and builds the hide/show map, in that order, since later steps read what
// earlier ones store. The results live in arrays indexed by list position and bounded by
// kElements, so a dropped record leaves a null hole instead of shifting the others. When values
// change, update_HIDE_SHOW_FFX recomputes visibility from the stored map and ends in
// update_ACTIVE_OR_SLAVE, which combines masters, switches and selectors into one active flag.
juce::String labelOf (const FFX_Element& e)
{
    return juce::String::fromUTF8 (e.label, (int) strnlen (e.label, sizeof (e.label)));
}

// The label without its help text (cut before the last "::").
juce::String tagPartOf (const FFX_Element& e)
{
    const auto text = labelOf (e);
    const int help = text.lastIndexOf ("::");
    return help >= 0 ? text.substring (0, help) : text;
}

// Only exactly 1 counts as set; other values, negative ones included, are off.
bool on (int32_t flag) { return flag == 1; }

// A record the surface can show: finite placement, texts terminated, grid counts that make sense
// (anything outside 1 .. 256 is an empty grid).
bool sanitise (FFX_Element& e)
{
    // A NaN or infinite placement cannot be laid out; the caller deletes such a record.
    if (! std::isfinite (e.x) || ! std::isfinite (e.y) || ! std::isfinite (e.w) || ! std::isfinite (e.h))
        return false;
    // Forces an end into each text, so later reads as C strings stop inside the field.
    e.label[FFX_Element::kTextBytes - 1] = 0;
    e.value_text[FFX_Element::kTextBytes - 1] = 0;
    e.value_text_2[FFX_Element::kTextBytes - 1] = 0;
    // One bad count clears both, so a grid is either whole or empty.
    if (e.grid_x < 1 || e.grid_x > 256 || e.grid_y < 1 || e.grid_y > 256)
        e.grid_x = e.grid_y = 0;
    if (e.props.H_COUNT == -2) // a record whose tags were never read
        e.set_all_FFX_PROPS_FINAL_LABEL();
    return true;
}
}

// Null stands for no list, an index out of range or a dropped record alike, so callers test the
// result instead of the index.
FFX_Element* NIRD_OPENGL_FINAL_FX::element (int i) const noexcept
{
    if (elements == nullptr || i < 0 || i >= (int) elements->size())
        return nullptr;
    return (*elements)[(size_t) i];
}

bool NIRD_OPENGL_FINAL_FX::is_element_shown (int i) const
{
    // The flag arrays have kElements entries, a bound separate from the list's own size.
    return element (i) != nullptr && i < kElements && element_shown[(size_t) i];
}

bool NIRD_OPENGL_FINAL_FX::is_element_active (int i) const
{
    return element (i) != nullptr && i < kElements && element_active[(size_t) i];
}

// The vector holds raw pointers that this object owns, so the records are deleted one by one
// before the vector goes. Pointers from element() dangle afterwards.
void NIRD_OPENGL_FINAL_FX::clear_and_delete_FFX_ALL_ELEMENTS()
{
    if (elements != nullptr)
        for (auto* e : *elements)
            delete e;
    elements.reset();
}

// Returns false and leaves the list with the caller when it is null or too long. On true the
// surface owns the vector and its records, the old ones are gone, and the derived state has been
// rebuilt.
bool NIRD_OPENGL_FINAL_FX::set_FFX_List_And_Rebuilt_OPENGL (std::vector<FFX_Element*>* list)
{
    if (list == nullptr || list->size() > (size_t) kLargestList)
        return false;

    clear_and_delete_FFX_ALL_ELEMENTS();
    elements.reset (list);
    // Lets a menu request made for the old list notice that its index no longer applies.
    ++list_generation;
    for (auto& e : *elements)
        if (e != nullptr && ! sanitise (*e))
        {
            delete e;
            // The slot stays, because group targets, special roles and host requests refer to
            // elements by position.
            e = nullptr;
        }
    for (auto& s : element_shapes)
        s.reset();
    shape_zoom.fill (0.0f);
    element_shown.fill (true);
    pending_third.fill (false);
    // Every special element is found again in the new list.
    specials = Specials();
    point_names.fill ({ -1, -1 });
    point_name_copies.fill (-1);
    visual_destination.fill (-1);
    visual_link.fill (-1);
    visual_kind.fill (0);
    for (auto& row : visual_values)
        row.fill (0.0f);

    const int count = element_count();
    if (count > 0)
    {
        // Master slots and slave masks are built from nothing for the new list; bind_masters only
        // fills in what it finds.
        slave_masks.fill (0);
        master_values.fill (0.0f);
        master_element.fill (-1);
        find_specials_at_take_over();
        bind_masters();
    }

    // The inverse of master_element, from list position to slot. It needs the finished binding and
    // is read by the loop below.
    element_master_slot.fill (-1);
    selection_switches.fill (false);
    selection_start = selection_length = 0.0f;
    morph_source_changed = false;
    groove_base = 4;
    for (int s = 0; s < kMasterSlots; ++s)
        if (master_element[(size_t) s] >= 0 && master_element[(size_t) s] < kElements)
            element_master_slot[(size_t) master_element[(size_t) s]] = s;

    auto& sp = specials;
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr)
            continue;
        const auto& p = e->props;
        // Sets the section flags from the masters' present output, with 0.5 counting as on.
        if (const int s = element_master_slot[(size_t) i]; s >= 0)
            set_section_flags (s, e->current_out >= 0.5f);
        // Kept out of the role table so that the main oscillator can also hold one of the roles
        // there.
        if (on (p.ISMAINOSC))
            sp.main_osc = i;

        // Paired with `tagFlags` by position: a new role must go into both lists at the same
        // place. The static_assert catches a difference in length, not in order.
        int* const roles[] = { &sp.reverb_level, &sp.select_mod_fx, &sp.filter_circuit, &sp.post_slave, &sp.unison,
                               &sp.lfo_morph_destination, &sp.lfe_morph_destination, &sp.lfo_rate, &sp.lfo_morph,
                               &sp.lfe_rate, &sp.lfe_morph, &sp.zidure, &sp.bow, &sp.harmonic, &sp.flip, &sp.scale,
                               &sp.strength, &sp.symmetry, &sp.warp_mode, &sp.chord, &sp.spread, &sp.filter_cutoff,
                               &sp.filter_on, &sp.osc_shape, &sp.mod_fx_shape };
        const int32_t tagFlags[] = { p.ISRIRORIROZLEVEL, p.ISMODFXSELECT, p.ISFILTERCIRCUIT, p.ISPOSTSLAVE1, p.ISUNISON,
                                  p.ISLFOMORPHDST6, p.ISLFEMORPHDST1, p.ISLFORATE6, p.ISLFOMORPH6, p.ISLFERATE1,
                                  p.ISLFEMORPH1, p.ISZIDURE, p.ISBOW, p.ISHRMN, p.ISFLIP, p.ISSCALE, p.ISSTRENGTH,
                                  p.ISSYM, p.ISWARPMODE, p.ISCHORD, p.ISUNISONSPREAD, p.ISCUTOFFSLAVE1, p.ISFILTERON,
                                  p.ISOSCSHAPE, p.ISMODFXSHAPE };
        static_assert (std::size (roles) == std::size (tagFlags));
        // An element takes just the first role whose tag it carries. If several elements carry the
        // same tag, the last one in the list keeps the role.
        for (size_t r = 0; r < std::size (tagFlags); ++r)
            if (on (tagFlags[r]))
            {
                *roles[r] = i;
                // Entry 0 is the reverb level, which also switches section flag 4: any value above
                // 0 is on.
                if (r == 0)
                    section_flags[4] = e->current_in > 0.0f;
                break;
            }
        // From here on the first match in the list wins, unlike in the role table above.
        if (sp.groove < 0 && on (p.ISMENUSYMBOL))
            sp.groove = i;
        if (e->type == 17 && sp.selection_start < 0 && on (p.FREEZEIN1))
            sp.selection_start = i;
        if (e->type == 17 && sp.selection_length < 0 && on (p.FREEZEIN2))
            sp.selection_length = i;
        if (e->type == 17 && sp.morph_source < 0 && on (p.HASMORPHSRC))
            sp.morph_source = i;
        if (e->type == 23 && sp.selection_switch_1 < 0 && on (p.FREEZEINON))
            sp.selection_switch_1 = i;
        if (e->type == 23 && sp.selection_switch_2 < 0 && on (p.ISFILTER))
            sp.selection_switch_2 = i;
    }

    // The map is emptied before it is built because building appends to it, and it has to exist
    // before update_HIDE_SHOW_FFX walks it. That last call computes the active flags again, and
    // its result is the one that stands.
    update_ACTIVE_OR_SLAVE();
    update_VISUAL_DST_SRC();
    delete_HIDE_SHOW_FFX_MAP();
    build_hide_show_map();
    update_HIDE_SHOW_FFX();
    return true;
}

// Slots and flags are numbered differently: slot 0 drives flag 1, slot 2 drives flags 0 and 2,
// slot 3 drives flag 3. Other slots change nothing.
void NIRD_OPENGL_FINAL_FX::set_section_flags (int slot, bool isOn)
{
    if (slot == 3)
        section_flags[3] = isOn;
    else if (slot == 2)
        section_flags[0] = section_flags[2] = isOn;
    else if (slot == 0)
        section_flags[1] = isOn;
}

// First pass over a new list. It finds the kick, switch and delay controls, resolves point names,
// takes short copies of the curve shapes and notes the unit source and destination. It relies on
// the roles having been reset to -1, since several are filled only while still negative.
void NIRD_OPENGL_FINAL_FX::find_specials_at_take_over()
{
    auto& sp = specials;
    int pointNames = 0;
    const int count = element_count();
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr)
            continue;
        const auto& p = e->props;

        if (sp.kick_edit < 0 && e->type == 23 && on (p.ISKICKEDIT))
            sp.kick_edit = i;
        if (i == sp.kick_edit)
        {
            // The switch's position is read at once, so the mode is known before a user touches
            // the control.
            kick_sync_on = e->current_in > 0.5f;
            resized();
        }
        // Gives a role to the first element that matches and then lays the surface out again;
        // later matches are ignored.
        auto claim = [&] (int& role, bool matches) {
            if (role < 0 && matches)
            {
                role = i;
                resized();
            }
        };
        claim (sp.lfe_adsr_switch, e->type == 23 && on (p.ISLFEMULTADSR));
        claim (sp.velocity_response, e->type == 23 && on (p.ISVELTOLFE));
        claim (sp.start_delay, e->type == 17 && on (p.ISSTARTDELAY));

        if (on (p.HASPOINTNAME))
        {
            const auto text = labelOf (*e);
            // The search ignores case and leaves out the marker itself, so `after` begins with the
            // name.
            const auto after = text.fromFirstOccurrenceOf (":POINTNAME[", false, true);
            // A name without its closing bracket names nothing.
            if (after.contains ("]"))
            {
                // ":POINTNAME[ABC]" becomes "ABC:", and the colon keeps the name from matching a
                // longer one that begins the same way.
                const auto name = after.upToFirstOccurrenceOf ("]", false, false) + ":";
                int pointed = -1;
                // Stops at the first other element with that name among its tags. Help text is cut
                // off first, so a mention there does not count; without a match `pointed` stays
                // -1.
                for (int k = 0; k < count && pointed < 0; ++k)
                    if (k != i && element (k) != nullptr && tagPartOf (*element (k)).containsIgnoreCase (name))
                        pointed = k;
                // This scan depends on the list and not on the point name, so it runs once, with
                // the first valid name.
                if (pointNames == 0)
                {
                    // The position in this table is the index in point_lfo, and the loop below
                    // runs to kPointNames, so the table needs that many entries.
                    static const char* const lfos[] = { "LFO:NAME_Unison-X Morph LFO", "LFO:NAME_WS LFO",
                                                        "LFO:NAME_MOD LFO", "LFO:NAME_LFO to Pitch Env",
                                                        "LFO:NAME_FILTER LFO" };
                    for (int k = 0; k < count; ++k)
                    {
                        if (k == i || element (k) == nullptr)
                            continue;
                        const auto tags = tagPartOf (*element (k));
                        // The " Mult " test keeps the multiplier controls out, although their
                        // labels also begin with "LFO:".
                        if (tags.startsWith ("LFO:") && ! tags.contains (" Mult "))
                            for (int n = 0; n < kPointNames; ++n)
                                if (tags.containsIgnoreCase (lfos[n]))
                                {
                                    // A later element with the same name replaces an earlier one.
                                    sp.point_lfo[(size_t) n] = k;
                                    break;
                                }
                        if (tags.contains ("LFE:NAME_LFE Mult ADSR"))
                            sp.lfe_adsr = k;
                        if (tags.contains ("LFO:NAME_LFO Mult ADSR"))
                            sp.lfo_adsr = k;
                    }
                }
                // A sixth point name has no pair to go into.
                if (pointNames < kPointNames)
                    point_names[(size_t) pointNames] = { i, pointed };
                // Counted even when there is no pair left, so the scan above is not repeated.
                ++pointNames;
            }
        }

        // Types 9, 10 and 11 are the ones whose curve is kept: the surface holds its own reduced
        // copy, without the zero points, apart from the record's shape.
        if ((e->type == 9 || e->type == 10 || e->type == 11) && e->shape != nullptr && i < kElements)
        {
            auto shape = std::make_unique<NIRD_SHAPE_Short>();
            e->shape->copy_to_short_remove_zero_points (shape.get());
            element_shapes[(size_t) i] = std::move (shape);
        }

        if (e->type == 23)
        {
            // No test for an earlier find here, so the last matching element is kept.
            if (FFX_PROPS_IS_UNIT_SRC (e) == 16)
                sp.unit_source = i;
            if (FFX_PROPS_IS_UNIT_DST (e) == 16)
                sp.unit_destination = i;
            if (e->params[24] > 0.5f)
            {
                take_theme (*e, theme.edit_glow, false);
                full_redraw_countdown = 17;
            }
        }
    }
    // Keeps the naming element's index of each pair, and -1 where no name was found.
    for (int n = 0; n < kPointNames; ++n)
        point_name_copies[(size_t) n] = point_names[(size_t) n][0];
}

// Works in three passes: collect the slot numbers that labels mention, give each master a slot,
// then turn each slave's numbers into a mask of real slots. The mask is needed because a duplicate
// master sits in a slot other than its number.
void NIRD_OPENGL_FINAL_FX::bind_masters()
{
    // A master "MASTER<n>" takes slot n - 1. Two switches may carry the same number (the delay's
    // and the retime's both do): the later one takes the lowest slot that no tag of the list
    // names, and each governs the slaves that come after it in the document (by node level and
    // index, then list position; the list itself is ordered by element kind) up to the next switch
    // of its number; slaves before the first switch of their number follow that first one.
    const auto documentOrder = [this] (int i) { return std::tuple<int, int, int> { element (i)->level, element (i)->node_index, i }; };
    const int count = std::min (element_count(), kElements);
    // One bit per slot, which limits kMasterSlots to 64.
    uint64_t named = 0;
    for (int i = 0; i < count; ++i)
        if (auto* e = element (i))
        {
            // Slots named by slaves count as taken even without a master; a duplicate placed there
            // would otherwise seem to answer to that number.
            named |= slaveSlotsOfLabel (e->label);
            if (const int s = masterSlotOfLabel (e->label); s >= 0)
                named |= uint64_t { 1 } << s;
        }
    // The number each occupied slot was asked for by label, -1 while free. It is how a moved
    // duplicate is still found under its original number.
    std::array<int, kMasterSlots> numberOfSlot;
    numberOfSlot.fill (-1);
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        const int number = e != nullptr ? masterSlotOfLabel (e->label) : -1;
        if (number < 0)
            continue;
        // Two switches labelled MASTER3 both ask for slot 2. The first gets it; the second goes to
        // the lowest free, unnamed slot, say 9, and numberOfSlot[9] is 2.
        int slot = number;
        if (master_element[(size_t) slot] >= 0)
        {
            slot = -1;
            for (int b = 0; b < kMasterSlots && slot < 0; ++b)
                if ((named >> b & 1) == 0 && master_element[(size_t) b] < 0)
                    slot = b;
            if (slot < 0)
                continue; // every slot taken: this switch governs nothing
            named |= uint64_t { 1 } << slot;
        }
        // The output value is stored, and update_ACTIVE_OR_SLAVE compares it with 0.5.
        master_values[(size_t) slot] = e->current_out;
        master_element[(size_t) slot] = i;
        numberOfSlot[(size_t) slot] = number;
    }

    // A slave of a group no element switches stays active: it has nothing to follow.
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr)
            continue;
        const uint64_t numbers = slaveSlotsOfLabel (e->label);
        uint64_t mask = 0;
        for (int n = 0; n < kMasterSlots; ++n)
        {
            if ((numbers >> n & 1) == 0)
                continue;
            // `before` becomes the nearest switch ahead of the slave and `first` the earliest of
            // all. With switches at places 10 and 50, a slave at 30 follows the one at 10, a slave
            // at 60 the one at 50, and a slave at 5 falls back to 10.
            int before = -1, first = -1;
            for (int b = 0; b < kMasterSlots; ++b)
            {
                if (numberOfSlot[(size_t) b] != n)
                    continue;
                const auto m = documentOrder (master_element[(size_t) b]);
                // Tuples compare level first, then node index, then list position, so no two
                // elements are ever equal.
                if (m < documentOrder (i) && (before < 0 || m > documentOrder (master_element[(size_t) before])))
                    before = b;
                if (first < 0 || m < documentOrder (master_element[(size_t) first]))
                    first = b;
            }
            if (const int b = before >= 0 ? before : first; b >= 0)
                mask |= uint64_t { 1 } << b;
        }
        slave_masks[(size_t) i] = mask;
    }
}

// Drops the target lists and the flags that came from them, so nothing from the old list hides an
// element of the new one.
void NIRD_OPENGL_FINAL_FX::delete_HIDE_SHOW_FFX_MAP()
{
    for (int i = 0; i < kElements; ++i)
    {
        switch_targets[(size_t) i].reset();
        selector_targets[(size_t) i].reset();
    }
    // Has to be cleared here: update_HIDE_SHOW_FFX writes this flag only for present targets and
    // does not reset the rest.
    hidden_by_switch.fill (false);
    selector_controlled.fill (false);
    selector_shown.fill (false);
}

// Records for each type 23 element which list positions it hides or shows. It stores indices, so
// it must be rebuilt with each new list.
void NIRD_OPENGL_FINAL_FX::build_hide_show_map()
{
    const int count = std::min (element_count(), kElements);
    // The vector is made on the first hit, so a null pointer means there is nothing to control and
    // the update can skip the element.
    auto appendGroup = [&] (std::unique_ptr<std::vector<int>>& targets, int group) {
        for (int j = 0; j < count; ++j)
            if (auto* t = element (j); t != nullptr && t->group == group)
            {
                if (targets == nullptr)
                    targets = std::make_unique<std::vector<int>>();
                targets->push_back (j);
            }
    };
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr || e->type != 23)
            continue;
        // A switch hides a single group, while a selector may name several; one element can do
        // both.
        if (e->props.H_COUNT > 0 && e->props.H_VALUE >= 0)
            appendGroup (switch_targets[(size_t) i], e->props.H_VALUE);
        for (int s = 0; s < e->props.S_COUNT; ++s)
            if (const int g = e->get_SHOW_FFX_PRESET (s); g >= 0)
                appendGroup (selector_targets[(size_t) i], g);
    }
}

// Limits hiding to the listed types; elements of other types in a target group are left as they
// are. A negative or empty position is refused through element().
bool NIRD_OPENGL_FINAL_FX::can_be_hidden (int t) const
{
    auto* r = t < kElements ? element (t) : nullptr;
    if (r == nullptr)
        return false;
    switch (r->type)
    {
        case 9: case 10: case 11: case 17: case 18: case 19: case 23: return true;
        default: return false;
    }
}

void NIRD_OPENGL_FINAL_FX::update_HIDE_SHOW_FFX()
{
    const int count = std::min (element_count(), kElements);
    if (count > 0)
    {
        // Both flags are built up again from the current values on each call; otherwise a target
        // once shown would stay shown.
        selector_controlled.fill (false);
        selector_shown.fill (false);
        for (int i = 0; i < count; ++i)
        {
            auto* src = element (i);
            if (src == nullptr)
                continue;
            // The flag is overwritten, not combined: if several switches share a target, the last
            // one in the list decides.
            if (switch_targets[(size_t) i] != nullptr)
                for (const int t : *switch_targets[(size_t) i])
                    if (t >= 0 && t < count && can_be_hidden (t))
                        hidden_by_switch[(size_t) t] = src->current_in > 0.5f;
            if (selector_targets[(size_t) i] != nullptr)
                for (const int t : *selector_targets[(size_t) i])
                {
                    if (t < 0 || t >= count || ! can_be_hidden (t))
                        continue;
                    // The selection start and length follow a plain on/off at 0.5; other targets
                    // appear only at selector position 4.
                    const bool selection = t == specials.selection_start || t == specials.selection_length;
                    // Once a selector shows the target, later ones cannot hide it again, so one
                    // match among several is enough.
                    if (! selector_shown[(size_t) t])
                        selector_shown[(size_t) t] = selection ? src->current_in > 0.5f
                                                               : selectorPosition (src->current_in) == 4;
                    // Marked even when not shown, so that the final step knows to hide it.
                    selector_controlled[(size_t) t] = true;
                }
        }
    }
    // Runs even for an empty list, so the active flags are always refreshed.
    update_ACTIVE_OR_SLAVE();
}

// Combines three sources into element_active. Each master of the element must be on, a switch may
// then hide it, and for an element under a selector the selector has the last word.
void NIRD_OPENGL_FINAL_FX::update_ACTIVE_OR_SLAVE()
{
    // Starts as false, so an element whose master is off stays inactive even when its selector
    // would show it.
    std::array<bool, kElements> shownBySelector {};
    for (int i = 0; i < kElements; ++i)
    {
        const auto slot = (size_t) i;
        bool active = true;
        // One master below 0.5 is enough to switch the element off; an empty mask leaves it
        // active.
        for (int b = 0; b < kMasterSlots; ++b)
            if ((slave_masks[slot] >> b & 1) != 0 && master_values[(size_t) b] < 0.5f)
                active = false;
        // Compared with the stored flag so that the masters' part causes a redraw only on a
        // change.
        if (active != element_active[slot])
        {
            element_active[slot] = active;
            mark_dirty (i);
        }
        if (active)
        {
            if (hidden_by_switch[slot])
            {
                element_active[slot] = false;
                mark_dirty (i);
            }
            if (selector_controlled[slot])
            {
                shownBySelector[slot] = selector_shown[slot];
                mark_dirty (i);
            }
        }
    }
    // Runs last and overwrites the switch's result: an element with its masters on, hidden by a
    // switch but shown by its selector, ends up active.
    for (int i = 0; i < kElements; ++i)
        if (selector_controlled[(size_t) i])
            element_active[(size_t) i] = shownBySelector[(size_t) i];
}

// Connects range, offset and shape controls with the curve display they act on, then copies their
// values into the display's row. serve_morph_menu reads entries 1 and 2 of that row.
void NIRD_OPENGL_FINAL_FX::update_VISUAL_DST_SRC()
{
    const int count = std::min (element_count(), kElements);
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        if (e == nullptr || ! on (e->props.ISVISUAL))
            continue;
        const int32_t numbers[] = { e->props.VISUALRNG, e->props.VISUALOFS, e->props.VISUALSHP };
        bool linked = false;
        // Only the first number present is used, in the order range, offset, shape, and it sets
        // the kind 1, 2 or 3. An offset number of 2 links to the display whose VISUALDST is 2 and
        // uses entry 2.
        for (int k = 0; k < 3 && ! linked; ++k)
        {
            if (numbers[k] < 0)
                continue;
            linked = true;
            const int n = numbers[k];
            visual_link[(size_t) i] = n;
            visual_kind[(size_t) i] = k + 1;
            visual_values[(size_t) i][(size_t) k + 1] = e->current_out;
            for (int j = 0; j < count; ++j)
                if (auto* d = element (j); d != nullptr && d->props.VISUALDST == n)
                    visual_destination[(size_t) i] = j;
        }
        if (! linked && e->props.VISUALDST >= 0)
            visual_destination[(size_t) i] = e->props.VISUALDST;
    }
    // A second pass, once the links are known, passes each control's output on. Controls of
    // different kinds fill different entries, so they can share a display.
    for (int i = 0; i < count; ++i)
    {
        auto* e = element (i);
        const int k = visual_kind[(size_t) i];
        if (e == nullptr || visual_link[(size_t) i] < 0 || k < 1 || k > 3)
            continue;
        visual_values[(size_t) i][(size_t) k] = e->current_out;
        const int d = visual_destination[(size_t) i];
        if (d >= 0 && d < kElements)
            visual_values[(size_t) d][(size_t) k] = e->current_out;
    }
    full_redraw();
}
