// VUR2 recorder: buttons and their task queue, the onset detector, the take recorder, and the
// worker that runs whole-take tasks.
#include "modules/capture/Vorlo_FX_VUR2.h"

#include "modules/capture/VUR2Tasks.h"
#include "platform/Preferences.h"

#include <algorithm>
#include <cmath>

// Cuts incoming audio into takes inside one large store and edits those takes on request. Each
// sub-block enters through filter, which first collects a finished task, then queues button
// presses and runs them, and last gathers samples into 256-frame chunks for detect_and_record. The
// audio thread and the worker share the job and the store, and the phase value says who may write
// the job: the audio thread while it is idle or finished, the worker while it is submitted. Tasks
// work on a copy of the slot table, which comes back only when the task changed the store.
Vorlo_FX_VUR2::Vorlo_FX_VUR2 (double sampleRate, int64_t storeFrames)
    : store (storeFrames),
      onset_fft (std::make_unique<ziv::dsp::fft::FFTReal> (7))
{
    set_Samplerate (sampleRate);
    if (store.is_valid())
        worker = std::thread ([this] { worker_loop(); });
}

Vorlo_FX_VUR2::~Vorlo_FX_VUR2()
{
    if (worker.joinable())
    {
        // The flag is set before the wake-up, so the worker finds it as soon as it gets past
        // acquire. A running task finishes first; a submitted task not yet begun is dropped,
        // because worker_loop tests quit before phase.
        quit.store (true, std::memory_order_release);
        wake.release();
        worker.join();
    }
}

void Vorlo_FX_VUR2::set_Samplerate (double sampleRate) noexcept
{
    sample_rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    sample_period = 1.0 / sample_rate;
}

bool Vorlo_FX_VUR2::is_idle() const noexcept
{
    return queue_size == 0 && phase.load (std::memory_order_acquire) == phase_idle;
}

// ---------------------------------------------------------------------------------------------
// Buttons and tasks (audio thread)

void Vorlo_FX_VUR2::push (Action a) noexcept
{
    if (queue_size == kQueue)
        return; // a flood of presses beyond what any hand makes
    queue[(queue_head + queue_size) % kQueue] = a;
    ++queue_size;
}

bool Vorlo_FX_VUR2::changes_store (Action a) noexcept
{
    return a == Action::normalise || a == Action::remove || is_reorder (a);
}

bool Vorlo_FX_VUR2::is_reorder (Action a) noexcept
{
    return a >= Action::reorder_12 && a <= Action::reorder_16;
}

bool Vorlo_FX_VUR2::store_busy() const noexcept
{
    // Reading job.action while the worker runs is possible because run_job leaves that field
    // alone. An export or folder opening gives false here, so recording goes on during it.
    return phase.load (std::memory_order_acquire) != phase_idle && changes_store (job.action);
}

void Vorlo_FX_VUR2::take_finished_job() noexcept
{
    // This acquire pairs with the release in worker_loop and makes the worker's changes to the job
    // visible before they are read.
    if (phase.load (std::memory_order_acquire) != phase_finished)
        return;
    // An export's table copy is discarded: the recorder may have added takes since submit, and
    // copying it back would lose them.
    if (changes_store (job.action))
    {
        table = job.table;
        if (job.store_position >= 0)
        {
            store_position = job.store_position;
            if (job.action == Action::remove)
                full = false; // space and slots were freed
        }
    }
    phase.store (phase_idle, std::memory_order_release);
}

void Vorlo_FX_VUR2::stop_take_for_task() noexcept
{
    // A task that moves audio must not meet a take half written: close it (or drop it when short).
    if (recording && store_position - table.slots[(size_t) table.current].start >= kShortestTake)
        close_take();
    recording = false;
    armed = false;
}

void Vorlo_FX_VUR2::submit (Action a) noexcept
{
    // Closing the take must come before the copies below, so that the job's table and write
    // position include it.
    if (changes_store (a))
        stop_take_for_task();
    job.action = a;
    job.table = table;
    job.store_position = store_position;
    job.invert = reorder_invert;
    job.format = { sample_rate, export_aiff, export_24bit, stereo };
    // The release store publishes the filled job. The wake-up follows it, or the worker could
    // wake, see no submitted task and sleep again.
    phase.store (phase_submitted, std::memory_order_release);
    wake.release();
}

