// The processor's job worker: what it prepares for each kind of request, the apply of finished
// command results between blocks, the hold on the chain while a job reads it, and the cancel
// before the chain is replaced.
#include "engine/chain/ImportJob.h"
#include "engine/chain/PresetJob.h"
#include "plugin/KickCaptureJob.h"
#include "plugin/KickReferenceJob.h"
#include "plugin/commands/ShapeListRoom.h"
#include "plugin/commands/ShapeSetJob.h"
#include "plugin/patterngrid/ComposerTakeJob.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "shapes/FastBezier.h"
#include "engine/chain/RandomValuesJob.h"
#include "engine/chain/RandomizeJob.h"
#include "plugin/PluginProcessor.h"
#include "plugin/commands/CommandDispatch.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "engine/chain/ChainPresetText.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
namespace job = sorbel::job;

// The jobs a command places: until each is applied the commands after it wait, and offline the
// block waits for it.
constexpr int kCommandJobs[] = { job::randomize_section, job::oscillator_shapes, job::groove, job::preset_now,
                                 job::shape_set, job::composer_take, job::midimap_reset, job::kick_reference,
                                 job::random_values, job::preference_write, job::factory_install,
                                 job::pattern_tidy, job::preset_save, job::shape_list_room,
                                 NIRDAudioProcessor::kDisplayListJob };

bool is_command_job (int kind) noexcept
{
    for (const int k : kCommandJobs)
        if (k == kind)
            return true;
    return false;
}

constexpr uint32_t kCommandJobBits = [] {
    uint32_t bits = 0;
    for (const int kind : kCommandJobs)
        bits |= sorbel::JobWorker::kind_bit (kind);
    return bits;
}();

// A file command's outcome: the value the preference's file holds after the write (an install
// carries none).
struct FileCommandResult : sorbel::JobResult
{
    int index = -1;
    bool stored = false;
};
}

void NIRDAudioProcessor::start_jobs()
{
    jobs = std::make_unique<sorbel::JobWorker> ([this] (int kind, const void* request) { return prepare_job (kind, request); });
    if (chain != nullptr)
        chain->jobs = jobs.get();
    // The records the engine's exchange pass is done with are freed on the worker.
    rings.retire_to (jobs.get());
    // Room for the display list's copy: every master the chain can have now, twice over.
    const size_t masters = chain != nullptr ? chain->modulationChain().size() + (size_t) Engine_FX_Chain::kDisplayNodes : 0;
    display_snapshot = std::make_unique<sorbel::DisplaySnapshot> (std::max<size_t> (256, 2 * masters));
}

