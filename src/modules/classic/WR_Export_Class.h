// The Volume module's capture writer: a background thread that writes one captured stretch of
// audio as a 32-bit float WAV file into the export folder. The audio thread hands it numbers and
// borrowed buffers only; the writer resolves the folder and the file name, never appends to or
// replaces an existing file, and leaves no partial file behind when a write fails.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class WR_Export_Class : public juce::Thread
{
public:
    // One capture: `frames` frames per channel, of which the first `lead_frames` are silence and
    // the rest come from left/right (right may be null for a mono file). The buffers stay the
    // caller's and must not change until the writer is idle again.
    struct Job
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int64_t lead_frames = 0;
        int64_t frames = 0;
        int sample_rate = 44100;
        int64_t bar_number = 1; // counted from 1, shown in the file name
    };

    // Starts the writer's thread, which sleeps until a job arrives.
    WR_Export_Class();
    // Finishes a job that is handed over or being written, then stops the thread.
    ~WR_Export_Class() override;

    // Audio thread: hands a job over when the writer is idle, else returns false. Neither
    // allocates nor locks.
    bool hand_over (const Job& job) noexcept;
    // True from a hand-over until its file is finished (or has failed).
    bool is_busy() const noexcept { return state.load (std::memory_order_acquire) != kIdle; }
    // Blocks until the writer is idle; false when timeoutMs (-1: no limit) ran out first.
    bool wait_until_idle (int timeoutMs) const;

    // Results, for the interface and the tests.
    int get_files_written() const noexcept { return files_written.load(); }
    int get_failures() const noexcept { return failures.load(); }
    juce::File get_last_file() const;

    // Writes `job` into `folder` as "FREEZE #k - BAR b.wav", k being millisecondsSinceEpoch modulo
    // 1,000,000; an existing name gets a free sibling name. Returns the file written, or a
    // default File when the folder is missing or the write failed (no partial file remains).
    static juce::File write_capture (const Job& job, const juce::File& folder,
                                     juce::int64 millisecondsSinceEpoch);

private:
    void run() override;

    enum : int
    {
        kIdle = 0,
        kReady = 1,   // a job waits for the thread
        kWriting = 2,
        kQuit = 3
    };
    std::atomic<int> state { kIdle };
    Job job;
    std::atomic<int> files_written { 0 };
    std::atomic<int> failures { 0 };
    mutable std::mutex last_file_lock; // never taken on the audio thread
    juce::File last_file;
};