void Vorlo_FX_VUR2::run_actions() noexcept
{
    // Instant actions run one after another here, but a submitted task leaves the phase non-idle
    // and stops the loop. With select all, normalise and select none queued, the last one waits
    // until the normalised table is back.
    while (queue_size > 0 && phase.load (std::memory_order_acquire) == phase_idle)
    {
        const Action a = queue[queue_head];
        queue_head = (queue_head + 1) % kQueue;
        --queue_size;
        if (a == Action::reset_all)
        {
            // The reset covers bookkeeping alone: old samples stay in the store until overwritten,
            // and take_counter keeps counting, so later takes get new numbers.
            armed = recording = full = false;
            store_position = 0;
            pending_start = 0;
            loop_flag = false;
            table.reset();
        }
        else if (a == Action::select_all || a == Action::select_none || a == Action::select_inverse)
        {
            for (int k = 0; k < VUR2_Table::kSlots; ++k)
                if (table.takeable (k))
                {
                    auto& s = table.slots[(size_t) k].selected;
                    s = a == Action::select_all ? true : a == Action::select_none ? false : ! s;
                }
        }
        else if (a == Action::normalise || a == Action::remove)
        {
            if (table.any_selected())
                submit (a);
        }
        else if (a == Action::export_takes)
        {
            if (! table.any_filled())
                continue;
            if (! table.any_selected())
                for (int k = 0; k < VUR2_Table::kSlots; ++k)
                    table.slots[(size_t) k].selected = table.takeable (k);
            submit (a);
        }
        else
            submit (a); // reorders, folder opening
    }
}

// ---------------------------------------------------------------------------------------------
// Worker

void Vorlo_FX_VUR2::worker_loop()
{
    for (;;)
    {
        wake.acquire();
        if (quit.load (std::memory_order_acquire))
            return;
        if (phase.load (std::memory_order_acquire) != phase_submitted)
            continue;
        run_job();
        phase.store (phase_finished, std::memory_order_release);
    }
}

void Vorlo_FX_VUR2::run_job()
{
    using namespace sorbel::capture;
    float* frames = store.frames();
    if (job.action == Action::normalise)
    {
        vur2::normalise_selected (frames, job.table);
        job.store_position = -1;
    }
    else if (job.action == Action::remove)
        job.store_position = vur2::delete_selected (frames, job.table);
    else if (is_reorder (job.action))
    {
        // Maps the action to the number in its name: reorder_14 stands two places after
        // reorder_12, giving 12 + 2 = 14. This needs the reorder values to stay adjacent in the
        // enum.
        const int key = 12 + (int) job.action - (int) Action::reorder_12;
        job.store_position = vur2::reorder (frames, job.table, (vur2::ReorderKey) key, job.invert,
                                            job.format.sample_rate, detector);
    }
    else if (job.action == Action::export_takes)
    {
        const juce::File base (_get_TOVEK_Preference_text (sorbel::kExportFolderPreference));
        const auto folder = export_takes (frames, job.table, job.format, base, juce::Time::getCurrentTime());
        if (folder != juce::File())
        {
            last_export = folder;
            folder_ready.store (true, std::memory_order_release);
        }
    }
    else if (job.action == Action::open_folder)
    {
        if (last_export != juce::File() && last_export.isDirectory())
            open_folder (last_export);
    }
}

// ---------------------------------------------------------------------------------------------
// Recorder (audio thread)

void Vorlo_FX_VUR2::onset_flux() noexcept
{
    // Sixteen 128-frame spectra every 8 frames, then the change between consecutive spectra.
    for (int w = 0; w < 16; ++w)
    {
        for (int i = 0; i < kFftSize; ++i)
            fft_in[i] = 0.5f * (chunk[w * 8 + i][0] + chunk[w * 8 + i][1]);
        onset_fft->do_fft (fft_out, fft_in);
        float* re = history_re[history_write];
        float* im = history_im[history_write];
        for (int b = 0; b < kBins; ++b)
        {
            re[b] = fft_out[b];
            // The output holds real parts first, then imaginary parts from index 64 on. Index 64
            // itself is the real part of the highest bin, so bin 0 gets an imaginary part of zero.
            im[b] = b == 0 ? 0.0f : fft_out[kFftSize / 2 + b];
        }
        if (re[16] == 0.0f && im[16] == 0.0f)
        {
            re[16] = re[17];
            im[16] = im[17];
        }
        history_write = (history_write + 1) % kHistory;
    }
    for (int i = 0; i < 15; ++i)
    {
        // Sixteen writes into sixteen rows bring history_write back to its old value, so i = 0
        // compares the two oldest spectra and nothing from the previous chunk takes part.
        const int a = (history_write + i) % kHistory;
        const int b = (history_write + i + 1) % kHistory;
        float sum = 0.0f;
        for (int k = 0; k < kBins; ++k)
            sum += std::hypot (history_re[b][k] - history_re[a][k], history_im[b][k] - history_im[a][k]);
        flux[i] = sum;
    }
}

