// The "VUR2" take recorder. While "Record" is on it listens to its input, opens a take when the
// level (or, with "Magic Sens", the spectral change) crosses a trigger threshold, closes it when the
// level falls below a gate, and files each take in one of 128 slots of one large store. Buttons
// select, normalise, delete, reorder and export takes; the audio passes unchanged.
//
// Threads: the recorder and the buttons run on the audio thread. Work on whole takes (normalise,
// delete, reorder with its note detection, export, opening the export folder) runs on a worker
// thread of the module, one task at a time; buttons pressed meanwhile wait in order. While a task
// changes the store the recorder pauses (a running take is closed first); during an export, which
// only reads finished takes, it keeps recording.
#pragma once

#include "dsp/foundation/fft/FFTReal.h"
#include "modules/capture/VUR2Export.h"
#include "modules/capture/VUR2NoteDetector.h"
#include "modules/capture/VUR2Slot.h"
#include "modules/capture/VUR2Store.h"
#include "modules/capture/ValueStream.h"

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>

class Vorlo_FX_VUR2
{
public:
    static constexpr int kMaxBlock = 64;
    static constexpr int kChunk = 256;
    static constexpr int64_t kStoreFrames = VUR2_Store::kFrames;
    static constexpr int kShortestTake = 257; // frames; a shorter take is dropped

    // sampleRate in Hz. Reserves the store (as lazily supplied zero pages; storeFrames stays at
    // its default except in tests) and starts the worker.
    explicit Vorlo_FX_VUR2 (double sampleRate, int64_t storeFrames = kStoreFrames);
    ~Vorlo_FX_VUR2();
    Vorlo_FX_VUR2 (const Vorlo_FX_VUR2&) = delete;
    Vorlo_FX_VUR2& operator= (const Vorlo_FX_VUR2&) = delete;

    // Rate in Hz; the takes and the store stay.
    void set_Samplerate (double sampleRate) noexcept;

    struct Controls
    {
        bool record = false, magic = false;
        float gate = 0.0f, trigger = 0.0f, decay = 0.0f; // 0..1
        // Buttons act on their rising edge.
        bool reset_all = false, select_all = false, select_none = false, select_inverse = false;
        bool normalise = false, remove = false, export_takes = false;
        bool reorder_peak = false, reorder_loudness = false, reorder_length = false;
        bool reorder_date = false, reorder_note = false;
        bool reorder_invert = false, loop_record = false;
        bool export_aiff = false, export_24bit = false, export_stereo = false;
        bool on = false;
    };

    // One sub-block of n (0..64) frames; the buffers are read, never changed.
    void filter (const float* left, const float* right, const Controls& c, int n) noexcept;

    // ---- observers
    bool has_store() const noexcept { return store.is_valid(); }
    const float* store_frames() const noexcept { return store.frames(); }
    // The slot table; stable while is_idle().
    const VUR2_Table& get_table() const noexcept { return table; }
    int64_t get_store_position() const noexcept { return store_position; }
    bool is_recording() const noexcept { return recording; }
    bool is_full() const noexcept { return full; }
    float get_fade_level() const noexcept { return enable_level; }
    // No task running or waiting (a finished task is taken up by the next sub-block).
    bool is_idle() const noexcept;
    double get_export_timer() const noexcept { return export_timer; }

private:
    enum class Action : uint8_t { reset_all, select_all, select_none, select_inverse, normalise, remove,
                                  export_takes, open_folder, reorder_12, reorder_13, reorder_14,
                                  reorder_15, reorder_16 };
    enum Phase : int { phase_idle = 0, phase_submitted = 1, phase_finished = 2 };

    struct Job
    {
        Action action = Action::normalise;
        VUR2_Table table;
        int64_t store_position = 0;
        bool invert = false;
        sorbel::capture::VUR2_ExportFormat format;
    };

    static bool changes_store (Action a) noexcept;
    static bool is_reorder (Action a) noexcept;
    void push (Action a) noexcept;
    void run_actions() noexcept;
    void submit (Action a) noexcept;
    void take_finished_job() noexcept;
    bool store_busy() const noexcept;
    void worker_loop();
    void run_job();

    void detect_and_record() noexcept;
    void onset_flux() noexcept;
    void open_take (int64_t pendingStart) noexcept;
    void close_take() noexcept;
    void stop_take_for_task() noexcept;

    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    VUR2_Store store;
    VUR2_Table table;
    float take_counter = 0.0f;
    int64_t store_position = 0;
    bool armed = false, recording = false, full = false;
    int64_t pending_start = 0;
    float gate = 0.0f, trigger = 0.0f, decay = 0.0f;
    bool magic = false, stereo = false, recording_on = false, loop_mode = false, loop_switch = false;
    bool loop_flag = false, reorder_invert = false, export_aiff = false, export_24bit = false;
    float left_level = 0.0f, right_level = 0.0f;
    float chunk[kChunk][2] {};
    int chunk_count = 0;

    static constexpr int kFftSize = 128;
    static constexpr int kBins = 64;
    static constexpr int kHistory = 16;
    std::unique_ptr<ziv::dsp::fft::FFTReal> onset_fft;
    float fft_in[kFftSize] {}, fft_out[kFftSize] {};
    float history_re[kHistory][kBins] {}, history_im[kHistory][kBins] {};
    int history_write = 0;
    float flux[15] {};

    double export_timer = 0.0; // ms
    std::atomic<bool> folder_ready { false };
    juce::File last_export; // written and read by the worker only

    static constexpr int kButtons = 12;
    bool previous[kButtons] {};
    float enable_level = 0.0f;

    // Pending button actions, in press order.
    static constexpr int kQueue = 64;
    Action queue[kQueue] {};
    int queue_head = 0, queue_size = 0;

    // The worker and its one task.
    Job job;
    std::atomic<int> phase { phase_idle };
    std::atomic<bool> quit { false };
    std::counting_semaphore<16> wake { 0 }; // a task and the quit request may both be pending
    VUR2_NoteDetector detector; // worker only
    std::thread worker;
};