std::unique_ptr<sorbel::JobResult> NIRDAudioProcessor::prepare_job (int kind, const void* request)
{
    if (kind == job::kick_capture && request != nullptr)
    {
        // Reads no chain: only the rate the capture is sized for.
        auto result = std::make_unique<sorbel::KickCaptureResult>();
        result->rate = static_cast<const sorbel::KickCaptureRequest*> (request)->rate;
        result->capture = std::make_unique<KICK_SYNC_str> (result->rate);
        return result;
    }
    if (is_command_job (kind) || kind == job::randomize || kind == job::preset_switch)
        if (const auto delay = command_job_delay_us.load())
            std::this_thread::sleep_for (std::chrono::microseconds (delay));
    if (kind == job::kick_reference)
    {
        // Reads the inbox alone, which stays put until the result is applied.
        return sorbel::make_kick_reference (kick_inbox, sorbel::commands::kMaxKickSamples);
    }
    if (request == nullptr)
        return nullptr;
    // The file commands read no chain: their requests carry what they write.
    if (kind == kPreferenceJob)
    {
        const auto& r = *static_cast<const PreferenceRequest*> (request);
        auto result = std::make_unique<FileCommandResult>();
        result->index = r.index;
        result->stored = sorbel::writePreference (preferences_path, r.index, r.on, r.has_text ? r.text : nullptr);
        return result;
    }
    if (kind == kFactoryInstallJob)
    {
        Create_factory_presets_from_bundle (static_cast<const FactoryInstallRequest*> (request)->overwrite, false);
        return std::make_unique<FileCommandResult>();
    }
    if (kind == kPresetSaveJob)
    {
        while (preset_save_held.load (std::memory_order_acquire))
        {
            if (jobs == nullptr || jobs->preparation_abandoned())
                return nullptr; // carried out where the cancel runs
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
        // Reads the copy the command made, not the chain.
        return write_preset_save (*static_cast<const sorbel::PresetSaveRequest*> (request));
    }
    if (chain == nullptr)
        return nullptr;
    if (kind == kDisplayListJob)
        return chain->prepare_display_list (*static_cast<const sorbel::DisplayListRequest*> (request));
    switch (kind)
    {
        case job::slot_clear:
            clear_slots_in_turn();
            return nullptr;
        case job::randomize:
        case job::randomize_section:
            return chain->prepare_randomize (*static_cast<const sorbel::RandomizeRequest*> (request), true);
        case job::oscillator_shapes:
            return chain->prepare_oscillator_shapes (*static_cast<const sorbel::ImportRequest*> (request));
        case job::groove:
            return chain->prepare_groove (*static_cast<const sorbel::ImportRequest*> (request));
        case job::preset_switch:
        {
            const auto& r = *static_cast<const sorbel::PresetRequest*> (request);
            auto result = chain->prepare_preset_load (r);
            result->loaded_text = loaded_preset_text (r, *result);
            return result;
        }
        case job::preset_now:
            return chain->prepare_preset_load (*static_cast<const sorbel::PresetRequest*> (request));
        case job::midimap_reset:
            return chain->prepare_midimap_reset (*static_cast<const sorbel::MidiMapRequest*> (request));
        case job::shape_set:
            return sorbel::commands::prepare_shape_set (*static_cast<const sorbel::ShapeSetRequest*> (request));
        case job::composer_take:
            return ZEPH_prepare_take (*static_cast<const sorbel::ComposerTakeRequest*> (request));
        case job::random_values:
            return chain->prepare_random_values (*static_cast<const sorbel::RandomValuesRequest*> (request));
        case job::pattern_tidy:
            return ZEPH_prepare_tidy (*static_cast<const sorbel::PatternTidyRequest*> (request));
        case job::shape_list_room:
            return sorbel::commands::prepare_list_room (*static_cast<const sorbel::ShapeRoomRequest*> (request));
        default:
            return nullptr;
    }
}

void NIRDAudioProcessor::clear_slots_in_turn()
{
    // The clear writes every slot: it takes the engine's turn, so no block, editor drive or
    // opening step runs meanwhile (the audio callback's blocks rest, see processBlock). A turn held
    // by someone else is waited for; a cancel (prepareToPlay, a state restore, the instance
    // going) gives it up, and those clear the slots themselves.
    if (const auto delay = slot_clear_delay_us.load())
        std::this_thread::sleep_for (std::chrono::microseconds (delay));
    while (slot_clear_held.load (std::memory_order_acquire) || ! engine_owner.try_take (sorbel::EngineOwner::worker))
    {
        if (jobs == nullptr || jobs->preparation_abandoned())
            return;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    chain->clear_slot_buffers();
    engine_owner.release();
}

void NIRDAudioProcessor::retire_text (juce::String& text) noexcept
{
    if (text.isEmpty())
        return;
    if (jobs != nullptr)
        for (auto& slot : retired_texts)
            if (! slot.waiting.load (std::memory_order_acquire))
            {
                slot.text.swapWith (text);
                slot.waiting.store (true, std::memory_order_release);
                jobs->retire_object (&slot, [] (void* object) {
                    auto& s = *static_cast<RetiredText*> (object);
                    s.text.clear();
                    s.waiting.store (false, std::memory_order_release);
                });
                return;
            }
    text.clear();
}

bool NIRDAudioProcessor::command_jobs_busy() const noexcept
{
    if (jobs == nullptr)
        return false;
    for (const int kind : kCommandJobs)
        if (jobs->busy (kind))
            return true;
    return false;
}

bool NIRDAudioProcessor::silence_job_busy() const noexcept
{
    return jobs != nullptr && (jobs->busy (job::randomize) || jobs->busy (job::preset_switch));
}

bool NIRDAudioProcessor::jobs_hold_chain() const noexcept
{
    // The sequence's randomize holds the chain only while it is read; a command's result until it
    // is applied, and a mapping file until it is written, so that the commands after it run after it.
    if (mapping_write_waiting())
        return true;
    if (jobs == nullptr)
        return false;
    if (silence_job_busy() || jobs->busy (job::slot_clear))
        return true;
    return jobs->any_pending (kCommandJobBits);
}

void NIRDAudioProcessor::apply_kick_spare (sorbel::KickCaptureResult& result) noexcept
{
    // A spare sized for an earlier rate stays in the result (prepareToPlay made both anew).
    if (result.rate != sample_rate)
        return;
    if (kick_capture == nullptr)
        kick_capture.swap (result.capture); // a capture completed before this spare was made
    else if (kick_spare == nullptr)
        kick_spare.swap (result.capture);
}

void NIRDAudioProcessor::apply_finished_jobs()
{
    if (jobs == nullptr)
        return;
    // With nothing placed (most blocks) no take below can find a result: one test skips them
    // all, short of the spare kick capture, placed whenever one is missing.
    if (! jobs->any_pending())
    {
        if (buffer_capacity > 0 && (kick_capture == nullptr || kick_spare == nullptr))
        {
            const sorbel::KickCaptureRequest request { sample_rate };
            jobs->submit (job::kick_capture, &request, sizeof (request));
        }
        return;
    }
    // The file commands' replies, as the commands posted them in place.
    if (auto* done = jobs->take (kPreferenceJob))
    {
        const auto& result = *static_cast<FileCommandResult*> (done);
        preference_stored (result.index, result.stored);
        jobs->retire (done);
    }
    if (auto* done = jobs->take (kFactoryInstallJob))
    {
        ___POST (false, sorbel::cmd::preset_list_rebuild, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        jobs->retire (done);
    }
    if (auto* done = jobs->take (kPresetSaveJob))
    {
        preset_save_done (*static_cast<PresetSaveResult*> (done), true);
        // The strings the save kept are let go on the worker.
        retire_text (save_seed_code);
        retire_text (save_snapshot->icki_text);
        jobs->retire (done); // with the table the scan replaced
    }
    if (auto* done = jobs->take (job::kick_capture))
    {
        apply_kick_spare (*static_cast<sorbel::KickCaptureResult*> (done));
        jobs->retire (done);
    }
    // A capture that completed took the spare, or a cancel dropped the one being made: the worker
    // makes the one missing (once the block buffers, and so the rate, are prepared).
    if (buffer_capacity > 0 && (kick_capture == nullptr || kick_spare == nullptr) && ! jobs->pending (job::kick_capture))
    {
        const sorbel::KickCaptureRequest request { sample_rate };
        jobs->submit (job::kick_capture, &request, sizeof (request));
    }
    if (chain == nullptr)
        return;
    if (auto* done = jobs->take (job::kick_reference))
    {
        apply_kick_reference (*static_cast<sorbel::KickReferenceResult*> (done));
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::randomize_section))
    {
        chain->apply_randomize (*static_cast<sorbel::RandomizeResult*> (done));
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::random_values))
    {
        // The structure was rebuilt since: drawn again for the parameters there are now.
        if (! chain->apply_random_values (*static_cast<sorbel::RandomValuesResult*> (done)))
            chain->set_PRESET_direct_parameter_random();
        jobs->retire (done);
    }
    for (const int kind : { (int) job::oscillator_shapes, (int) job::groove })
        if (auto* done = jobs->take (kind))
        {
            if (chain->apply_import (*static_cast<sorbel::ImportResult*> (done)) && kind == job::oscillator_shapes)
            {
                idle_output_seconds = 0.0;
                idle_all_seconds = 0.0;
            }
            jobs->retire (done);
        }
    if (auto* done = jobs->take (job::shape_set))
    {
        apply_shape_set (*static_cast<sorbel::ShapeSetResult*> (done));
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::preset_now))
    {
        if (chain->apply_preset_load (*static_cast<sorbel::PresetResult*> (done)) < 0)
        {
            // The structure was rebuilt since: prepared again from the chain as it is.
            now_request.structure_revision = chain->structure_revision;
            jobs->submit (job::preset_now, &now_request, sizeof (now_request));
        }
        else
            preset_now_applied();
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::composer_take))
    {
        ZEPH_apply_take (*static_cast<sorbel::ComposerTakeResult*> (done));
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::pattern_tidy))
    {
        ZEPH_apply_tidy (*static_cast<sorbel::PatternTidyResult*> (done));
        jobs->retire (done);
    }
    if (auto* done = jobs->take (job::shape_list_room))
    {
        sorbel::commands::apply_list_room (*this, *static_cast<sorbel::ShapeRoomResult*> (done));
        jobs->retire (done);
    }
    // The display list swaps the master list, which the silences' jobs read while they are
    // prepared: it waits for them, as the command waited for them in place.
    if (! silence_job_busy())
        if (auto* done = jobs->take (kDisplayListJob))
        {
            auto& result = *static_cast<sorbel::DisplayListResult*> (done);
            // The positions the masters given the copy's hold now (the blocks' writes since, a
            // value written back as it was included) go to their new copies.
            const auto& rebased = result.snapshot->rebased;
            const auto& masters = chain->masterList();
            if (result.structure_revision == chain->structure_revision && result.snapshot->rebased_count == masters.size()
                && result.masters.size() == masters.size())
            {
                for (size_t i = 0; i < masters.size(); ++i)
                    if (rebased[i] != 0)
                    {
                        const auto& from = *masters[i]->rec;
                        auto& to = *result.masters[i]->rec;
                        to.SG_GUI_POS_CURRENT_OUT = from.SG_GUI_POS_CURRENT_OUT;
                        to.SG_GUI_POS_FOLLOW_OUT = from.SG_GUI_POS_FOLLOW_OUT;
                        SG_set_position (to, from.SG_GUI_POS_CURRENT_IN);
                    }
            }
            if (chain->apply_display_list (result))
            {
                if (result.larger != nullptr)
                    display_snapshot.swap (result.larger);
            }
            else
                place_display_list(); // the structure was rebuilt since: copied again (or made here)
            jobs->retire (done);
        }
    if (auto* done = jobs->take (job::midimap_reset))
    {
        // The interface hears of the new map before anything the commands held behind it post,
        // as it would had the reset been made in place.
        if (chain->apply_midimap_reset (*static_cast<sorbel::MidiMapResult*> (done)))
            post_midimap_report();
        else
            chain->place_midimap_reset(); // the structure was rebuilt since: planned again
        jobs->retire (done);
    }
}