void Vorlo_FX_VUR2::open_take (int64_t pendingStart) noexcept
{
    auto& s = table.slots[(size_t) table.current];
    // The start was fixed when the recorder armed, so the take includes the quieter audio stored
    // between arming and reaching the trigger.
    s.start = pendingStart;
    s.target = true;
    s.filled = true;
    recording = true;
}

void Vorlo_FX_VUR2::close_take() noexcept
{
    float* frames = store.frames();
    auto& s = table.slots[(size_t) table.current];
    recording = false;
    s.take_complete = 1;
    s.end = store_position;
    s.length = s.end - s.start;
    s.target = false;
    s.take_number = take_counter;
    take_counter += 1.0f;
    if (loop_mode)
        loop_flag = true;

    // Short fades at both ends so that a take starts and stops without a click.
    if (s.end < store.capacity())
        frames[2 * s.end] = frames[2 * s.end + 1] = 0.0f;
    // The last frame gets gain 0.02 and the 49th from the end 0.98. Callers close takes of at
    // least 257 frames, so this fade and the fade-in cannot overlap.
    for (int64_t k = 1; k <= 49 && s.end - k >= s.start; ++k)
    {
        const float g = 0.02f * (float) k;
        frames[2 * (s.end - k)] *= g;
        frames[2 * (s.end - k) + 1] *= g;
    }
    // A mono take whose first sample is exactly zero, as detect_and_record arranges at a zero
    // crossing, keeps its attack without a fade.
    if (stereo || frames[2 * s.start] != 0.0f)
        for (int64_t k = 0; k < 50 && s.start + k < s.end; ++k)
        {
            const float g = 0.02f * (float) k;
            frames[2 * (s.start + k)] *= g;
            frames[2 * (s.start + k) + 1] *= g;
        }

    int next = table.current + 1;
    if (next >= VUR2_Table::kSlots || table.slots[(size_t) next].filled)
        next = table.first_free();
    if (next < 0)
    {
        full = true; // every slot holds a take: nothing more is recorded until slots are freed
        return;
    }
    table.current = next;
    auto& n = table.slots[(size_t) next];
    n.start = store_position;
    n.target = true;
    n.filled = ! loop_flag;
}

void Vorlo_FX_VUR2::detect_and_record() noexcept
{
    float threshold, step;
    if (magic)
    {
        threshold = gate;
        // Fall of the held level per chunk: decay 0 gives 2.015 * 0.0768, about 0.155, and decay 1
        // gives about 0.0012, so a high decay holds takes open longer.
        step = ((1.0f - decay) * 2.0f + 0.015f) * 0.0768f;
    }
    else
    {
        // Arming happens midway between gate and trigger: with gate 0.2 and trigger 0.6, audio is
        // stored once the level passes 0.4, but a take opens only above 0.6.
        threshold = (gate + trigger) * 0.5f;
        step = ((1.0f - decay) * 2.0f + 0.05f) * ((0.1f + right_level) * 0.02048f);
    }
    left_level = std::max (0.0f, left_level - step);
    right_level = std::max (0.0f, right_level - step);

    if (magic)
        onset_flux();
    else
        std::fill (std::begin (flux), std::end (flux), 0.0f);

    const float scale = magic ? 0.01f : 1.0f;
    int onset = -1;
    for (int i = 0; i < kChunk; ++i)
    {
        const float u = flux[(i / 17) % 15];
        left_level = std::max (left_level, (std::abs (chunk[i][0]) + u) * scale);
        right_level = std::max (right_level, (std::abs (chunk[i][1]) + u) * scale);
        if (onset < 0 && (left_level > threshold || right_level > threshold))
            onset = i;
    }
    int f = std::max (onset, 0);

    // Walks back from the onset to the nearest sign change or edge of silence and zeroes that
    // frame, so a take armed here begins at exactly zero.
    if (magic && ! stereo && f > 1)
        for (int j = f; j >= 2; --j)
        {
            const float p = chunk[j][0] * chunk[j - 1][0];
            if (p < 0.0f || (p == 0.0f && ! (chunk[j][0] == 0.0f && chunk[j - 1][0] == 0.0f)))
            {
                chunk[j][0] = chunk[j][1] = 0.0f;
                f = j;
                break;
            }
        }

    left_level = std::min (left_level, 1.0f);
    right_level = std::min (right_level, 1.0f);
    if (loop_mode)
        left_level = right_level = loop_switch ? 1.0f : 0.0f;
    else if (! recording_on)
        return;

    if (! armed)
    {
        if (! full && (left_level > threshold || right_level > threshold))
        {
            armed = true;
            // The chunk is written at store_position later in this call, so the onset's place in
            // the store is that plus f, for example 5120 + 40 = 5160.
            pending_start = store_position + f;
        }
    }
    else if (left_level < gate && right_level < gate)
    {
        // Both channels must be below the gate. This chunk is then not written, so the take ends
        // with the previous chunk.
        armed = false;
        if (recording)
        {
            // One chunk holds at most 256 frames of a take, so 257 requires a second. A take
            // starting at the last frame of its first chunk reaches 1 + 256 after two and is kept.
            if (store_position - table.slots[(size_t) table.current].start >= kShortestTake)
                close_take();
            recording = false;
        }
    }
    if (armed && ! recording && (trigger < left_level || trigger < right_level))
        open_take (pending_start);

    if (! armed)
        return;
    if (store_position + kChunk > store.capacity())
    {
        // The store is full: finish the take where it stands and record nothing more.
        if (recording && store_position - table.slots[(size_t) table.current].start >= kShortestTake)
            close_take();
        recording = armed = false;
        full = true;
        return;
    }
    float* dst = store.frames() + 2 * store_position;
    bool clipped = false;
    for (int i = 0; i < kChunk; ++i)
    {
        dst[2 * i] = chunk[i][0];
        dst[2 * i + 1] = chunk[i][1];
        clipped = clipped || std::abs (chunk[i][0]) > 1.0f || std::abs (chunk[i][1]) > 1.0f;
    }
    if (recording && clipped)
        table.slots[(size_t) table.current].clipped = true;
    store_position += kChunk;
}

