// The road of one audio block: MIDI pre-pass, keyboard merge, host position and parameters,
// command exchange, tempo sync, rendering split at the first note-on, output and idle handling.
#include "plugin/PluginProcessor.h"
#include "plugin/BlockLevel.h"
#include "plugin/MidiStorage.h"
#include "engine/chain/RandomizeJob.h"

#include "dsp/foundation/dyn/SafetyClip.h"
#include "engine/slot/Engine_FX.h"
#include "engine/slot/SlotModule.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/SGProcessor.h"

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
constexpr float kSilenceLevel = 5e-6f;
constexpr int kPreviewNote = 48;

// The oscillator engine of the chain's first Ring/Amp Mod slot (type 7), or null.
Vorlo_FX_RingMod* first_ringmod (const Engine_FX_Chain* chain) noexcept
{
    if (chain == nullptr)
        return nullptr;
    for (size_t i = 0; i < chain->numSlots(); ++i)
        if (const Engine_FX* slot = chain->slot (i); slot != nullptr && slot->fx_type == 7)
            return slot->get_ringmod();
    return nullptr;
}

// Builds every oscillator engine's wave bank of the shapes its "WS" node holds now. In real time
// a bank its builder thread finished while the blocks ran would be adopted at whichever sub-block
// came next, so the same notes would sound different from run to run; built here, the first block
// that plays the warp finds it. A bank the user's later edits rebuild still arrives when it is
// done (a real-time host cannot wait).
void build_wave_banks (const Engine_FX_Chain* chain) noexcept
{
    if (chain == nullptr)
        return;
    for (size_t i = 0; i < chain->numSlots(); ++i)
    {
        const Engine_FX* slot = chain->slot (i);
        Vorlo_FX_RingMod* engine = slot != nullptr ? slot->get_ringmod() : nullptr;
        if (engine == nullptr)
            continue;
        constexpr size_t ws = (size_t) Vorlo_FX_RingMod::kShaperParameter;
        const SG_Processor* knob = ws < slot->sg_processors.size() ? slot->sg_processors[ws] : nullptr;
        const SG_Processor* link = knob != nullptr ? knob->parent_link : nullptr;
        engine->bank.build_before_blocks (link != nullptr ? link->node : nullptr);
    }
}

// Whether the block's level (RMS of the first channel, or the mean of the first two channels' RMS)
// is below the silence threshold: only that is read, so it is decided from the samples'
// magnitudes wherever they settle it (nearly every block), and from the level itself elsewhere.
bool blockSilent (const juce::AudioBuffer<float>& buffer, int n)
{
    if (n <= 0 || buffer.hasBeenCleared() || buffer.getNumChannels() == 0)
        return true;
    const float* second = buffer.getNumChannels() == 1 ? nullptr : buffer.getReadPointer (1);
    return sorbel::block_level_below (buffer.getReadPointer (0), second, n, kSilenceLevel);
}

NIRDAudioProcessor::Position toLegacyPosition (const juce::AudioPlayHead::PositionInfo& info)
{
    NIRDAudioProcessor::Position p;
    p.resetToDefault();
    p.bpm = info.getBpm().orFallback (120.0);
    const auto sig = info.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    p.timeSigNumerator = sig.numerator;
    p.timeSigDenominator = sig.denominator;
    p.timeInSamples = info.getTimeInSamples().orFallback (0);
    p.timeInSeconds = info.getTimeInSeconds().orFallback (0.0);
    p.editOriginTime = info.getEditOriginTime().orFallback (0.0);
    p.ppqPosition = info.getPpqPosition().orFallback (0.0);
    p.ppqPositionOfLastBarStart = info.getPpqPositionOfLastBarStart().orFallback (0.0);
    if (const auto rate = info.getFrameRate())
        p.frameRate = *rate;
    p.isPlaying = info.getIsPlaying();
    p.isRecording = info.getIsRecording();
    p.isLooping = info.getIsLooping();
    if (const auto loop = info.getLoopPoints())
    {
        p.ppqLoopStart = loop->ppqStart;
        p.ppqLoopEnd = loop->ppqEnd;
    }
    return p;
}
}

