// The selector: entries and selection, sections, stepping and random choice, the name entry and
// the drawing of its three modes.
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/SharedLook.h"

#include <cmath>

namespace
{
constexpr int kPrevious = 5116, kNext = 5117, kNameEntered = 5118, kRandomForward = 5120, kRandomBackward = 5121;
constexpr int kRandomCandidates = 5136, kEmptyClick = 5140, kEmptyPrevious = 5144, kEmptyNext = 5145,
              kEmptyRandom = 5146, kSaveUnderName = 5278;
constexpr int kHelpNone = 5149, kHelpBase = 5150;

// Ids the selector does not handle itself but passes from its children up to its own parent.
bool forwarded (int id) { return (id >= 5122 && id <= 5125) || (id >= 5149 && id <= 5217); }

// Indexed by section number. Sections 3 to 10 also correspond to the rank letters 'A' to 'H' in
// rank_in_section(), so the order here is tied to the tags in the entries.
const char* const kSectionNames[] = { "All Presets", "User", "Favorites", "Bass Low", "Bass Electro", "Bass FX",
                                      "Lead", "Pluck", "Pad", "Key", "Sfx / Riser" };
}

// Offers a preset to this pack. An unused pack takes the name and folder of the first offer; after
// that a different pack name is refused with false, so the caller can tell that the preset belongs
// elsewhere. Names are compared without regard to case, and a preset already listed counts as
// accepted but is not added twice.
bool PRESET_PACK::blind_add_preset (const juce::String& packName, const juce::String& packFolder,
                                    const juce::String& presetName)
{
    if (! used)
    {
        used = true;
        name = packName;
        folder = packFolder;
        preset_names.push_back (presetName);
        return true;
    }
    if (! name.equalsIgnoreCase (packName))
        return false;
    for (const auto& n : preset_names)
        if (n.equalsIgnoreCase (presetName))
            return true;
    preset_names.push_back (presetName);
    return true;
}

void mylabel::textEditorReturnKeyPressed (juce::TextEditor& textEditor)
{
    // The key is not passed on: the label keeps its text and the editor stays open.
    returned_text = textEditor.getText();
    // The message is handled later, so the text has to be stored before it is posted; the selector
    // reads returned_text when kNameEntered arrives.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (kNameEntered);
}

NIRD_SG_SELECTOR::NIRD_SG_SELECTOR (int commandId, int m) : command_id (commandId), mode (m)
{
    if (mode == preset_mode)
        section_name = "All Presets";
    random.setSeedRandomly();
    // The table is filled once and then walked by draw_random(), which is what lets the dice go
    // back to earlier values.
    for (auto& v : random_table)
        v = random.nextInt (kRandomCycle);

    if (mode == toggle_mode)
        return;
    previous_arrow = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, false);
    next_arrow = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, true);
    addAndMakeVisible (*previous_arrow);
    addAndMakeVisible (*next_arrow);
    // List mode ends here with two arrows. The dice, the name label and the timer exist in preset
    // mode alone, which is why other methods test these pointers for null.
    if (mode != preset_mode)
        return;

    dice = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::dice, false);
    addAndMakeVisible (*dice);
    name_label = std::make_unique<mylabel>();
    auto& l = *name_label;
    l.setFont (sorbel::gui::substitutedFont ("Verdana", "Regular", 15.0f));
    l.setJustificationType (juce::Justification::centred);
    // A single click does not open the editor, a double click does, and losing the focus discards
    // what was typed.
    l.setEditable (false, true, true);
    l.setColour (juce::Label::backgroundColourId, juce::Colour (0xff000000));
    l.setColour (juce::Label::textColourId, juce::Colours::black);
    l.setColour (juce::Label::outlineColourId, juce::Colours::black);
    l.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00000000));
    l.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    l.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    l.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff0000ff));
    addChildComponent (l);
    l.addListener (this);
    startTimer (40);
}

NIRD_SG_SELECTOR::~NIRD_SG_SELECTOR()
{
    stopTimer();
    if (name_label != nullptr)
        name_label->removeListener (this);
}

void NIRD_SG_SELECTOR::tell_parent (int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (id);
}

// ---- entries and selection ----