bool NIRDAudioProcessor::place_display_list()
{
    if (jobs != nullptr && display_snapshot != nullptr && chain->snapshot_master_sources (*display_snapshot))
    {
        const sorbel::DisplayListRequest request { display_snapshot.get(), chain->structure_revision };
        if (jobs->submit (kDisplayListJob, &request, sizeof (request)) != 0)
        {
            // From here on each master holds the positions of the copy that will replace it, as
            // the list made in place would: the take carries what it holds then, whole.
            auto& snapshot = *display_snapshot;
            const auto& masters = chain->masterList();
            snapshot.rebased_count = 0;
            if (snapshot.count == masters.size() && masters.size() <= snapshot.rebased.size())
            {
                for (size_t i = 0; i < masters.size(); ++i)
                {
                    const auto& e = snapshot.entries[i];
                    const auto& from = snapshot.records[i];
                    auto* master = masters[i];
                    auto& to = *master->rec;
                    const bool same = master != nullptr && chain->isDisplayLayer (i) == (e.layer >= 0) && to.ID_RK == from.ID_RK
                                      && to.ID_LV == from.ID_LV && to.ID_FX == from.ID_FX && to.ID_SG == from.ID_SG;
                    snapshot.rebased[i] = same ? 1 : 0;
                    if (! same)
                        continue;
                    to.SG_GUI_POS_CURRENT_OUT = from.SG_GUI_POS_CURRENT_OUT;
                    to.SG_GUI_POS_FOLLOW_OUT = from.SG_GUI_POS_FOLLOW_OUT;
                    SG_set_position (to, from.SG_GUI_POS_CURRENT_IN);
                }
                snapshot.rebased_count = masters.size();
            }
            return true;
        }
    }
    chain->OPENGL_Send_FFX_Data();
    return false;
}