void NIRDAudioProcessor::resetMidiShot (bool byMidi)
{
    midishot.reset (chain.get(), byMidi);
    if (! byMidi)
        preview_note_on = preview_note_off = false;
}

void NIRDAudioProcessor::allocateBlockBuffers (int samples)
{
    buffer_capacity = juce::jmax (64, samples);
    midishot.prepare (buffer_capacity);
    render_buffer.setSize (2, buffer_capacity, false, true, false);
    kick_buffer.setSize (2, buffer_capacity, false, true, false);
    dry_buffer.setSize (2, 64, false, true, false);
    dry_silent_samples = 0;
    for (auto* m : { &midi_before, &midi_after, &midi_piece, &midi_out, &internal_midi, &carried_midi, &midi_block })
        m->ensureSize (kHeldMidiBytes);
}

void NIRDAudioProcessor::clearAudioState()
{
    if (chain != nullptr)
        chain->Clear_Buffer_After_Load_Preset();
}

void NIRDAudioProcessor::releaseResources() { clear_request = true; }

void NIRDAudioProcessor::reset() { clear_request = true; }

void NIRDAudioProcessor::guardOutput (int n)
{
    // The last stage of every block, after the chain, the play crossfade and the preset fade, on
    // the two channels the host receives: nothing after it adds level. Samples that are not
    // numbers become silence and have the chain cleared before the next block (each slot's own
    // guard normally stops them sooner); the soft clip keeps any parameter combination under
    // +6 dBFS. Below its knee of +3 dBFS it changes no bit, and normal patches stay below.
    using ziv::dsp::dyn::SafetyClip;
    // Both channels in one scan first: a block below the knee (every normal one) ends here.
    if (SafetyClip::are_within (render_channels[0], render_channels[1], n, SafetyClip::kKnee))
        return;
    bool broken = false;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = render_channels[ch];
        if (SafetyClip::is_within (x, n, SafetyClip::kKnee))
            continue;
        broken = SafetyClip::zero_non_finite (x, n) || broken;
        safety_clipped_samples += SafetyClip::clip (x, n);
    }
    if (broken)
    {
        ++safety_faults;
        clear_request = true;
    }
}

void NIRDAudioProcessor::prepareToPlay (double rate, int size)
{
    cancel_jobs();
    midi_pre_pass.reset();
    internal_midi.clear();
    internal_midi.ensureSize (kHeldMidiBytes);

    if (rate != sample_rate && chain != nullptr && chain->block_state.icki_text.isNotEmpty())
        ___POST_TEXT (false, sorbel::cmd::kick_file_path, 0, 0, 0, 0, (float) rate, 0.0f, 0.0f, 0, 0, 0,
                      chain->block_state.icki_text.toRawUTF8());

    sample_rate = juce::jmax (rate, 44100.0);
    block_size = size;
    ms_per_sample = 1000.0 / sample_rate;
    seconds_per_sample = 1.0 / sample_rate;
    crossfade_down = (float) (0.01 * ms_per_sample);
    crossfade_up = (float) (0.2 * ms_per_sample);
    preset_gain_step = (float) (0.01 * ms_per_sample);
    latency_samples = 0;

    allocateBlockBuffers (size);

    KICK_SYNC_Delete();
    kick_capture = std::make_unique<KICK_SYNC_str> (sample_rate);
    kick_spare = std::make_unique<KICK_SYNC_str> (sample_rate);

    // A slot that produced a fault is re-tuned by the chain's prepare whatever the rate; every
    // other audio memory starts empty, so nothing of an earlier run (a NaN least of all) lasts.
    if (chain != nullptr)
    {
        chain->prepareToPlay (sample_rate, latency_samples);
        chain->set_PREFERENCES_Compute_Waveforms (true);
        chain->preset_bar.velocity_on_load = velocityOnLoad;
        build_wave_banks (chain.get());
    }
    clearAudioState();
    clear_request = false;

    setLatencySamples (latency_samples);
    resync_request = true;
    last_block_ms = clock->now_ms();
    next_host_sample = -1;

    level_estimator.prepare (sample_rate, bezier.get());
}

void NIRDAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // The editor may be running the engine from the message thread (the host had stopped), or the
    // host's thread may be writing or restoring the state chunk under state_lock; the audio thread
    // never waits for either. Such a block is silent, counts as a block (so the editor stops
    // driving) and keeps its MIDI for the start of the next block in reserved storage, so keeping
    // it never allocates; what does not fit (over 2000 events) is dropped and counted.
    //
    // The job worker clears the slot buffers in the engine's turn as a sequence's silence begins,
    // and plans the MIDI map a load leaves from the nodes' assignments and the user's mapping
    // file; until it is done every block rests the same way, its silent samples counted in the
    // sequence's silence (its MIDI, controllers included, waits for the new map). Offline the
    // block waits for it instead, so a render never depends on the worker's speed.
    // Such a block does not take the engine's turn, so the worker gets it at once.
    if (isNonRealtime())
        wait_for_load_work();
    const bool clearing = load_work_resting();
    const sorbel::EngineTurn turn (engine_owner, sorbel::EngineOwner::audio, false, ! clearing);
    const juce::ScopedTryLock stateGuard (state_lock);
    // An event kept in reserved storage, or dropped and counted when the storage is full.
    const auto keep = [this] (juce::MidiBuffer& into, const juce::MidiMessageMetadata& event, int at) {
        if (! sorbel::add_midi_within (into, event, at, kHeldMidiBytes))
            ++held_midi_dropped;
    };
    if (! turn.holds() || ! stateGuard.isLocked())
    {
        if (clearing && stateGuard.isLocked())
            rest_while_slots_clear (n);
        for (const auto event : midi)
            keep (carried_midi, event, 0);
        midi.clear();
        buffer.clear();
        ++block_counter;
        last_block_ms = clock->now_ms();
        return;
    }
    // In a real-time block the loads without a silence leave their slot clear and their MIDI map
    // reset to the worker; offline, and whenever the engine runs outside the host's blocks, they
    // do that work in place. The flag is lowered only while this block holds the engine's turn and
    // the state lock, which whoever else runs the engine (the editor's drive, a state restore) holds.
    struct ClearOnWorker
    {
        Engine_FX_Chain* chain;
        ClearOnWorker (Engine_FX_Chain* c, bool realtime) noexcept : chain (c)
        {
            if (chain != nullptr)
                chain->load_work_in_place = ! realtime;
        }
        ~ClearOnWorker()
        {
            if (chain != nullptr)
                chain->load_work_in_place = true;
        }
    } clearOnWorker (chain.get(), ! isNonRealtime());
    // The engine works on the block's MIDI in its own reserved buffer (a skipped block's events
    // first), never in the host's, which it neither takes nor grows.
    const int hostRoom = juce::jmax (midi.data.size(), kHostMidiRoom);
    midi_block.clear();
    for (const auto event : carried_midi)
        keep (midi_block, event, 0);
    carried_midi.clear();
    for (const auto event : midi)
        keep (midi_block, event, event.samplePosition);

    // Host parameters the engine changes from here on are reported again on the message thread.
    struct RenderingMark
    {
        explicit RenderingMark (std::atomic<bool>& f) noexcept : flag (f) { flag.store (true, std::memory_order_relaxed); }
        ~RenderingMark() { flag.store (false, std::memory_order_relaxed); }
        std::atomic<bool>& flag;
    } renderingMark (rendering_block);

    if (n <= buffer_capacity)
        processBlockPiece (buffer, midi_block);
    else
        processPieces (buffer, midi_block);
    // The host gets the block's MIDI back in its own buffer, within the room that buffer surely
    // has (the bytes it handed in, and never less than the wrapper reserves): events the engine
    // added (released sustained notes, the keyboard's, the preview note) beyond it are counted
    // rather than grow it.
    midi.clear();
    host_midi_dropped += sorbel::add_midi_events_within (midi, midi_block, 0, -1, 0, hostRoom);
}