void Vorlo_FX_VUR2::filter (const float* left, const float* right, const Controls& c, int n) noexcept
{
    if (n < 1 || ! store.is_valid())
        return; // without a store the recorder records nothing
    n = std::min (n, kMaxBlock);

    gate = sorbel::capture::unit_value (c.gate);
    // The trigger is held at or above the gate, or a take could open at a level that already
    // counts as closed.
    trigger = std::max (gate, sorbel::capture::unit_value (c.trigger));
    decay = sorbel::capture::unit_value (c.decay);

    take_finished_job();
    if (export_timer > 0.0)
        export_timer = std::max (0.0, export_timer - (double) n * 1000.0 * sample_period);

    const bool buttons[kButtons] = { c.reset_all, c.select_all, c.select_none, c.normalise, c.remove,
                                     c.export_takes, c.reorder_peak, c.reorder_loudness, c.reorder_length,
                                     c.reorder_date, c.reorder_note, c.select_inverse };
    bool rising[kButtons] {};
    for (int b = 0; b < kButtons; ++b)
    {
        rising[b] = buttons[b] && ! previous[b];
        previous[b] = buttons[b];
    }

    if (rising[0]) push (Action::reset_all);
    if (rising[1]) push (Action::select_all);
    if (rising[2]) push (Action::select_none);
    if (rising[3]) push (Action::normalise);
    if (rising[4]) push (Action::remove);
    if (rising[5])
    {
        if (export_timer > 0.0)
        {
            // A second press within 2 s opens the folder of the export instead.
            if (folder_ready.exchange (false, std::memory_order_acq_rel))
                push (Action::open_folder);
        }
        else if (table.any_filled())
        {
            export_timer = 2000.0;
            push (Action::export_takes);
        }
    }
    if (rising[6]) push (Action::reorder_12);
    if (rising[7]) push (Action::reorder_13);
    if (rising[8]) push (Action::reorder_14);
    if (rising[9]) push (Action::reorder_15);
    if (rising[10]) push (Action::reorder_16);
    if (rising[11]) push (Action::select_inverse);

    // These must be stored before run_actions, because submit copies them into the job.
    reorder_invert = c.reorder_invert;
    recording_on = c.record;
    loop_mode = c.loop_record;
    loop_switch = c.loop_record && c.record;
    magic = c.magic;
    stereo = c.export_stereo;
    export_aiff = c.export_aiff;
    export_24bit = c.export_24bit;

    run_actions();

    // On/off: the recorder listens only while on (or fading out).
    if (enable_level == 0.0f)
    {
        if (! c.on)
            return;
        enable_level = 0.005f;
    }
    // Moves by 0.005 per frame, so a full fade takes 200 frames, or four sub-blocks of 64. The
    // level decides whether the recorder runs and does not scale what it stores.
    enable_level = c.on ? std::min (1.0f, enable_level + 0.005f * (float) n)
                        : std::max (0.0f, enable_level - 0.005f * (float) n);

    // Input arriving during the pause is not collected, and a partly filled chunk waits with its
    // count unchanged.
    if (store_busy())
        return; // a task is moving audio in the store: the recorder waits

    for (int i = 0; i < n; ++i)
    {
        chunk[chunk_count][0] = left[i];
        chunk[chunk_count][1] = stereo ? right[i] : left[i];
        if (++chunk_count == kChunk)
        {
            detect_and_record();
            chunk_count = 0;
        }
    }
}