bool NIRDAudioProcessor::place_preset_now (const char* path, const char* title, int lockMode)
{
    if (chain == nullptr)
        return false;
    chain->preset_request (now_request, 3);
    now_request.lock_mode = lockMode;
    now_request.set_path (path);
    now_request.set_title_latin1 (title);
    if (jobs != nullptr)
        return jobs->submit (job::preset_now, &now_request, sizeof (now_request)) != 0;
    chain->apply_preset_load (*chain->prepare_preset_load (now_request));
    preset_now_applied();
    return false;
}

void NIRDAudioProcessor::apply_shape_set (sorbel::ShapeSetResult& result)
{
    if (chain == nullptr || result.structure_revision != chain->structure_revision)
        return; // the node may be gone: the set is dropped
    SG* node = result.swap.node;
    // Kept shapes stay the node's own objects; their copies leave with the result.
    for (size_t i = 0; i < (size_t) result.keep_leading && i < node->shapes.size() && i < result.swap.shapes.size(); ++i)
        std::swap (node->shapes[i], result.swap.shapes[i]);
    if (result.morph_mode >= 0)
        node->rec->SG_SHAPE_MORPH_MODE = result.morph_mode;
    result.swap.swap_into_node();
    chain->Update_Morph_TRANSFORMED();
    idle_output_seconds = 0.0;
    idle_all_seconds = 0.0;
    if (result.refresh_editor && shape_editor_open)
        GUI_Update_ALL_Editor (node);
}