bool NIRDAudioProcessor::morph_readings_wanted() const noexcept
{
    if (chain == nullptr)
        return false;
    if (jobs == nullptr)
        return true; // every job is prepared in place, whenever it is placed
    // A job still with the worker may be reading them now; one whose result waits is applied by
    // this block, and may place the next (a load's re-plan, the shape set after it).
    if (jobs->any_pending())
        return true;
    // The random sequence places its randomize after the nodes have run; the preset switch
    // places its load again when the structure changed meanwhile; a note or program change may
    // arm a preset switch; the composer's take is placed ahead of the command pass.
    return chain->random_sequence.random_fade_out || preset_switch_pending || preset_load_pending
           || (use_PRESETCH2 && activation.count > 0)
           || (zeph_has_target && chain->editor_link.pattern_grid_active);
}

bool NIRDAudioProcessor::load_work_resting() const noexcept
{
    return chain != nullptr && (chain->slots_clearing() || chain->midimap_resetting());
}

void NIRDAudioProcessor::wait_for_load_work()
{
    while (load_work_resting() || mapping_write_waiting() || command_jobs_busy() || silence_job_busy())
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

void NIRDAudioProcessor::rest_while_slots_clear (int n) noexcept
{
    // Only the silences count on: the preset fade's, and the random-mode sequence's after its
    // randomize (which lasts until the clear is done).
    if (silence_samples > 0 && preset_gain == 0.0f)
        silence_samples -= n;
    chain->rest_while_clearing (n);
}

void NIRDAudioProcessor::processPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // A host block longer than the size it announced is processed in pieces that fit the
    // buffers, so nothing is written past them and nothing is allocated here.
    midi_out.clear();
    for (int offset = 0; offset < n; offset += buffer_capacity)
    {
        const int length = juce::jmin (buffer_capacity, n - offset);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
        midi_piece.clear();
        held_midi_dropped += sorbel::add_midi_events_within (midi_piece, midi, offset, length, -offset, kHeldMidiBytes);
        piece_offset = offset;
        processBlockPiece (piece, midi_piece);
        held_midi_dropped += sorbel::add_midi_events_within (midi_out, midi_piece, 0, length, offset, kHeldMidiBytes);
    }
    piece_offset = 0;
    // Copied back rather than swapped, so each buffer keeps its own reserved storage.
    midi.clear();
    held_midi_dropped += sorbel::add_midi_events_within (midi, midi_out, 0, -1, 0, kHeldMidiBytes);
}

void NIRDAudioProcessor::setClock (const sorbel::EngineClock& c)
{
    clock = &c;
    if (chain != nullptr)
        chain->clock = &c;
    knob_refresh.last_refresh_ms = last_block_ms = c.now_ms();
}

bool NIRDAudioProcessor::hostPlaysOn (int n)
{
    // The play head of a piece of an oversized block still stands at the block's start.
    const bool playing = play_head_present && position.isPlaying;
    const int64_t at = position.timeInSamples + piece_offset;
    const bool on = playing && at == next_host_sample;
    next_host_sample = playing ? at + n : -1;
    return on;
}

void NIRDAudioProcessor::readPlayHead()
{
    play_head_present = false;
    if (auto* head = getPlayHead())
    {
        if (const auto info = head->getPosition())
        {
            position = toLegacyPosition (*info);
            play_head_present = true;
            // A tempo of zero, below zero or not a number never reaches the chain and the synced
            // nodes: the host's last usable tempo stands (120 BPM until it gives one).
            if (std::isfinite (position.bpm) && position.bpm > 0.0)
                last_host_bpm = position.bpm;
            else
                position.bpm = last_host_bpm;
        }
    }
}

