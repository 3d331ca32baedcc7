// The editor the host shows for one plug-in instance: the interface end of the two command rings
// (a 1 ms tick drains the engine's records, has them executed, gathers the components' outboxes
// and sends them), the drive of the engine while the host delivers no blocks, the height report
// and the size rules of the window. Construction and closing in PluginEditor.cpp, the tick and the
// exchange in EditorExchange.cpp, the size rules in EditorSize.cpp, dropped files and the kick
// reference in EditorDrops.cpp.
#pragma once

#include "gui/kit/SharedLook.h"
#include "messages/CommandPost.h"
#include "shapes/FastBezier.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class NIRDAudioProcessor;
class NIRD_GUI_MAIN;

namespace sorbel::gui
{
// Sees every record at the exchange's two choke points: taken from the engine's ring, and about to
// enter the engine's ring. It may read the record, not keep it.
class ExchangeObserver
{
public:
    virtual ~ExchangeObserver() = default;
    virtual void takenFromEngine (const COMMAND_POST&) = 0;
    virtual void sendingToEngine (const COMMAND_POST&) = 0;
};

// The window's size rules for a surface ratio.
struct EditorSizeRules
{
    double aspect = 1.0;
    int min_width = 0, min_height = 200;
    int width = 0, height = 0; // the size the window opens at
};

// displayWidth: the width of the display with the tallest user area (0: none known); stored: the
// height the user last chose (counts only from 30 to 1000).
EditorSizeRules computeEditorSize (float surfaceRatio, bool keyboardShown, int displayWidth, int stored);

// The height stored in "last_resized_H.txt" of `folder`: its leading integer, or 0 when the file is
// missing, a folder, or does not start with a number.
int readStoredHeight (const juce::File& folder);
}

class NIRDAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::Timer,
                                  public juce::FileDragAndDropTarget,
                                  public POST_COMMAND
{
public:
    static constexpr juce::uint32 kHostStoppedAfterMs = 1000;
    static constexpr juce::uint32 kDrivePeriodMs = 11;
    static constexpr int64_t kStallTicks = 200;
    static constexpr size_t kMaxExecuted = 4096;

    explicit NIRDAudioProcessorEditor (NIRDAudioProcessor&);
    ~NIRDAudioProcessorEditor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void handleCommandMessage (int id) override;
    void timerCallback() override;

    // One exchange with the engine; true while the audio callback ran within the last second.
    bool COMMAND_RING_Main_POST_Routine_GUI();
    // Executes the drained records and gathers the outboxes into the send list.
    void COMMAND_send_and_get_All_POST();
    // Frees one record with the payloads its id owns (a node copy the engine lent goes back to its
    // lender); a null pointer (or pointer to null) does nothing.
    static void COMMAND_POST_delete (COMMAND_POST** record);

    // Files dragged onto the window (EditorDrops.cpp): kick audio, an update, a preset pack, a preset
    // or a MIDI groove. While one hovers, the surface shows what a drop would do (the kick-sync
    // panel for kick audio); the position is not used.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The recognisers. Each answers only for a list of exactly one existing file that is no folder.
    // An update's number 101 .. 199, else -1.
    static int is_TOVEK_Update (const juce::StringArray& files);
    // A pack's name (2 or more characters that can name a folder), else empty.
    static juce::String is_TOVEK_Preset_Pack (const juce::StringArray& files);
    // A preset's name: a ".txt" file that starts with this product's preset header (any text with
    // Shift held), else empty.
    juce::String is_TOVEK_Preset (const juce::StringArray& files) const;
    // A ".mid" file's full path, else empty.
    static juce::String is_MIDI_Groove (const juce::StringArray& files);

    // Reads `file` as the kick reference and posts it to the engine (1111); false, with nothing
    // posted, when the file cannot be read.
    bool send_kick_reference (const juce::File& file);

    // The size rules for surface ratio s, installed, and the window set to its opening size.
    void reset_constrainer (float s);

    NIRD_GUI_MAIN* main_component() const noexcept { return main.get(); }

    // Seen at the choke points while set (not owned); a new editor starts with the observer of
    // new editors, so its opening is seen too.
    sorbel::gui::ExchangeObserver* observer = nullptr;
    static inline sorbel::gui::ExchangeObserver* observer_of_new_editors = nullptr;

    bool bottom_keyboard_shown = true;
    float surface_ratio = 1.0f;
    int reported_height = 0;
    bool audio_running = false;
    juce::uint32 last_drive_ms = 0;
    int64_t watched_blocks = -1;
    int64_t stall_ticks = -1;
    char product_title[128] {};

private:
    void open_with_engine();
    void apply_preferences();
    void report_height();
    void hand_host_values_to_surface();
    void show_audio_state (bool running);
    void clear_drop_overlays();
    // The kick-sync panel's prompts: the panel shown (kick edit switched on) when hidden, then the
    // two flags; nothing without a panel and a kick-edit element.
    void set_kick_prompts (bool showPanel, bool dropHighlight, bool loadedFlash);
    void load_kick_from_chooser();
    void install_update (const juce::File& archive);
    void copy_dropped_preset (const juce::File& file);
    void import_dropped_groove (const juce::String& path);

    // First, so the look outlives every component drawn with it.
    sorbel::gui::SharedLook::Default look;
    NIRDAudioProcessor* processor;
    std::unique_ptr<NIRD_GUI_MAIN> main;
    std::vector<COMMAND_POST*> send_list, receive_list, overflow_list;
    std::unique_ptr<fast_Bezier> curves;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
};