void NIRD_SG_SELECTOR::set_current_selection (int n)
{
    if (entries.isEmpty())
        return;
    // A negative n selects entry 0, but unlike a real index it does not apply a pending section.
    entry_index = juce::jlimit (0, entries.size() - 1, n);
    auto inSections = [this] { return selection_code >= 10000 && selection_code <= 109999; };
    if (n >= 0)
    {
        // selection_code holds section * 10000 + position. Sections 1 to 10 keep their section
        // part and take the new entry: 30007 with n = 12 becomes 30012. A pack code, from 110000
        // up, is left alone because its position counts the pack's names, not the entries. In the
        // whole list, below 10000, step() works from entry_index, so the code need not follow.
        if (pending_selection && pending_section >= 0)
            selection_code = pending_section * 10000 + entry_index;
        else if (inSections())
            selection_code = selection_code / 10000 * 10000 + entry_index;
    }
    if (inSections())
        selection_code = selection_code / 10000 * 10000 + entry_index;
    // Without a notification labelTextChanged() is not called, so selecting an entry is not
    // mistaken for a typed name.
    if (name_label != nullptr)
        name_label->setText (entries[entry_index], juce::dontSendNotification);
    repaint();
    name_entered = false;
}

void NIRD_SG_SELECTOR::set_current_selection_from_preset_name (const juce::String& name)
{
    if (entries.isEmpty())
    {
        // With no entries yet there is nothing to select; the name is kept and paint() shows it
        // until the list is filled.
        pending_display_name = name;
        repaint();
        return;
    }
    // The first entry that contains the name wins, so folder and rank around it do not matter. If
    // none matches, the selection stays.
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].containsIgnoreCase (name))
        {
            set_current_selection (i);
            break;
        }
    repaint();
}

// Shows a name before the list has been refreshed. A name with a folder is split at the last
// slash: "Pack/Deep" sets the section to "Pack" and shows "Deep". The result tells whether the
// shown name differs from the one before.
bool NIRD_SG_SELECTOR::set_Displayed_preset_when_not_refreshed_yet (const juce::String& name, bool keepFull)
{
    auto shown = name;
    section_is_pack = false;
    if (name.containsChar ('/'))
    {
        shown = name.fromLastOccurrenceOf ("/", false, false);
        section_name = name.upToLastOccurrenceOf ("/", false, false);
        section_is_pack = true;
    }
    // The comparison below needs the name shown so far, so it is taken from the selected entry,
    // unless the list is empty and a pending name already holds it.
    if (! (entries.isEmpty() && pending_display_name.isNotEmpty()))
        pending_display_name = get_Current_Selected_char();
    const bool changed = pending_display_name != shown;
    pending_display_name = shown;
    if (keepFull)
        displayed_name = name;
    return changed;
}

juce::String NIRD_SG_SELECTOR::get_Current_Selected_char() const
{
    if (entries.isEmpty() || entry_index < 0)
        return pending_display_name;
    const auto entry = entry_at (entry_index);
    return mode == preset_mode ? entry.upToLastOccurrenceOf ("(", false, false) : entry;
}

// Removes the rank and the folder: "Pack/Deep(D10)" gives "Deep". A part that is missing leaves
// the text as it is.
juce::String NIRD_SG_SELECTOR::bare_name (const juce::String& entry)
{
    return entry.upToLastOccurrenceOf ("(", false, false).fromLastOccurrenceOf ("/", false, false);
}

juce::String NIRD_SG_SELECTOR::section_title (int section)
{
    return juce::isPositiveAndBelow (section, 11) ? juce::String (kSectionNames[section]) : juce::String();
}

// Returns true when the text carries a pack, as in "Pack/Deep", and false when it is the name
// alone. It relies on displayed_name, which paint() renews for the selected entry, and falls back
// to the pending name.
bool NIRD_SG_SELECTOR::get_File_Save_As_Text (juce::String& out)
{
    const auto namePart = displayed_name.isNotEmpty() ? displayed_name : pending_display_name;
    if (section_is_pack)
    {
        out = get_preset_section() + "/" + namePart;
        return true;
    }
    out = namePart;
    return false;
}

// Takes the text between the first '(' and the next ')', without the brackets; if either is
// missing the rank is empty.
juce::String NIRD_SG_SELECTOR::rank_of (const juce::String& text)
{
    const int open = text.indexOfChar ('(');
    if (open < 0)
        return {};
    const int close = text.indexOfChar (open + 1, ')');
    return close >= 0 ? text.substring (open + 1, close) : juce::String();
}