void NIRDAudioProcessor::processBlockPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals; // restored on every way out of this call
    const int n = buffer.getNumSamples();

    if (clear_request.exchange (false))
        clearAudioState();

    if (midi_reset_request)
    {
        midi_reset_request = false;
        midi.clear();
        midi_pre_pass.reset();
        resetMidiShot (true);
    }

    midi_pre_pass.process (midi, internal_midi, [this] { resetMidiShot (true); });
    // Copied back, not swapped: the reserved buffer keeps its own storage.
    midi.clear();
    held_midi_dropped += sorbel::add_midi_events_within (midi, internal_midi, 0, -1, 0, kHeldMidiBytes);

    if (n > 0)
        keyboard_state.processNextMidiBuffer (midi, 0, n, true);

    // The preview note's events join the block's within its reserved storage.
    const auto add_preview = [this, &midi] (const juce::MidiMessage& m) {
        if (sorbel::midi_event_fits (midi, m.getRawDataSize(), kHeldMidiBytes))
            midi.addEvent (m, 0);
        else
            ++held_midi_dropped;
    };
    if (preview_note_on.exchange (false))
        add_preview (juce::MidiMessage::noteOn (1, kPreviewNote, (juce::uint8) 64));
    if (preview_note_off.exchange (false))
    {
        preview_note_on = false;
        add_preview (juce::MidiMessage::noteOff (1, kPreviewNote, (juce::uint8) 127));
    }

    if (! preset_load_pending)
        midishot.trackHeldNotes (midi);

    ++block_counter;

    readPlayHead();
    const bool wasPlaying = next_host_sample >= 0;
    const bool playsOn = hostPlaysOn (n);
    // A play head that moved while the host played (a loop, a locate) starts the synced nodes
    // again; starting and stopping are told by the position itself.
    const bool jumped = wasPlaying && play_head_present && position.isPlaying && ! playsOn;
    injectKick (midi, n);

    if (chain != nullptr && send_preset_info)
    {
        send_preset_info = false;
        ___POST_4VALUE_TEXT (false, sorbel::cmd::preset_bar_state, 0, 0, 0, 0,
                             (float) chain->preset_bar.preset_bar_number,
                             (float) (lock_mode_copy + 1), midi_learn_mode ? 1.0f : 0.0f, 0.0f,
                             chain->preset_bar.lp_star ? 1 : 0, chain->preset_bar.pb_flag1 ? 1 : 0,
                                 chain->preset_bar.pb_flag2 ? 1 : 0,
                             chain->preset_bar.fv_flag ? 1 : 0, chain->preset_bar.lp_text.toRawUTF8());
    }

    // An instrument has no input bus: what the host leaves in the buffer is not input (hosts may
    // hand it over uninitialised), so it counts as silence.
    last_input_silent = getTotalNumInputChannels() <= 0 || blockSilent (buffer, n);

    // What the engine does depends on what the host hands it, never on how long it took: a
    // busy machine, a debugger or an offline render leave gaps between blocks without any restart.
    // Only a real-time host whose play head does not show it playing on can be told restarted by
    // the clock, and only after a gap no playing host leaves.
    const auto now = clock->now_ms();
    const auto gap = now - last_block_ms.load();
    last_block_ms = now;
    host_restart = ! isNonRealtime() && ! playsOn && gap > kRestartGapMs;

    if (isSuspended())
    {
        // What the host left in its buffer is not ours to hand back.
        buffer.clear();
        resync_request = true;
        return;
    }

    const bool editorNow = hasActiveEditor();
    if (! editorNow)
    {
        Clear_All_POST();
        if (had_editor)
        {
            midi_learn_mode = false;
            if (chain != nullptr)
                chain->preset_bar.lock_mode = -1;
            lock_mode_copy = -1;
        }
    }
    had_editor = editorNow;

    int changed = 0;
    if (chain != nullptr)
    {
        chain->editor_link.value_texts_wanted = editorNow;
        changed = chain->HOST_PARAM_update_from_host (host_restart, position.isPlaying, false, editor_open);
    }
    if (changed > 0)
        idle_output_seconds = idle_all_seconds = 0.0;
    else if (! midi.isEmpty())
        idle_all_seconds = 0.0;

    if (effects_idle)
    {
        if (! editor_open && midi.isEmpty() && changed == 0)
        {
            buffer.clear();
            return;
        }
        if (! midi.isEmpty() || changed != 0)
        {
            effects_idle = false;
            idle_output_seconds = 0.0;
        }
    }

    // What the jobs placed from here on read for the morph results they make ahead. Nothing from
    // here to the command pass moves a reading unless it is wanted here, so the pass publishes
    // them itself when it finds records and this did not.
    if (morph_readings_wanted())
        chain->publish_morph_readings();
    if (! jobs_hold_chain())
        ZEPH_take_curve_result (now);
    COMMAND_RING_Main_POST_Routine_ENGINE (true);

    bool chainResync = false;
    if (chain != nullptr)
    {
        chainResync = chain->block_state.resync_request;
        chain->block_state.resync_request = false;
    }
    update_Sync (! play_head_present, resync_request || host_restart || chainResync, jumped);
    resync_request = false;

    if (! follow_host_transport)
        position.isPlaying = true;

    Update_Knobs_in_SG_CHAIN (&position, editor_open);

    if (shape_editor_open && chain != nullptr)
        chain->SG_EDITOR_SGC_Global_Update_to_GUI (shape_editor_rack, shape_editor_level, shape_editor_node, false);

    // The chain renders into the host's own first two channels where it has them (what the host
    // left there is not input), else into the block's own pair.
    const bool direct = buffer.getNumChannels() >= 2;
    for (int ch = 0; ch < 2; ++ch)
    {
        render_channels[ch] = direct ? buffer.getWritePointer (ch) : render_buffer.getWritePointer (ch);
        juce::FloatVectorOperations::clear (render_channels[ch], n);
    }
    renderParts (midi, n);
    guardOutput (n);

    if (! direct)
    {
        if (buffer.getNumChannels() == 1)
            buffer.copyFrom (0, 0, render_buffer, 0, 0, n);
    }
    else
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);

    last_output_silent = blockSilent (buffer, n);

    const double blockSeconds = n * seconds_per_sample;
    const bool noShotNotes = midishot.shot_notes.empty();
    if ((last_output_silent || n <= 0) && midi.isEmpty() && noShotNotes)
        idle_output_seconds += blockSeconds;
    else
        idle_output_seconds = 0.0;
    // Notes still sounding in the oscillator engine keep the effects awake, however quiet.
    Vorlo_FX_RingMod* engine = first_ringmod (chain.get());
    if (engine != nullptr && engine->busy)
        idle_output_seconds = 0.0;

    if (last_output_silent && last_input_silent && midi.isEmpty() && noShotNotes)
        idle_all_seconds += blockSeconds;
    else
        idle_all_seconds = 0.0;

    midishot.reconcile (chain.get());

    report_clock += n;
    const auto reportPeriod = juce::jmax<int64_t> (1, (int64_t) (0.05 * sample_rate));
    if (report_clock >= reportPeriod)
    {
        report_clock %= reportPeriod;
        // Every 50 ms an open interface gets the engine's per-note levels (its keys light up)
        // when they changed since the last report; with no editor the report waits.
        if (editorNow && engine != nullptr && engine->key_report_fresh)
        {
            engine->key_report_fresh = false;
            if (auto* copy = static_cast<uint8_t*> (take_plain_buffer (engine->key_report.size())))
            {
                std::memcpy (copy, engine->key_report.data(), engine->key_report.size());
                ___POST (true, sorbel::cmd::note_levels, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, copy, nullptr);
            }
        }
    }

    midishot.endWhenReleased (chain.get());
    feedKickCapture (n);

    if (! rings.outgoing.empty() && ! hasActiveEditor())
        rings.disposeAll (rings.outgoing);
}

