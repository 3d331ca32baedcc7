// Rendering of one part of a block in 64-sample sub-blocks: internal transport, play crossfade,
// the preset switch sequence, meters, and tempo sync against the host's position.
#include "dsp/foundation/dyn/PeakHold.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SubBlocks.h"

namespace
{
constexpr double kMeterPeriodMs = 33.333333;

const char* categoryName (int code)
{
    static const char* const names[] = { "Bass Low", "Bass Electro", "Bass FX", "Lead",
                                         "Pluck", "Pad", "Key", "Sfx / Riser" };
    return (code >= 3 && code <= 10) ? names[code - 3] : nullptr;
}
}

void NIRDAudioProcessor::arm_preset_switch (const char* path, const char* title,
                                            std::unique_ptr<juce::XmlElement> document, int mode)
{
    preset_switch_pending = true;
    preset_load_pending = true;
    clear_at_zero = true;
    silence_samples = (int32_t) (0.18 * sample_rate);
    if (chain == nullptr)
        return;
    // A load without a document of its own keeps the one a pending load reads; it is freed with
    // the result that finally applies. A document replaced before its load applied goes to the
    // worker, which may still be reading it, and is freed there.
    const bool withDocument = document != nullptr;
    if (withDocument)
    {
        if (pending_preset != nullptr && jobs != nullptr)
            jobs->retire_object (pending_preset.release(), [] (void* replaced) { delete static_cast<juce::XmlElement*> (replaced); });
        pending_preset = std::move (document);
    }
    auto& request = switch_request;
    chain->preset_request (request, mode);
    request.document = withDocument ? pending_preset.get() : nullptr;
    request.set_path (path);
    request.set_title_latin1 (title);
    if (jobs != nullptr)
        jobs->submit (sorbel::job::preset_switch, &request, sizeof (request));
}

bool NIRDAudioProcessor::finish_preset_switch()
{
    if (chain == nullptr)
        return true;
    std::unique_ptr<sorbel::PresetResult> inline_result;
    sorbel::PresetResult* result = nullptr;
    if (jobs == nullptr)
    {
        inline_result = chain->prepare_preset_load (switch_request);
        inline_result->loaded_text = loaded_preset_text (switch_request, *inline_result);
        result = inline_result.get();
    }
    else if (auto* done = jobs->take (sorbel::job::preset_switch))
        result = static_cast<sorbel::PresetResult*> (done);
    else
        return ! jobs->pending (sorbel::job::preset_switch);

    const int category = chain->apply_preset_load (*result, ! clear_at_zero);
    if (category < 0 && jobs != nullptr)
    {
        // The structure was rebuilt since: prepared again from the chain as it is.
        jobs->retire (result);
        switch_request.structure_revision = chain->structure_revision;
        jobs->submit (sorbel::job::preset_switch, &switch_request, sizeof (switch_request));
        return false;
    }
    if (result->loaded_text.isNotEmpty())
        ___POST_TEXT (false, sorbel::cmd::loaded_preset_text, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0,
                      result->loaded_text.toRawUTF8());
    result->document = std::move (pending_preset); // freed with the result
    if (jobs != nullptr)
        jobs->retire (result);
    return true;
}

juce::String NIRDAudioProcessor::loaded_preset_text (const sorbel::PresetRequest& request,
                                                     const sorbel::PresetResult& result) const
{
    // A load with a title of its own is not announced by name.
    if (request.title[0] != 0)
        return {};
    const int category = result.report == 0 && result.category >= 0 ? result.category : request.category;
    const char* name = categoryName (category);
    if (name == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (request.path)).getFileNameWithoutExtension() + "_=_=_" + name;
}

bool NIRDAudioProcessor::isPresetSwitchInProgress() const noexcept
{
    return preset_switch_pending || fade_in_pending || preset_gain < 1.0f;
}

void NIRDAudioProcessor::loadActivatedPresets (const sorbel::MidiBytes& message)
{
    const int note = message.isNoteOn (true) ? message.noteNumber() : -10;
    const int program = message.isProgramChange() ? message.programNumber() : -10;
    for (int k = 0; k < activation.count; ++k)
    {
        if (note != activation.notes[(size_t) k] && program != activation.programs[(size_t) k])
            continue;
        if (chain != nullptr)
        {
            // Through the preset fade, as a load from the interface.
            arm_preset_switch (activation.paths[(size_t) k].data(), nullptr, nullptr, 3);
            chain->preset_bar.lp_text = activation.names[(size_t) k];
            ___POST_TEXT (false, sorbel::cmd::preset_bar_select, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0,
                          chain->preset_bar.lp_text.toRawUTF8());
        }
    }
}