bool NIRD_SG_SELECTOR::rank_in_section (const juce::String& rank, int section)
{
    if (section == 0)
        return true;
    // A rank has three characters: a kind letter, a user flag and a favourite flag. "D10" belongs
    // to section 6, since 'D' - 'A' + 3 = 6, and to section 1, but not to section 2. An entry
    // without a proper rank appears in section 0 alone.
    if (rank.length() != 3)
        return false;
    if (section == 1)
        return rank[1] == '1';
    if (section == 2)
        return rank[2] == '1';
    if (section >= 3 && section <= 10)
        return rank[0] == (juce::juce_wchar) ('A' + section - 3);
    return false;
}

// Tests the entry against a section and also strips the rank, and on request the folder, from the
// caller's text. Callers that need the entry unchanged therefore pass a copy.
bool NIRD_SG_SELECTOR::check_if_tagged (juce::String& text, int section, bool stripFolder)
{
    const auto rank = rank_of (text);
    text = text.replace ("(" + rank + ")", "", true);
    if (stripFolder && text.containsChar ('/'))
        text = text.fromLastOccurrenceOf ("/", false, false);
    return rank_in_section (rank, section);
}

bool NIRD_SG_SELECTOR::get_Current_Selected_is_favorite() const
{
    if (entries.isEmpty() || entry_index < 0)
        return false;
    auto copy = entry_at (entry_index);
    return copy.isNotEmpty() && check_if_tagged (copy, 2, true);
}

// More than a getter: once an entry is selected it also settles a pending section. With
// pending_section 4 and entry_index 25 the code becomes 40025 and the name "Bass Electro". The
// pending marks are cleared, so later calls return the stored name.
juce::String NIRD_SG_SELECTOR::get_preset_section()
{
    if (pending_selection && entry_index != -1)
    {
        pending_selection = false;
        // A pending section of -1 means none was named; the existing code then decides which
        // section name is used.
        if (pending_section >= 0)
            selection_code = entry_index + pending_section * 10000;
        pending_section = -1;
        if (selection_code <= 9999)
        {
            section_name = kSectionNames[0];
            section_is_pack = false;
        }
        else if (selection_code <= 109999)
        {
            section_is_pack = false;
            section_name = kSectionNames[selection_code / 10000];
        }
        else if (auto* pack = pack_of_section (selection_code / 10000))
        {
            section_name = pack->name;
            section_is_pack = true;
        }
    }
    // Without a selected entry the section cannot be settled. The name is set for display but the
    // pending marks stay, so a later call with an entry can finish the work.
    if (pending_selection && entry_index == -1)
    {
        section_name = {};
        if (pending_section >= 1 && pending_section <= 10)
        {
            section_name = kSectionNames[pending_section];
            section_is_pack = false;
        }
    }
    return section_name;
}

// Rewrites an entry's rank and hands back the old entry, the new entry and the name without rank.
// The three strings are appended to, so they have to come in empty; otherwise the replacement at
// the end would not find the old text. For example, "Deep(A10)" with favourite set and section 6
// becomes "Deep(D11)".
void NIRD_SG_SELECTOR::set_is_favorite_and_kind (int index, bool favourite, juce::String& oldText,
                                                 juce::String& newText, juce::String& baseName, int section)
{
    if (index == -1)
        index = entry_index;
    if (index < 0 || index >= entries.size())
        return;
    const auto entry = entries[index];
    oldText += entry;
    baseName += entry;
    baseName = baseName.upToLastOccurrenceOf ("(", false, true);
    if (entry.containsChar ('(') && entry.containsChar (')'))
    {
        auto rank = entry.fromLastOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        // A rank of another length is left alone: the entry stays as it was and newText receives
        // nothing, though oldText and baseName are already filled.
        if (rank.length() != 3)
            return;
        juce::String r;
        // Sections outside 3 to 10 carry no kind, so the old letter is kept; the user flag is
        // copied in either case.
        r << juce::String::charToString (section >= 3 && section <= 10 ? (juce::juce_wchar) ('A' + section - 3) : rank[0])
          << juce::String::charToString (rank[1]) << (favourite ? "1" : "0");
        newText += baseName + "(" + r + ")";
    }
    else
        newText += baseName + (favourite ? "(A01)" : "(A00)");
    entries.set (index, entry.replace (oldText, newText));
}

// ---- stepping and random choice ----