void NIRDAudioProcessor::renderParts (juce::MidiBuffer& midi, int n)
{
    // The part after the first note-on starts its own sub-block grid at the note.
    int p = -1;
    if (! preset_load_pending)
        for (const auto metadata : midi)
            if (sorbel::MidiBytes (metadata).isNoteOn (false))
            {
                p = metadata.samplePosition;
                break;
            }

    float* const* channels = render_channels;
    parts_start_silent = true;
    struct PartsEnd
    {
        bool& flag;
        ~PartsEnd() { flag = false; }
    } partsEnd { parts_start_silent };
    if (p > 0 && p < n)
    {
        // The events before the note-on go with the first part, so no controller or note-off
        // is lost ahead of it.
        midi_before.clear();
        midi_before.addEvents (midi, 0, p, 0);
        juce::AudioBuffer<float> first (channels, 2, 0, p);
        NIRD_processBlock (position, first, midi_before);

        midi_after.clear();
        midi_after.addEvents (midi, p, n - p, -p);
        juce::AudioBuffer<float> second (channels, 2, p, n - p);
        NIRD_processBlock (position, second, midi_after);
        return;
    }

    midi_after.clear();
    midi_after.addEvents (midi, 0, n, 0);
    juce::AudioBuffer<float> whole (channels, 2, 0, n);
    NIRD_processBlock (position, whole, midi_after);
}

