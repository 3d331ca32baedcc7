// The editor's construction and closing, its layout and its component messages.
#include "gui/PluginEditor.h"
#include "gui/kit/TextFields.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "platform/Preferences.h"
#include "plugin/PluginProcessor.h"

NIRDAudioProcessorEditor::NIRDAudioProcessorEditor (NIRDAudioProcessor& p)
    : juce::AudioProcessorEditor (p), observer (observer_of_new_editors), processor (&p)
{
    setSize (400, 300);
    setOpaque (false);

    main = std::make_unique<NIRD_GUI_MAIN> (p.keyboard_state);
    addAndMakeVisible (*main);

    surface_ratio = p.chain != nullptr ? p.chain->editor_link.lock_proportion : 6.5f;
    // The main component lays its children out with the chain's ratio from the first size on: a
    // shape editor the engine opens again before its ratio record (507) arrives would otherwise be
    // laid out once at the wrong height, and the pattern-grid screen keeps layers made for the
    // first height while only the width stays the same.
    main->surface_ratio = surface_ratio;
    bottom_keyboard_shown = main->update_show_bottom_keyboard();
    reset_constrainer (surface_ratio);

    audio_running = false;
    send_list.reserve (juce::jmax<size_t> (8192, sorbel::CommandRing::kSlots));
    receive_list.reserve (sorbel::CommandRing::kSlots);
    overflow_list.reserve (sorbel::CommandRing::kSlots);
    startTimer (1);
    p.editor_open.exchange (true);

    // The interface evaluates shapes with curve tables of its own, so the engine's lookup cache is
    // never touched from this thread.
    curves = std::make_unique<fast_Bezier> (*p.bezier);
    main->set_curve_tables (curves.get());

    open_with_engine();
    apply_preferences();

    auto& topBar = *main->top_bar();
    auto& surface = *main->surface();
    main->format_code = p.wrapper_code;
    topBar.format_code = topBar.settings.format_code = surface.format_code = p.wrapper_code;
    topBar.host_name = topBar.settings.host_name = surface.host_name = p.host_description;
    topBar.host_info_changed = true;
    topBar.resized();
    topBar.repaint();

    {
        // The records of the opening, then one exchange that shows them at once.
        const sorbel::EngineTurn turn (p.engine_owner, sorbel::EngineOwner::editor, true);
        p.reopen_shape_editor_for_editor();
        if (p.chain != nullptr)
            p.chain->resend_MASTER_TOVEK_LOCK_WH_INFO (true);
        p.COMMAND_RING_Main_POST_Routine_ENGINE (false);
    }
    timerCallback();
    {
        const sorbel::EngineTurn turn (p.engine_owner, sorbel::EngineOwner::editor, true);
        p.post_undo_state_for_editor();
    }
    main->constructed = true;
}