PRESET_PACK* NIRD_SG_SELECTOR::pack_of_section (int section) const
{
    // Sections 0 to 10 are the fixed ones, so packs start at 11: code 130004 means section 13,
    // which is packs[2], and position 4 in its names.
    const int n = section - 11;
    return juce::isPositiveAndBelow (n, (int) packs.size()) ? packs[(size_t) n].get() : nullptr;
}

// Selects a name of the pack by its position, which has to be a valid index into preset_names. The
// matching entry is looked up by bare name. If the list has none, entry_index keeps its old value
// while the code still moves on, so the next step continues from the new position.
void NIRD_SG_SELECTOR::select_pack_position (PRESET_PACK& pack, int section, int position)
{
    const auto& wanted = pack.preset_names[(size_t) position];
    for (int i = 0; i < entries.size(); ++i)
        if (bare_name (entries[i]).equalsIgnoreCase (wanted))
        {
            entry_index = i;
            break;
        }
    selection_code = section * 10000 + position;
    tell_parent (command_id);
    repaint();
}

// Moves to the neighbouring preset within the current section and reports it to the parent. The
// range of selection_code picks the way: up to 9999 the whole list, up to 109999 the entries
// tagged for the section, above that the names of a pack.
void NIRD_SG_SELECTOR::step (bool next)
{
    const int count = entries.size();
    if (count == 0)
    {
        // With no entries nothing can be selected here, so the parent gets a separate id for the
        // direction that was asked for.
        tell_parent (next ? kEmptyNext : kEmptyPrevious);
        return;
    }
    if (selection_code <= 9999)
    {
        // A lone entry has no neighbour, but it is still reported, so either arrow selects it
        // again.
        if (count == 1)
        {
            selection_code = entry_index;
            tell_parent (command_id);
            repaint();
            return;
        }
        // The whole list does not wrap: at the first or last entry a further step does nothing.
        if (next ? entry_index >= count - 1 : entry_index <= 0)
            return;
        int index;
        // From an INIT entry a step back goes to entry 0. A step forward goes to entry 1 if INIT
        // is at 0, and otherwise to entry 0 as well.
        if (entry_at (entry_index).startsWith ("INIT("))
            index = next ? (entry_index == 0 ? 1 : 0) : 0;
        else
            index = entry_index + (next ? 1 : -1);
        entry_index = selection_code = index;
        tell_parent (command_id);
        repaint();
        return;
    }
    const int section = selection_code / 10000;
    const int pos = selection_code - section * 10000;
    if (selection_code <= 109999)
    {
        // The test strips the rank from its argument, so it runs on a copy and the list keeps its
        // tags.
        auto accepted = [&] (int i) {
            auto copy = entries[i];
            return check_if_tagged (copy, section, true);
        };
        if (next)
        {
            // The start is clamped to the last entry. With 50 entries and pos 49 the scan begins
            // at 49 itself, so the current entry is reported again if it has the section's tag.
            // Stepping back from 0 behaves alike.
            for (int i = juce::jmin (pos + 1, count - 1); i <= count - 1; ++i)
                if (i >= 0 && accepted (i))
                {
                    entry_index = i;
                    selection_code = section * 10000 + i;
                    tell_parent (command_id);
                    repaint();
                    return;
                }
        }
        else
        {
            for (int i = juce::jmax (pos - 1, 0); i >= 0; --i)
                if (i < count && accepted (i))
                {
                    entry_index = i;
                    selection_code = section * 10000 + i;
                    tell_parent (command_id);
                    repaint();
                    return;
                }
        }
        // No further entry carries the tag: the selection stays and the parent hears nothing.
        return;
    }
    auto* pack = pack_of_section (section);
    if (pack == nullptr)
        return;
    const int names = (int) pack->preset_names.size();
    int position;
    if (next)
    {
        position = pos + 1;
        if (position >= names)
            return;
    }
    else
    {
        if (pos <= 0)
            return;
        // The position may lie past the end if the pack now has fewer names. With pos 12 and 8
        // names the step back lands on 7, the last one.
        position = juce::jmin (pos, names) - 1;
        if (position < 0)
            return;
    }
    select_pack_position (*pack, section, position);
}