void NIRDAudioProcessor::injectKick (const juce::MidiBuffer& midi, int n)
{
    kick_fed = false;
    if (chain == nullptr || ! chain->block_state.kick_sync_on || kick_capture == nullptr)
        return;

    const bool haveReference = kick_left != nullptr && kick_right != nullptr;
    if (! kick_capture->started)
    {
        if (preset_load_pending)
            return;
        for (const auto metadata : midi)
        {
            if (! sorbel::MidiBytes (metadata).isNoteOn (false))
                continue;
            const int t = metadata.samplePosition;
            clearKickBuffer (n);
            kick_position = 0;
            if (haveReference && n - t > 0)
            {
                const int k = juce::jmin (n - t, kick_length);
                kick_buffer.copyFrom (0, t, kick_left.get(), k);
                kick_buffer.copyFrom (1, t, kick_right.get(), k);
            }
            kick_position = n - t;
            kick_offset = t;
            kick_fed = true;
            return;
        }
        return;
    }

    if (kick_capture->complete)
        return;

    clearKickBuffer (n);
    if (haveReference && kick_length - kick_position > 0)
    {
        const int k = juce::jmin (kick_length - kick_position, n);
        kick_buffer.copyFrom (0, 0, kick_left.get() + kick_position, k);
        kick_buffer.copyFrom (1, 0, kick_right.get() + kick_position, k);
    }
    kick_position += n;
    kick_fed = true;
    kick_offset = -1;
}

// The capture reads the reference only in a block that feeds it: that block clears it first, so
// what the reference does not cover is silence.
void NIRDAudioProcessor::clearKickBuffer (int n)
{
    for (int ch = 0; ch < 2; ++ch)
        kick_buffer.clear (ch, 0, n);
}

void NIRDAudioProcessor::feedKickCapture (int n)
{
    if (! kick_fed || kick_capture == nullptr)
        return;

    const int from = kick_offset > 0 ? kick_offset : 0;
    const bool complete = kick_capture->KICK_SYNC_feed (kick_buffer.getReadPointer (0, from), kick_buffer.getReadPointer (1, from),
                                                        render_channels[0] + from, render_channels[1] + from,
                                                        n - from);
    if (complete)
    {
        // The completed capture travels to the interface, which frees it; the spare made ahead
        // takes over and the next exchange pass asks the worker for another (apply_finished_jobs).
        // Should a capture complete before that one is made, capturing waits for it.
        ___POST (false, sorbel::cmd::kick_sync_capture, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, kick_capture.release(), nullptr);
        kick_capture = std::move (kick_spare);
    }
    kick_offset = -1;
}