void NIRDAudioProcessor::NIRD_processBlock (Position& pos, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const sorbel::MidiBytes message (metadata);
        if (message.channel() == 2 && use_PRESETCH2)
            loadActivatedPresets (message);
        if (message.isNoteOn (false))
        {
            last_velocity = juce::jmin (1.0f, message.velocity() / 127.0f);
            const int d = message.noteNumber() % 128;
            last_data1 = d == 0 ? 0.0f : d == 127 ? 1.0f : (float) d * 0.007874016f;
        }
        if (! preset_load_pending)
        {
            if (message.isNoteOn (false))
                midishot.noteOn (chain.get(), message.noteNumber(), message.position);
            else if (message.isNoteOff (true))
                midishot.noteOff (chain.get(), message.noteNumber(), message.position);
        }
    }

    if (buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();
    if (! follow_host_transport)
    {
        if (pos.isPlaying)
        {
            internal_samples = pos.timeInSamples;
            edit_origin = pos.editOriginTime;
            internal_ppq = pos.ppqPosition;
        }
        else
        {
            internal_samples += n;
            internal_seconds = (double) internal_samples / sample_rate;
            internal_ppq = pos.bpm / 60.0 * internal_seconds;
            pos.isPlaying = true;
            pos.timeInSamples = internal_samples;
            pos.timeInSeconds = internal_seconds;
            pos.ppqPosition = internal_ppq;
        }
    }

    midishot.fillValues (chain != nullptr ? chain->midi_shots.midishot_mode : 0, n, chain.get());

    const bool editorOpen = editor_open;
    sorbel::forEachSubBlock (n, [&] (int64_t start, int64_t count) {
        NIRD_processBlock_SUB (pos, buffer, midi, start, count, editorOpen, n);
    });
}

ChainCall NIRDAudioProcessor::chain_call (const Position& pos, float* left, float* right, juce::MidiBuffer& midi,
                                          int start, int count, bool editorOpen, bool offline)
{
    // Every field named in its order, so the call is written field by field (made with its
    // defaults first, it was cleared whole by a string store every sub-block).
    return ChainCall {
        .nodes_only = false,
        .position = &pos,
        .left = left,
        .right = right,
        .side_a_left = nullptr,
        .side_a_right = nullptr,
        .side_b_left = nullptr,
        .side_b_right = nullptr,
        .stats = &dsp_stats,
        .follow_transport = &follow_host_transport,
        .transport_value = &transport_value,
        .midi = &midi,
        .start = start,
        .n = count,
        .wave_tables = &wave_structures,
        .latency = latency_samples,
        .editor_open = editorOpen,
        .velocity = last_velocity,
        .note = last_data1,
        .offline = offline,
        .non_realtime = isNonRealtime(),
        .legato = midishot.shot_legato,
        // The preset fade's silence: its slots were cleared as it began and stay so for the load.
        .slots_rest = preset_switch_pending && preset_gain <= 0.0f,
    };
}

// Inline in the sub-block's two calls: out of line, its call and the stores of what it keeps gave
// back a part of the scan its silent case skips.
[[gnu::always_inline]] inline void NIRDAudioProcessor::postMeter (int id, float* peak, double& meterMs, const float* left,
                                    const float* right, int count, int e, int f)
{
    // Null channels are silence: the peaks held are never below zero, so silence raises neither.
    if (left != nullptr)
    {
        peak[0] = ziv::dsp::dyn::PeakHold::raise (peak[0], left, count);
        peak[1] = ziv::dsp::dyn::PeakHold::raise (peak[1], right, count);
    }
    meterMs += count * ms_per_sample;
    if (meterMs >= kMeterPeriodMs)
    {
        meterMs -= kMeterPeriodMs;
        ___POST (false, id, false, 0, 0, 0, 0, peak[0], peak[1], 0.0f, e, f, 0, nullptr, nullptr);
        peak[0] = peak[1] = 0.0f;
    }
}