// Moves the pointer one place round the cycle and reads the table there. A step forward and then
// one back meet the earlier value again. Adding kRandomCycle - 1 steps back without the remainder
// going negative.
int NIRD_SG_SELECTOR::draw_random (bool forward)
{
    random_pointer = forward ? (random_pointer + 1) % kRandomCycle : (random_pointer + kRandomCycle - 1) % kRandomCycle;
    return random_table[(size_t) (random_pointer % kRandomTable)];
}

void NIRD_SG_SELECTOR::random_choice (bool forward)
{
    const int count = entries.size();
    if (count == 0)
    {
        tell_parent (kEmptyRandom);
        return;
    }
    const auto mods = sorbel::gui::currentModifiers();
    // With a modifier held, the dice fills random_candidates instead of choosing. These come from
    // the generator and not from the table, so the dice's place in its cycle is kept, and the same
    // entry may turn up more than once.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
    {
        for (auto& c : random_candidates)
            c = entries[random.nextInt (count)];
        // Storing the plain index drops the section, so later steps run through the whole list.
        selection_code = entry_index;
        repaint();
        tell_parent (kRandomCandidates);
        return;
    }
    if (selection_code <= 9999)
    {
        entry_index = selection_code = draw_random (forward) % count;
        repaint();
        tell_parent (command_id);
        return;
    }
    const int section = selection_code / 10000;
    if (selection_code <= 109999)
    {
        juce::Array<int> accepted;
        for (int i = 0; i < count; ++i)
        {
            auto copy = entries[i];
            if (check_if_tagged (copy, section, true))
                accepted.add (i);
        }
        // With fewer than two tagged entries there may be no other one to pick, so the selection
        // stays.
        if (accepted.size() < 2)
            return;
        int chosen = accepted[draw_random (forward) % accepted.size()];
        // One turn of the pointer meets every table value; a table that never names another
        // entry (all its values alike) leaves the selection as it is.
        for (int draws = 1; chosen == entry_index; ++draws)
        {
            if (draws >= kRandomCycle)
                return;
            chosen = accepted[draw_random (forward) % accepted.size()];
        }
        entry_index = chosen;
        selection_code = section * 10000 + chosen;
        tell_parent (command_id);
        repaint();
        return;
    }
    auto* pack = pack_of_section (section);
    if (pack == nullptr || pack->preset_names.empty())
        return;
    // Unlike the tagged sections, a pack draw is not repeated when it names the current preset, so
    // the same one can come up twice.
    select_pack_position (*pack, section, draw_random (forward) % (int) pack->preset_names.size());
}

// ---- messages, name entry and timer ----

void NIRD_SG_SELECTOR::handleCommandMessage (int id)
{
    if (mode == toggle_mode)
        return;
    if (mode == list_mode)
    {
        // List mode has no sections: it moves entry_index directly, stops at both ends and leaves
        // selection_code alone.
        if (id == kNext && entry_index < entries.size() - 1)
        {
            ++entry_index;
            tell_parent (command_id);
            repaint();
        }
        else if (id == kPrevious && entry_index > 0)
        {
            entry_index = entry_at (entry_index).startsWith ("INIT(") ? 0 : entry_index - 1;
            tell_parent (command_id);
            repaint();
        }
        return;
    }
    switch (id)
    {
        case kPrevious: step (false); break;
        case kNext: step (true); break;
        case kRandomForward: random_choice (true); break;
        case kRandomBackward: random_choice (false); break;
        case kNameEntered:
            // Set before the text is handled so that paintOverChildren() stops drawing the prompt
            // over the label.
            name_entered = true;
            if (name_label != nullptr)
                User_entered_Text (name_label->returned_text);
            break;
        default:
            if (forwarded (id))
                tell_parent (id);
            break;
    }
}

void NIRD_SG_SELECTOR::labelTextChanged (juce::Label* label)
{
    if (label != nullptr)
        User_entered_Text (label->getText());
}

void NIRD_SG_SELECTOR::User_entered_Text (const juce::String& text)
{
    if (mode != preset_mode || name_label == nullptr)
        return;
    // Removes characters that cannot stand in a file name: "Bass/Pad?" becomes "BassPad". A name
    // made of nothing else ends up empty and gets the message below.
    entered_name = text.removeCharacters ("\\/:*?|<>\"");
    name_label->setVisible (false);
    repaint();
    if (entered_name.isEmpty())
    {
        sorbel::gui::Prompts::current().showMessage (
            juce::translate ("Preset Name too Short"),
            juce::translate ("Preset Name is too short. Please enter at least 1 character."));
        repaint();
        return;
    }
    // entered_name is complete by now, so the parent can read it when this message arrives.
    tell_parent (kSaveUnderName);
}

