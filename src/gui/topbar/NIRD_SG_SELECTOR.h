// The one selector widget. As the top bar's preset bar (mode 3) it holds the list of presets as
// entry texts "name(rank)", a name possibly preceded by a pack folder and "/", and browses them by
// section: 0 all, 1 user, 2 favourites, 3..10 the eight categories, 11 + n pack n. The selection
// code is section * 10000 + index (the entry index, or the position in a pack's name list). Mode 1
// is a preference toggle, mode 0 a small list with arrows. Every change is posted to the parent as
// the selector's command id.
#pragma once

#include "gui/topbar/NIRD_SG_SELECTOR_ARROW.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// One preset pack: a sub-folder of the presets folder and the names of its presets.
struct PRESET_PACK
{
    // An unused pack takes the name and folder; a pack of another name (ignoring case) refuses;
    // the name is appended unless listed (ignoring case). True when accepted.
    bool blind_add_preset (const juce::String& packName, const juce::String& packFolder, const juce::String& presetName);

    bool used = false;
    juce::String name, folder;
    std::vector<juce::String> preset_names;
};

// The name entry of the preset bar: Return stores the typed text and tells the selector.
class mylabel : public juce::Label
{
public:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    juce::String returned_text;
};

class NIRD_SG_SELECTOR : public juce::Component, public POST_COMMAND, public juce::Label::Listener, public juce::Timer
{
public:
    enum Mode
    {
        list_mode = 0,
        toggle_mode = 1,
        preset_mode = 3
    };
    static constexpr int kRandomTable = 1024;
    static constexpr int kRandomCycle = 10000;

    NIRD_SG_SELECTOR (int commandId, int mode);
    ~NIRD_SG_SELECTOR() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;

    void add_selection (const juce::String& text, const juce::String& suffix) { entries.add (text + suffix); }
    void set_current_selection (int n);
    // Selects the first entry containing `name` (ignoring case); with no entries the name waits.
    void set_current_selection_from_preset_name (const juce::String& name);
    bool set_Displayed_preset_when_not_refreshed_yet (const juce::String& name, bool keepFull);

    juce::String get_Current_Selected_char() const;
    bool get_File_Save_As_Text (juce::String& out);
    bool get_Current_Selected_is_favorite() const;
    // Settles a pending selection into the code and names the section it lies in.
    juce::String get_preset_section();
    // The preset menu: built anew from the entries and packs, shown through the prompt service and
    // carried out before it returns (PresetMenu.cpp).
    void show_preset_menu();
    // Carries out one item of the preset menu (its id); `exportShown`: the favourites' export was
    // offered, so 99999 names it rather than a preset.
    void run_preset_menu_item (int id, bool exportShown);
    void set_is_favorite_and_kind (int index, bool favourite, juce::String& oldText, juce::String& newText,
                                   juce::String& baseName, int section);
    // Whether an entry text lies in a section (its rank between the first "(" and the next ")");
    // the text loses every "(rank)" and, with stripFolder, its folder.
    static bool check_if_tagged (juce::String& text, int section, bool stripFolder);
    // The rank of an entry text (between its first "(" and the next ")"; empty without one) and
    // whether a rank lies in a section by the rule above.
    static juce::String rank_of (const juce::String& text);
    static bool rank_in_section (const juce::String& rank, int section);
    // The entry text up to its last "(" without its folder.
    static juce::String bare_name (const juce::String& entry);
    // The name of sections 0..10.
    static juce::String section_title (int section);

    // The name typed into the label, cleaned of \ / : * ? | < > "; empty names are refused.
    void User_entered_Text (const juce::String& text);

    // The selected entry, or an empty text when the index is outside the list.
    juce::String entry_at (int index) const { return juce::isPositiveAndBelow (index, entries.size()) ? entries[index] : juce::String(); }
    int draw_random (bool forward);

    int command_id;
    int mode;
    juce::StringArray entries;
    int entry_index = -1;
    int selection_code = -1;
    int previous_selection_code = -1;
    bool hover = false;
    bool on = false;
    int help_number = -1;
    bool modified = false; // the loaded preset has unsaved edits
    bool randomizer_active = false;
    juce::String section_name;
    bool section_is_pack = false;
    bool pending_selection = false;
    int pending_section = -1;
    juce::String displayed_name, pending_display_name, entered_name;
    bool name_entered = false;
    std::vector<std::unique_ptr<PRESET_PACK>> packs;
    juce::Random random;
    std::array<int, kRandomTable> random_table {};
    int random_pointer = 0;
    bool held_shift = false, held_alt = false, held_ctrl = false;
    std::array<juce::String, 3> random_candidates;
    std::unique_ptr<NIRD_SG_SELECTOR_ARROW> previous_arrow, next_arrow, dice;
    std::unique_ptr<mylabel> name_label;

    char title[128] {};
    bool audio_running = false;

    // The folders of the preset menu's marker files and of the preset files (set by the top bar).
    juce::File preferences_folder, presets_folder;
    // The page "Share & Discover Presets" opens.
    static constexpr const char* kCommunityPage = "https://tovek.audio/presets";

private:
    void tell_parent (int id);
    void step (bool next);
    void random_choice (bool forward);
    PRESET_PACK* pack_of_section (int section) const;
    void select_pack_position (PRESET_PACK& pack, int section, int position);
    void choose_menu_preset (int id);
    void move_preset (int category, bool saveFirst);
    void post_to_ancestor (int level, int id);
};
