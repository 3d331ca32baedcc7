// The editor's 1 ms tick: the exchange with the engine, the drive while the host delivers no
// blocks, the host values' first hand-over, the audio state shown and the height report.
#include "gui/PluginEditor.h"
#include "gui/kit/UiClock.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/shapeeditor/TileRows.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "engine/texts/KnobValueText.h"
#include "platform/Preferences.h"
#include "plugin/PluginProcessor.h"

void NIRDAudioProcessorEditor::timerCallback()
{
    const bool running = COMMAND_RING_Main_POST_Routine_GUI();
    audio_running = running;

    if (! running && processor != nullptr)
    {
        const auto now = sorbel::gui::nowMs();
        if (now - last_drive_ms >= kDrivePeriodMs && processor->drive_stopped_host (now))
            last_drive_ms = now;
    }

    hand_host_values_to_surface();
    show_audio_state (running);
    report_height();
}

void NIRDAudioProcessorEditor::hand_host_values_to_surface()
{
    if (main == nullptr || processor == nullptr)
        return;
    auto& surface = *main->surface();
    if (surface.host_parameters() == nullptr && processor->host_params != nullptr)
        surface.take_host_parameters (processor->host_params);
}

void NIRDAudioProcessorEditor::show_audio_state (bool running)
{
    if (main == nullptr)
        return;
    auto& topBar = *main->top_bar();
    if (! running)
        topBar.reset_meters();
    if (running != topBar.audio_running)
        topBar.repaint();
    topBar.audio_running = running;
    topBar.preset_bar.audio_running = running;

    auto& surface = *main->surface();
    if (surface.audio_running != running)
        surface.repaint();
    surface.audio_running = running;
    surface.effects_idle = processor != nullptr && processor->effects_idle;
}

void NIRDAudioProcessorEditor::report_height()
{
    if (main == nullptr || ! main->ready)
        return;
    const int h = getHeight();
    if (h == reported_height)
        return;
    reported_height = h;
    main->___POST (true, sorbel::cmd::editor_height, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, h, 0, 0, nullptr, nullptr);
    // Only heights a window may open with are kept; the file is replaced whole, never left empty.
    if (h >= 30 && h <= 1000)
        sorbel::replaceFileAtomically (main->preferences_folder().getChildFile ("last_resized_H.txt"), juce::String (h));
}

bool NIRDAudioProcessorEditor::COMMAND_RING_Main_POST_Routine_GUI()
{
    if (processor == nullptr || processor->shutting_down || processor->isSuspended())
        return false;
    auto& p = *processor;

    // Stall watch: a callback that stood still for 200 ticks leaves its records to the editor.
    const auto blocks = (int64_t) p.block_counter.load();
    if (watched_blocks != -1)
    {
        if (blocks == watched_blocks)
        {
            if (stall_ticks++ >= kStallTicks - 1)
            {
                p.run_engine_ring_for_editor();
                stall_ticks = kStallTicks;
            }
        }
        else
            stall_ticks = 0;
    }
    watched_blocks = blocks;

    receive_list.clear();
    sorbel::drainRing (p.rings.toInterface, receive_list);
    // A value text the engine left to this end is made before anything reads the record.
    for (auto* r : receive_list)
        if (r != nullptr)
            sorbel::completeKnobValueText (*r);
    if (observer != nullptr)
        for (const auto* r : receive_list)
            observer->takenFromEngine (*r);
    if (receive_list.size() > kMaxExecuted)
        sorbel::trimOverlongDrain (receive_list, overflow_list, kMaxExecuted - 1);

    for (auto*& r : send_list)
        COMMAND_POST_delete (&r);
    send_list.clear();

    COMMAND_send_and_get_All_POST();

    for (auto*& r : receive_list)
        COMMAND_POST_delete (&r);
    receive_list.clear();

    if (observer != nullptr)
    {
        // What will enter the ring: the valid records up to its free space.
        const auto room = std::min<size_t> (p.rings.toEngine.freeSpace(), send_list.size());
        for (size_t i = 0; i < room; ++i)
            if (send_list[i] != nullptr && send_list[i]->valid)
                observer->sendingToEngine (*send_list[i]);
    }
    sorbel::pushIntoRing (send_list, p.rings.toEngine);

    return sorbel::gui::nowMs() - p.last_block_ms.load() <= kHostStoppedAfterMs;
}

void NIRDAudioProcessorEditor::COMMAND_send_and_get_All_POST()
{
    fill_all_posts (&send_list);
    if (main == nullptr)
        return;

    main->COMMAND_execute_GUI_POST (&receive_list);
    if (auto* window = main->shape_editor())
        sorbel::shapeeditor::executeTileRecords (receive_list, *window);

    // The fixed order in which the components' records reach the engine.
    main->fill_all_posts (&send_list);
    if (auto* window = main->shape_editor())
    {
        window->fill_all_posts (&send_list);
        window->tools.fill_all_posts (&send_list);
        window->tools.pattern_grid.fill_all_posts (&send_list);
        window->browser.fill_all_posts (&send_list);
        window->screen.fill_all_posts (&send_list);
    }
    main->surface()->fill_all_posts (&send_list);
    if (auto* topBar = main->top_bar())
    {
        topBar->fill_all_posts (&send_list);
        topBar->settings.fill_all_posts (&send_list);
        topBar->preset_bar.fill_all_posts (&send_list);
    }
}

void NIRDAudioProcessorEditor::COMMAND_POST_delete (COMMAND_POST** record)
{
    if (record == nullptr || *record == nullptr)
        return;
    // A node copy the engine lent and this end did not take (a record trimmed from an overlong
    // drain, or left when the editor goes) goes back to its lender in the shared free path.
    ::COMMAND_POST_delete (*record);
}