void NIRD_SG_SELECTOR::timerCallback()
{
    // Hovering is polled here instead of being handled by mouse events: an arrow under the mouse
    // is opaque, otherwise it is dimmed to 0.35.
    for (auto* arrow : { previous_arrow.get(), next_arrow.get() })
        if (arrow != nullptr)
        {
            const float alpha = arrow->isMouseOverOrDragging() ? 1.0f : 0.35f;
            // The component keeps its alpha in 8 bits.
            if (std::abs (arrow->getAlpha() - alpha) > 0.01f)
                arrow->setAlpha (alpha);
        }
    const auto mods = sorbel::gui::currentModifiers();
    // The order shift, alt, ctrl has to be the same in the three arrays, as one index links the
    // key, its remembered state and the tint on the dice. The dice is repainted just when a tint
    // changes.
    const bool keys[3] = { mods.isShiftDown(), mods.isAltDown(), mods.isCtrlDown() };
    bool* held[3] = { &held_shift, &held_alt, &held_ctrl };
    for (int i = 0; i < 3; ++i)
        if (*held[i] != keys[i])
        {
            *held[i] = keys[i];
            if (dice != nullptr)
            {
                bool* tint[3] = { &dice->shift_tint, &dice->alt_tint, &dice->ctrl_tint };
                if (*tint[i] != keys[i])
                {
                    *tint[i] = keys[i];
                    dice->repaint();
                }
            }
        }
    // The label is meant to be seen during editing alone; once the editor has closed, the next
    // tick hides it and the painted name shows again.
    if (name_label != nullptr && name_label->isVisible() && ! name_label->isBeingEdited())
    {
        name_label->setVisible (false);
        repaint();
    }
}

// ---- mouse, layout and drawing ----

void NIRD_SG_SELECTOR::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    if (help_number >= 0)
        tell_parent (kHelpBase + help_number);
    repaint();
}

void NIRD_SG_SELECTOR::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    if (help_number >= 0)
        tell_parent (kHelpNone);
    repaint();
}

void NIRD_SG_SELECTOR::mouseDown (const juce::MouseEvent& e)
{
    if (mode == toggle_mode)
    {
        // The state flips before the message goes out, so the parent reads the new value from the
        // toggle.
        on = ! on;
        repaint();
        tell_parent (command_id);
        return;
    }
    if (mode == list_mode)
    {
        if (entries.isEmpty())
            return;
        CustomPopupMenu menu;
        // Item ids start at 1 because the menu returns 0 when it is closed without a choice; the
        // index is therefore r - 1.
        for (int i = 0; i < entries.size(); ++i)
            menu.menu.addItem (i + 1, entries[i], true, i == entry_index);
        const int r = sorbel::gui::Prompts::current().showMenu (menu.menu, juce::PopupMenu::Options());
        if (r > 0)
        {
            entry_index = r - 1;
            tell_parent (command_id);
            repaint();
        }
        return;
    }
    // The left quarter holds the arrows and the dice; an empty list asks the top bar to fill it
    // before the menu opens.
    if (e.x <= getWidth() / 4)
        return;
    if (entries.isEmpty())
        tell_parent (kEmptyClick);
    else
        show_preset_menu();
}

void NIRD_SG_SELECTOR::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0 || mode == toggle_mode)
        return;
    // The layout scales with the height. For H = 63 the margin e is 10 and the arrow side s is 43.
    // In preset mode the previous arrow then starts at x = 53 and the next one at about 92, while
    // the dice covers 12 to 51.
    const float e = 10.0f * (float) H / 63.0f;
    const float s = juce::jmax ((float) H - 2.0f * e, 0.0f);
    auto place = [&] (NIRD_SG_SELECTOR_ARROW& a, float x, float y) {
        a.setBounds (juce::Rectangle<float> (x, y, s, s).toNearestInt());
        a.setVisible (true);
    };
    if (mode == list_mode)
    {
        place (*previous_arrow, e, e);
        // Places the next arrow in a square of side H at the right end, so its margin matches the
        // left one.
        place (*next_arrow, (float) (W - H) + e, e);
        return;
    }
    place (*previous_arrow, e + s, e);
    place (*next_arrow, e + 1.3f * (float) H, e);
    previous_arrow->setAlpha (0.35f);
    next_arrow->setAlpha (0.35f);
    const int d = H / 5;
    dice->setBounds (d, d, juce::jmax (H - 2 * d, 0), juce::jmax (H - 2 * d, 0));
    name_label->setBounds (2, 2, W - 4, H - 4);
}