void NIRDAudioProcessorEditor::open_with_engine()
{
    auto& p = *processor;
    auto& topBar = *main->top_bar();
    auto& surface = *main->surface();

    // The preset list is read from its file once per instance, by its first editor.
    if (! p.preset_infos.isEmpty())
        topBar.cache.presets = p.preset_infos;
    else
    {
        if (topBar.cache.presets.isEmpty())
            topBar.cache.loadCache();
        const sorbel::EngineTurn turn (p.engine_owner, sorbel::EngineOwner::editor, true);
        p.preset_infos = topBar.cache.presets;
    }
    topBar.cache_load_pending = false;

    juce::String name;
    bool star = false, flag1 = false, flag2 = false, favourite = false, learn = false;
    int number = 0, lockMode = 0;
    {
        const sorbel::EngineTurn turn (p.engine_owner, sorbel::EngineOwner::editor, true);
        p.mark_all_knobs_for_resend();
        if (auto* chain = p.chain.get())
        {
            name = chain->preset_bar.lp_text.isNotEmpty() ? chain->preset_bar.lp_text : chain->preset_bar.preset_name;
            if (chain->preset_bar.editor_height > 0)
                p.gui_height = chain->preset_bar.editor_height;
            star = chain->preset_bar.lp_star;
            flag1 = chain->preset_bar.pb_flag1;
            flag2 = chain->preset_bar.pb_flag2;
            number = chain->preset_bar.preset_bar_number;
            favourite = chain->preset_bar.fv_flag;

            for (int i = 0; i < NIRD_OPENGL_FINAL_FX::kOscillatorPreviews; ++i)
                if (float* values = chain->get_new_simplified_OSC_waveform_32 (i))
                    surface.set_oscillator_preview (i, values);

            chain->preset_bar.lock_mode = p.lock_mode_copy;

            sorbel::gui::copyLatin1AsUtf8 (topBar.titles[0], chain->preset_bar.product_title);
            sorbel::gui::copyLatin1AsUtf8 (topBar.titles[1], chain->preset_bar.product_title);
            sorbel::gui::copyLatin1AsUtf8 (topBar.preset_bar.title, chain->preset_bar.product_title);
            sorbel::gui::copyLatin1AsUtf8 (main->product_title, chain->preset_bar.product_title);
            sorbel::gui::copyLatin1AsUtf8 (product_title, chain->preset_bar.product_title);

            p.send_preset_info = true;

            if (chain->random_sequence.random_mode && ! surface.random_mode)
                surface.randomize_flash = 1.0f;
            surface.random_mode = chain->random_sequence.random_mode;
            surface.random_category = chain->random_sequence.seed_category;
            std::copy (chain->random_sequence.seeds.begin(), chain->random_sequence.seeds.end(), surface.seeds.begin());

            chain->Wake_Up_GUI();
        }
        lockMode = p.lock_mode_copy + 1;
        learn = p.midi_learn_mode;
        if (p.gui_height != 0)
            reported_height = p.gui_height;
    }

    if (p.chain != nullptr)
    {
        // The first editor of this version offers the new factory presets.
        const juce::File marker (p.preferences_path + "is_version_117.txt");
        if (! marker.existsAsFile() && p.preferences_path.length() >= 3
            && sorbel::replaceFileAtomically (marker, "Installed"))
            topBar.offer_new_presets = true;
        main->set_PRESET (name, star, flag1, flag2, number, lockMode, learn, favourite);
    }
}

void NIRDAudioProcessorEditor::apply_preferences()
{
    auto& settings = main->top_bar()->settings;
    for (int i = 0; i < sorbel::kNumPreferences; ++i)
    {
        // Read from the files here: the processor's own reader also updates engine state.
        const bool v = sorbel::readPreference (processor->preferences_path, i);
        settings.set_on (i, v);
        if (auto* window = main->shape_editor())
            window->apply_Preference (i, v);
        else
            main->stored_preferences[(size_t) i] = v;
        main->surface()->set_Preference (i, v, false);
    }
}

NIRDAudioProcessorEditor::~NIRDAudioProcessorEditor()
{
    stopTimer();
    COMMAND_RING_Main_POST_Routine_GUI();
    COMMAND_send_and_get_All_POST();
    // Nothing more is sent: what is left on this side is freed.
    for (auto* list : { &receive_list, &send_list, &overflow_list })
    {
        for (auto*& r : *list)
            COMMAND_POST_delete (&r);
        list->clear();
    }
    setConstrainer (nullptr);
    constrainer.reset();
    removeChildComponent (main.get());
    main.reset();
    curves.reset();
    processor->editor_open.exchange (false);
}

void NIRDAudioProcessorEditor::resized()
{
    if (main != nullptr)
        main->setBounds (getLocalBounds());
}

void NIRDAudioProcessorEditor::handleCommandMessage (int id)
{
    if (id == sorbel::ui::load_kick_audio)
        load_kick_from_chooser();
    if (id == sorbel::ui::reload_kick_audio && main != nullptr)
    {
        const juce::String& path = main->kick_file_path;
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile() && send_kick_reference (juce::File (path)))
            set_kick_prompts (false, false, true);
    }
    if (id != sorbel::ui::toggle_bottom_keyboard || main == nullptr)
        return;
    const bool shown = main->update_show_bottom_keyboard();
    if (shown == bottom_keyboard_shown)
        return;
    bottom_keyboard_shown = shown;
    setConstrainer (nullptr);
    constrainer.reset();
    reset_constrainer (surface_ratio);
    resized();
}