void NIRDAudioProcessor::NIRD_processBlock_SUB (Position& pos, juce::AudioBuffer<float>& buffer,
                                                juce::MidiBuffer& midi, int64_t start, int64_t count64,
                                                bool editorOpen, int64_t total)
{
    if (count64 < 1)
        return;
    const int count = (int) count64;

    if (silence_samples > 0 && preset_gain == 0.0f)
    {
        buffer.clear();
        midi.clear();
        silence_samples -= count;
        return;
    }

    Position local = pos;
    if (start > 0 && start < total)
    {
        local.timeInSamples += start;
        local.timeInSeconds = (double) local.timeInSamples * seconds_per_sample;
        local.ppqPosition = local.timeInSeconds * local.bpm / 60.0;
    }

    if (chain != nullptr)
        chain->midi_shots.midishot_values
            = midishot.shot_values.data() + juce::jmin<int64_t> (start, (int64_t) midishot.shot_values.size() - 1);

    float* left = buffer.getWritePointer (0, (int) start);
    float* right = buffer.getWritePointer (1, (int) start);

    // A sub-block of a host block's parts comes in silent (its channels were cleared at the block's
    // start and nothing has rendered ahead into them): its input is not scanned.
    postMeter (sorbel::cmd::input_meter, input_peak, input_meter_ms, parts_start_silent ? nullptr : left,
               parts_start_silent ? nullptr : right, count, local.isPlaying ? 0 : 1, follow_host_transport ? 1 : 0);

    const bool offline = isNonRealtime() && forcex16render;
    const int shotMode = chain != nullptr ? chain->midi_shots.midishot_mode : 0;
    const bool activePath = local.isPlaying || shotMode > 0 || crossfade_gain != 0.0f;

    if (activePath)
    {
        float* dryL = dry_buffer.getWritePointer (0);
        float* dryR = dry_buffer.getWritePointer (1);
        // A sub-block that comes in silent has silence for its dry copy, which the copy holds
        // already where the sub-block before came in silent too.
        if (! parts_start_silent || count > dry_silent_samples)
        {
            std::copy (left, left + count, dryL);
            std::copy (right, right + count, dryR);
            dry_silent_samples = parts_start_silent ? count : 0;
        }
        dsp_stats = {};

        if (chain != nullptr)
        {
            chain->block_state.block_flag = true;
            chain->block_state.readahead = chain->get_READAHEAD();
            const bool wake = ! midi.isEmpty() || ! midishot.shot_notes.empty();
            if (wake)
                idle_output_seconds = 0.0;
            effects_idle = idle_output_seconds > 1.0;
            chain->disable_all_effect_for_CPU (idle_output_seconds > 1.0);
            if (wake)
                idle_all_seconds = 0.0;
            chain->disable_all_effect_for_CPU (idle_all_seconds > 1.0);
            ChainCall call = chain_call (local, left, right, midi, (int) start, count, editorOpen, offline);
            // While every chain rests for idleness nothing the nodes drive is heard: they run as
            // before the first note (no velocity, so the LFOs and what follows them hold still),
            // and a silent instance costs what it did before any note. When the chains wake, the
            // bar-synced LFOs take the host's position again, as they would have kept it.
            chain->follow_rest_in_nodes (local, call.velocity);
            if (chain->isIdle())
                call.velocity = 0.0f;
            call.side_b_left = dryL;
            call.side_b_right = dryR;
            chain->process_Stereo (call);
        }

        // Playing with the crossfade at full leaves every sample as it is: the loop is skipped.
        float j = crossfade_gain;
        const int faded = local.isPlaying && j >= 1.0f ? 0 : count;
        for (int i = 0; i < faded; ++i)
        {
            if (! local.isPlaying)
            {
                // Stopped: fade to the prior content unless a shot note plays; a running shot
                // mode then fades back in as if playing.
                if (j > 0.0f && ! midishot.shot_active)
                {
                    left[i] = j * left[i] + (1.0f - j) * dryL[i];
                    right[i] = j * right[i] + (1.0f - j) * dryR[i];
                    j = juce::jmax (0.0f, j - crossfade_down);
                }
                if (shotMode <= 0)
                    continue;
            }
            if (j < 1.0f)
            {
                left[i] = j * left[i] + (1.0f - j) * dryL[i];
                right[i] = j * right[i] + (1.0f - j) * dryR[i];
                j = juce::jmin (1.0f, j + crossfade_up);
            }
        }
        crossfade_gain = j;
    }
    else
    {
        local.ppqPosition = 0.0;
        local.timeInSamples = 0;
        local.timeInSeconds = 0.0;
        local.isPlaying = false;
        if (chain != nullptr)
            chain->block_state.readahead = chain->get_READAHEAD();
        if (chain != nullptr)
        {
            ChainCall call = chain_call (local, left, right, midi, (int) start, count, editorOpen, offline);
            call.nodes_only = true;
            chain->process_Stereo (call);
        }
    }

    post_midimap_report();

    if (preset_switch_pending)
    {
        for (int i = 0; i < count; ++i)
        {
            left[i] *= preset_gain;
            right[i] *= preset_gain;
            preset_gain = juce::jmax (0.0f, preset_gain - preset_gain_step);
        }

        if (preset_gain <= 0.0f && clear_at_zero)
        {
            // The silence begins: the slots are cleared on the job worker meanwhile, and rest
            // until the load (which then leaves them as they are).
            if (chain != nullptr)
                chain->place_slot_clear();
            clear_at_zero = false;
        }

        if (preset_gain <= 0.0f)
        {
            if (silence_samples > 0 || jobs_hold_chain())
            {
                silence_samples -= count;
                std::fill (left, left + count, 0.0f);
                std::fill (right, right + count, 0.0f);
                return;
            }

            if (! finish_preset_switch())
            {
                // The silence lasts until the prepared load is in.
                std::fill (left, left + count, 0.0f);
                std::fill (right, right + count, 0.0f);
                return;
            }
            preset_switch_pending = false;
            fade_in_pending = true;
        }
    }
    else if (fade_in_pending)
    {
        for (int i = 0; i < count; ++i)
        {
            const float g = preset_gain * preset_gain;
            left[i] *= g;
            right[i] *= g;
            preset_gain = juce::jmin (1.0f, preset_gain + preset_gain_step);
        }
        if (preset_gain >= 1.0f)
        {
            fade_in_pending = false;
            preset_load_pending = false;
        }
    }

    postMeter (sorbel::cmd::output_meter, output_peak, output_meter_ms, left, right, count, 1, 0);
}