void NIRDAudioProcessor::preset_now_applied()
{
    tell_host_display();
    ___POST (false, sorbel::cmd::undo_state, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0, 0, nullptr, nullptr);
}

bool NIRDAudioProcessor::place_import (int kind, SG* node, const char* path, int mode)
{
    if (chain == nullptr || jobs == nullptr)
        return false;
    sorbel::ImportRequest request;
    if (! request.set_path (path))
        return false; // no path, or one longer than any the worker takes: nothing to import
    request.node = node;
    request.mode = mode;
    // The apply gives imported shapes morph mode 2; their morph result is made here for it.
    if (node != nullptr)
        request.morph = chain->morph_reading (node, 2);
    request.rate = kind == job::groove ? chain->groove_rate() : 4.0;
    request.structure_revision = chain->structure_revision;
    return jobs->submit (kind, &request, sizeof (request)) != 0;
}

void NIRDAudioProcessor::place_kick_reference (COMMAND_POST& record) noexcept
{
    // The commands after a reference wait until it is in, so the inbox is free here.
    auto& in = kick_inbox;
    in.record = COMMAND_POST();
    in.record.id = record.id;
    in.record.e = record.e;
    in.record.payload = record.payload;
    in.record.pool = record.pool;
    // A record's text is a buffer of kCommandTextBytes.
    in.has_text = record.text != nullptr;
    if (in.has_text)
        std::memcpy (in.text, record.text, sizeof (in.text));
    in.waiting = true;
    const sorbel::KickReferenceRequest request { record.e };
    [[maybe_unused]] const auto placed = jobs->submit (job::kick_reference, &request, sizeof (request));
    jassert (placed != 0); // a request of the kind's own size is always taken
    record.payload = nullptr; // the samples now wait in the inbox
}

void NIRDAudioProcessor::apply_kick_reference (sorbel::KickReferenceResult& result) noexcept
{
    // The samples the command brought leave with the result, made or not.
    std::swap (result.spent, kick_inbox.record);
    kick_inbox.waiting = false;
    if (! result.made || chain == nullptr)
        return;
    // A capture in progress goes on with the new reference from where it stands.
    chain->block_state.icki_text.swapWith (result.name);
    kick_left.swap (result.left);
    kick_right.swap (result.right);
    std::swap (kick_length, result.length);
}

bool NIRDAudioProcessor::place_section_randomize (bool backwards, int section)
{
    if (chain == nullptr)
        return false;
    if (jobs == nullptr)
    {
        chain->SORBEL_Randomize_V1 (backwards, false, section, false);
        return false;
    }
    sorbel::RandomizeRequest request;
    return chain->randomize_request (request, backwards, false, section)
           && jobs->submit (job::randomize_section, &request, sizeof (request)) != 0;
}