void NIRD_SG_SELECTOR::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    auto font = [] (float size) { return sorbel::gui::substitutedFont ("Verdana", "Regular", juce::jlimit (0.1f, 10000.0f, size)); };

    if (mode == list_mode)
    {
        g.fillAll (juce::Colour (0xff000000));
        if (! entries.isEmpty())
        {
            // The list may have become shorter since the entry was chosen, so the index is brought
            // back into range before it is used. The value -1 is allowed and shows "INIT".
            entry_index = juce::jlimit (-1, entries.size() - 1, entry_index);
            auto text = entry_index == -1 ? juce::String ("INIT") : entries[entry_index];
            if (modified)
                text = "* " + text + " *";
            g.setColour (juce::Colour (0xffe7e7e7));
            g.setFont (font (juce::jmax (8.0f, 0.61f * (float) H)));
            g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
        g.drawRect (getLocalBounds(), 2);
        return;
    }
    if (mode == toggle_mode)
    {
        if (entries.isEmpty())
            return;
        // The box is centred vertically and sized by the height: for H = 40 it starts at y = 12
        // and is 16 wide and high, and the label begins at x = 22.
        const juce::Rectangle<float> box (0.0f, 0.3f * (float) H, 0.4f * (float) H, 0.4f * (float) H);
        const auto boxi = box.toNearestInt().toFloat();
        if (on)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (boxi);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
        g.drawRect (boxi, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hover ? 0xcc : on ? 0xf2 : 0x8c)));
        const int left = juce::roundToInt (0.55f * (float) H), h = juce::roundToInt (0.95f * (float) H);
        g.setFont (font (0.6f * (float) h));
        g.drawText (entries[0], left, 0, juce::jmax (0, W - left), h, juce::Justification::centredLeft, true);
        return;
    }

    g.fillAll (juce::Colour (0xff0a0c0e));
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0xf0), 0.0f, 0.0f,
                                             juce::Colours::transparentBlack, 0.0f, (float) (H / 2), false));
    g.fillAll();

    juce::String text, name;
    if (entries.isEmpty())
        text = name = pending_display_name;
    else if (entry_index == -1)
        text = modified ? "* INIT *" : "INIT";
    else
    {
        entry_index = juce::jlimit (0, entries.size() - 1, entry_index);
        // Painting also stores the bare name in displayed_name, which get_File_Save_As_Text() uses
        // later. The '*' marks of a modified preset go into the drawn text alone.
        name = displayed_name = bare_name (entries[entry_index]);
        text = modified ? "* " + name + " *" : name;
    }
    float size = 0.6f * (float) H;
    // Up to 22 characters keep the full size; longer texts shrink in proportion to their length,
    // so 42 characters are drawn at half size.
    if (text.length() >= 23)
        size *= 21.0f / (float) text.length();
    g.setFont (font (0.88f * size));
    // A MIDI-activated preset's name begins with '='.
    g.setColour (name.startsWithChar ('=') ? juce::Colour (0xffffc355) : juce::Colour (0xffcccccc));
    // The left fifth is kept free for the dice and the arrows, and the name is centred in the
    // rest.
    g.drawText (text, W / 5, 0, W - W / 5, H, juce::Justification::centred, true);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.drawRect (getLocalBounds(), 2);
}

void NIRD_SG_SELECTOR::paintOverChildren (juce::Graphics& g)
{
    // The prompt has to be drawn after the children, or the label would cover it. It shows while
    // the editor is open and goes once a name was entered; set_current_selection() resets that
    // mark.
    if (name_label == nullptr || ! name_label->isBeingEdited() || name_entered)
        return;
    const auto b = name_label->getBounds();
    g.setFont (sorbel::gui::substitutedFont ("Impact", "Regular", juce::jlimit (0.1f, 10000.0f, 0.61f * (float) b.getHeight())));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.drawFittedText ("ENTER PRESET NAME", b.getX() + 4, b.getY(), juce::jmax (0, b.getWidth() - 8), b.getHeight(),
                      juce::Justification::centredRight, 4, 0.0f);
}