void NIRDAudioProcessor::Update_Knobs_in_SG_CHAIN (const Position* pos, bool editorOpen)
{
    knob_refresh.run (chain.get(), *this, clock->now_ms(), fastanimation, pos, editorOpen,
                      shape_editor_open);
}

void NIRDAudioProcessor::update_Sync (bool noPlayHead, bool force, bool jumped)
{
    if (noPlayHead)
    {
        position.resetToDefault();
        position.bpm = 120.0;
        position.timeSigNumerator = 4;
        position.timeSigDenominator = 4;
        position.timeInSamples = internal_samples;
        position.timeInSeconds = (double) internal_samples / sample_rate;
        position.ppqPosition = 2.0 * position.timeInSeconds;
        position.isPlaying = true;
    }

    bool resync = jumped;
    if (position.bpm != previous_position.bpm || previous_position.timeInSamples > position.timeInSamples
        || previous_position.timeInSeconds > position.timeInSeconds)
        resync = true;
    else if (position.isPlaying != previous_position.isPlaying)
        resync = position.isPlaying;

    if (resync || force)
        ++resync_count;
    if (chain != nullptr)
        chain->update_Sync (position, resync || force, force, 0.0);

    previous_position = position;
}

void NIRDAudioProcessor::post_midimap_report()
{
    // The learn report's list is lent by the record pool; with none free it waits for the next
    // sub-block rather than tell the interface of an empty map.
    if (chain != nullptr && chain->midi_learn.midimap_changed)
        if (auto* map = chain->midimap_for_report())
        {
            chain->midi_learn.midimap_changed = false;
            ___POST (false, sorbel::cmd::midi_learn_state, false, 0, 0, 0, 0, chain->midi_learn.mpem ? 1.0f : 0.0f,
                     chain->midi_learn.mpeg ? 1.0f : 0.0f, 0.0f,
                     midi_learn_mode ? 1 : 0, chain->midi_learn.keep_midi_learn ? 1 : 0,
                     chain->midi_learn.learn_report_gate != 0 ? (chain->midi_learn.learn_done ? 1 : 0) : 0,
                     map, nullptr);
        }
}