bool NIRDAudioProcessor::place_random_values (bool seeded, int64_t seed)
{
    if (chain == nullptr)
        return false;
    const auto at_once = [&]
    {
        juce::Random random;
        if (seeded)
            random.setSeed (seed);
        chain->set_PRESET_direct_parameter_random (random);
        return false;
    };
    if (jobs == nullptr)
        return at_once();
    // The pages are named in room the worker reads until the result is taken: not again while
    // an earlier request is still pending.
    sorbel::RandomValuesRequest request;
    chain->random_values_request (request, ! jobs->pending (job::random_values));
    request.seeded = seeded;
    request.seed = seed;
    // A request the worker does not take is drawn and set at once, as without a worker.
    return jobs->submit (job::random_values, &request, sizeof (request)) != 0 || at_once();
}

bool NIRDAudioProcessor::place_preference (int index, bool on, const char* text)
{
    if (sorbel::preferenceInfo (index) == nullptr)
        return false;
    if (jobs == nullptr)
    {
        set_TOVEK_Preference (index, on, text);
        return false;
    }
    // The commands after a write wait until it is applied, so the kept request is free here.
    auto& r = preference_request;
    r.index = index;
    r.on = on;
    r.has_text = text != nullptr;
    const size_t length = r.has_text ? strnlen (text, sorbel::kCommandTextBytes) : 0;
    if (length > 0)
        std::memcpy (r.text, text, length);
    r.text[length] = 0;
    if (jobs->submit (kPreferenceJob, &r, sizeof (r)) != 0)
        return true;
    set_TOVEK_Preference (index, on, text);
    return false;
}

bool NIRDAudioProcessor::place_factory_install (bool overwrite)
{
    factory_install_request.overwrite = overwrite;
    if (jobs != nullptr && jobs->submit (kFactoryInstallJob, &factory_install_request, sizeof (factory_install_request)) != 0)
        return true;
    Create_factory_presets_from_bundle (overwrite, false);
    ___POST (false, sorbel::cmd::preset_list_rebuild, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    return false;
}

void NIRDAudioProcessor::cancel_jobs()
{
    if (jobs == nullptr)
        return;
    // A file command given up is carried out here (this runs outside the host's blocks); writing
    // it again when the worker had already written it leaves the same files.
    const bool preferenceWaiting = jobs->pending (kPreferenceJob);
    const bool installWaiting = jobs->pending (kFactoryInstallJob);
    const bool saveWaiting = jobs->pending (kPresetSaveJob);
    // A MIDI map reset given up is made here instead (this runs outside the host's blocks).
    const bool mapReset = chain != nullptr && chain->midimap_reset_pending();
    // A display list given up is made here (the interface still waits for it).
    const bool displayList = jobs->pending (kDisplayListJob);
    jobs->cancel_and_wait();
    if (displayList && chain != nullptr && ! shutting_down)
        chain->OPENGL_Send_FFX_Data();
    // A kick reference given up, made or not, is made here from the samples still waiting.
    if (kick_inbox.waiting)
        apply_kick_reference (*sorbel::make_kick_reference (kick_inbox, sorbel::commands::kMaxKickSamples));
    if (chain != nullptr)
        chain->random_sequence.randomize_placed = false;
    if (mapReset)
        chain->reset_midimap_after_load();
    // A tidy given up (with the close or the leave waiting on it) is made here.
    ZEPH_finish_dropped_tidy();
    finish_file_commands (preferenceWaiting, installWaiting, true);
    if (saveWaiting)
        finish_preset_save (true);
}

void NIRDAudioProcessor::finish_file_commands (bool preference, bool install, bool reply)
{
    const auto& r = preference_request;
    if (preference && reply)
        set_TOVEK_Preference (r.index, r.on, r.has_text ? r.text : nullptr);
    else if (preference)
        sorbel::writePreference (preferences_path, r.index, r.on, r.has_text ? r.text : nullptr);
    if (install)
        Create_factory_presets_from_bundle (factory_install_request.overwrite, false);
    if (install && reply)
        ___POST (false, sorbel::cmd::preset_list_rebuild, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

bool NIRDAudioProcessor::place_preset_save (const COMMAND_POST& r)
{
    if (jobs == nullptr || chain == nullptr || save_snapshot == nullptr || r.text == nullptr)
        return false;
    // The commands after a save wait until it is taken, so the request, the copy and the seed
    // code's room are free here.
    auto& q = save_request;
    const size_t length = strnlen (r.text, sorbel::kCommandTextBytes);
    std::memcpy (q.path, r.text, length);
    q.path[length] = 0;
    q.folder_prefix = r.x > 0.5f;
    q.has_prefix = ! q.folder_prefix && r.payload != nullptr;
    q.prefix[0] = 0;
    if (q.has_prefix)
    {
        const auto* prefix = static_cast<const char*> (r.payload);
        const size_t bytes = strnlen (prefix, sizeof (q.prefix));
        if (bytes == sizeof (q.prefix))
            return false; // a prefix beyond the request's room: saved in place
        std::memcpy (q.prefix, prefix, bytes + 1);
    }
    q.user_saved = r.e == 1;
    q.favourite = r.f == 1;
    q.quiet = r.g == 1;
    // An empty path saves nothing and leaves the patch as it is.
    if (length > 0 && ! save_snapshot->take (*chain))
    {
        save_snapshot->release(); // the chain holds the name too: nothing is freed here
        return false;
    }
    save_seed_code.swapWith (chain->random_sequence.current_seed_code);
    if (jobs->submit (kPresetSaveJob, &q, sizeof (q)) != 0)
        return true;
    chain->random_sequence.current_seed_code.swapWith (save_seed_code);
    save_snapshot->release();
    return false;
}

std::unique_ptr<NIRDAudioProcessor::PresetSaveResult> NIRDAudioProcessor::write_preset_save (const sorbel::PresetSaveRequest& q)
{
    // The steps of the save in place, in its order: the seed code to the saved list, the file,
    // then the presets folder scanned again for the presets MIDI picks.
    auto result = std::make_unique<PresetSaveResult>();
    if (save_seed_code.isNotEmpty())
    {
        juce::String folder;
        _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
        if (juce::File (folder).isDirectory())
        {
            SORBEL_append_saved_randomize (juce::File (folder), save_seed_code);
            save_seed_code.clear(); // appended: a save carried out again does not append it twice
        }
        else
            result->seed_code_kept = true;
    }

    const auto path = juce::String::fromUTF8 (q.path);
    juce::String shown;
    if (q.folder_prefix)
    {
        // The name of the folder that holds the file, as the prefix inside the text.
        char prefix[sorbel::kCommandTextBytes] = {};
        const auto folderPath = path.upToLastOccurrenceOf ("/", false, true);
        const auto folderName = folderPath.containsChar ('/') ? folderPath.fromLastOccurrenceOf ("/", false, true) : folderPath;
        (folderName + "/").copyToUTF8 (prefix, sizeof (prefix) - 1);
        result->saved = save_snapshot->save (path, q.user_saved, prefix, q.favourite, result->renamed);
        shown = juce::String::fromUTF8 (prefix);
    }
    else
        result->saved = save_snapshot->save (path, q.user_saved, q.has_prefix ? q.prefix : nullptr, q.favourite, result->renamed);

    const auto name = sorbel::preset::safe_name (juce::File (path).getFileNameWithoutExtension());
    result->shown = sorbel::preset::safe_name (shown) + name;
    if (name.isNotEmpty())
        result->path = path;
    if (result->saved && ! q.quiet)
    {
        // The presets folder is looked at, not created, here (as ACTIVATOR_STORE_ALL_TEXTS does).
        juce::String product;
        _get_path_TOVEK_CURRENT_PLUGIN (product);
        result->activation = std::make_unique<sorbel::PresetActivationTable>();
        result->activation->scan (juce::File (product + "Presets"));
    }
    return result;
}

void NIRDAudioProcessor::preset_save_done (PresetSaveResult& result, bool reply) noexcept
{
    if (chain != nullptr)
    {
        chain->preset_bar.last_save_renamed = result.renamed;
        // A seed code the saved list could not take stays the chain's, unless a newer one came.
        if (result.seed_code_kept && chain->random_sequence.current_seed_code.isEmpty())
            chain->random_sequence.current_seed_code.swapWith (save_seed_code);
    }
    if (! reply || save_request.quiet)
        return;
    if (! result.saved)
    {
        ___POST (false, sorbel::cmd::preset_save_failed, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return;
    }
    // The interface's cache finds the file by its path: a bare name would miss a file in a pack
    // folder and resolve against no folder at all.
    if (result.path.isNotEmpty())
        ___POST_TEXT (false, sorbel::cmd::preset_cache_add, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, result.path.toRawUTF8());
    ___POST_TEXT (false, sorbel::cmd::preset_name_shown, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0,
                  result.shown.isNotEmpty() ? result.shown.toRawUTF8() : nullptr);
    if (result.activation != nullptr)
    {
        // Swapped entry by entry: the table replaced leaves in the result (its names freed there).
        auto& fresh = *result.activation;
        const int n = std::max (activation.count, fresh.count);
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            std::swap (activation.paths[k], fresh.paths[k]);
            activation.names[k].swapWith (fresh.names[k]);
            std::swap (activation.notes[k], fresh.notes[k]);
            std::swap (activation.programs[k], fresh.programs[k]);
        }
        std::swap (activation.count, fresh.count);
    }
}

void NIRDAudioProcessor::finish_preset_save (bool reply)
{
    auto result = write_preset_save (save_request);
    preset_save_done (*result, reply);
    save_seed_code.clear();
    save_snapshot->release();
}

std::unique_ptr<sorbel::PatternTidyResult> NIRDAudioProcessor::ZEPH_prepare_tidy (const sorbel::PatternTidyRequest& request)
{
    // The node's shapes stay put while the tidy is pending (the commands after it wait).
    const SG& node = *request.node;
    if (node.shapes.size() < 2)
        return nullptr;
    SG_SHAPE_LIST shapes;
    shapes.reserve (node.shapes.size());
    for (const auto& s : node.shapes)
        shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    // The audio thread's curve tables keep a cache of their own: the worker reads its own set.
    fast_Bezier tables;
    sorbel::tidy_pattern_shapes (shapes, request.together, request.simplify_only, &tables);
    auto result = std::make_unique<sorbel::PatternTidyResult>();
    result->request = request;
    auto& swap = result->swap;
    swap = sorbel::ShapeSwap::make (request.node, std::move (shapes));
    // The node keeps the room it had, for the rebuilds in the block after the tidy.
    result->pairs = SG::fit_to_room (request.room, swap.shapes, swap.morph_a, swap.morph_b);
    for (auto* store : { swap.spare.get(), swap.room.get() })
        if (store != nullptr)
            store->reserve_segments (request.room.result_store);
    result->undo_rooms.reserve (request.undo_short_stores);
    for (size_t k = 0; k < request.undo_short_stores; ++k)
    {
        result->undo_rooms.push_back (std::make_unique<NIRD_SHAPE_Store>());
        result->undo_rooms.back()->reserve_segments (sorbel::kUndoRoomSegments);
    }
    return result;
}

void NIRDAudioProcessor::ZEPH_apply_tidy (sorbel::PatternTidyResult& result)
{
    const auto& leave = result.request.leave;
    zeph_tidy_waiting = false; // landed: a later cancel has nothing of it to make
    if (chain == nullptr || result.request.structure_revision != chain->structure_revision)
    {
        // The node may be gone: the tidy is dropped; a close that waited for it still closes,
        // on the node its target names now.
        if (leave.closing)
            sorbel::commands::editor_close_steps (*this, COMMAND_find_node (shape_editor_rack, shape_editor_level, 0, shape_editor_node),
                                                  -1, false, false);
        return;
    }
    // The pairs came with the shapes: what is left of the morph refresh, without making them again.
    SG* node = result.request.node;
    result.swap.swap_into_node();
    node->take_pair_storage (result.pairs);
    node->morph_dirty = true;
    chain->Update_Morph_TRANSFORMED();
    idle_output_seconds = 0.0;
    idle_all_seconds = 0.0;
    ZEPH_show_tidied (node);
    // The undo stores' curves move into the roomy stores' memory (the small memory leaves with
    // the result, freed on the worker).
    size_t next = 0;
    auto& rooms = result.undo_rooms;
    sorbel::for_each_undo_store ({ zeph_undo_spare.get(), node->extra_shapes.get(), &zeph_spare_stores },
                                 [&] (NIRD_SHAPE_Store& s) {
                                     if (s.segment_capacity() < sorbel::kUndoRoomSegments && next < rooms.size())
                                         s.take_room_from (*rooms[next++]);
                                 });
    // A leave of the grid goes on as it would after a tidy made in its command.
    ZEPH_leave_steps (node, leave);
}
