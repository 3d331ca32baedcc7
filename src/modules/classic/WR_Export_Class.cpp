// Background WAV writer of the Volume module's captures.
#include "modules/classic/WR_Export_Class.h"

#include "platform/Preferences.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

// A background thread saves one borrowed capture at a time as a WAV file, steered by a single
// atomic state that also guards the job. hand_over moves it from idle to ready, run takes it to
// writing and back to idle, and the destructor may set quit only from idle. The lender must leave
// its buffers unchanged until the state is idle again. write_capture does the file work without
// touching that state, and run publishes its outcome through the counters and the last file.
WR_Export_Class::WR_Export_Class()
    : juce::Thread (TRANS ("WR_Export_to_Destop"))
{
    startThread();
}

WR_Export_Class::~WR_Export_Class()
{
    // A job handed over or being written is finished first, so the file is complete.
    for (;;)
    {
        int s = state.load (std::memory_order_acquire);
        // The exchange fails if a job arrived after the load; s then holds the new state, and the
        // wait below sleeps until that changes.
        if (s == kIdle && state.compare_exchange_strong (s, kQuit, std::memory_order_acq_rel))
            break;
        if (s == kQuit)
            break;
        state.wait (s, std::memory_order_acquire);
    }
    // The thread sleeps on the atomic, which the stop signal of juce::Thread does not wake.
    state.notify_all();
    stopThread (-1);
}

// Check and store are separate steps, so this relies on one thread handing over at a time.
bool WR_Export_Class::hand_over (const Job& next) noexcept
{
    if (state.load (std::memory_order_acquire) != kIdle)
        return false;
    job = next; // the thread reads it only after the release below
    state.store (kReady, std::memory_order_release);
    state.notify_all();
    return true;
}

// Polls every millisecond, so a timeout can overrun slightly. A true result holds for that moment;
// the caller must itself hold back new jobs.
bool WR_Export_Class::wait_until_idle (int timeoutMs) const
{
    const auto start = std::chrono::steady_clock::now();
    while (is_busy())
    {
        if (timeoutMs >= 0
            && std::chrono::steady_clock::now() - start > std::chrono::milliseconds (timeoutMs))
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

juce::File WR_Export_Class::get_last_file() const
{
    const std::lock_guard<std::mutex> hold (last_file_lock);
    return last_file;
}

void WR_Export_Class::run()
{
    for (;;)
    {
        int s = state.load (std::memory_order_acquire);
        if (s == kQuit)
            return;
        if (s == kIdle)
        {
            // Returns for a new job as well as for quit, so the state is read again.
            state.wait (kIdle, std::memory_order_acquire);
            continue;
        }
        // Relaxed order suffices: the job was acquired by the load above, and other threads treat
        // ready and writing alike as busy.
        state.store (kWriting, std::memory_order_relaxed);

        // Looked up for each job, so a changed preference applies from the next capture.
        const juce::File folder (_get_TOVEK_Preference_text (sorbel::kExportFolderPreference));
        const auto written = write_capture (job, folder, juce::Time::currentTimeMillis());
        // A failed job is counted and dropped, not retried.
        if (written == juce::File())
            ++failures;
        else
        {
            {
                const std::lock_guard<std::mutex> hold (last_file_lock);
                last_file = written;
            }
            ++files_written;
        }

        // Comes after the results are stored, so whoever sees idle also sees them, and it returns
        // the buffers to their lender.
        state.store (kIdle, std::memory_order_release);
        state.notify_all();
    }
}

juce::File WR_Export_Class::write_capture (const Job& j, const juce::File& folder,
                                           juce::int64 millisecondsSinceEpoch)
{
    if (j.left == nullptr || j.frames <= 0 || j.sample_rate <= 0 || ! folder.isDirectory())
        return {};

    // The second modulo keeps times before the epoch positive: -1 becomes 999999.
    const auto stamp = (millisecondsSinceEpoch % 1000000 + 1000000) % 1000000;
    const auto name = "FREEZE #" + juce::String (stamp) + " - BAR " + juce::String (j.bar_number) + ".wav";
    auto target = folder.getChildFile (name);
    if (target.exists())
        target = target.getNonexistentSibling (true);

    // Written beside the target under a hidden name, then renamed: a failure leaves nothing.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
        if (! stream->openedOk())
            return {};

        const int channels = j.right != nullptr ? 2 : 1;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), (double) j.sample_rate, (unsigned int) channels, 32,
                                    {}, 0));
        // On failure the format has not taken the stream, so the unique_ptr still deletes it.
        if (writer == nullptr)
            return {};
        auto* const out = stream.release(); // the writer owns and closes it

        constexpr int chunk = 16384;
        static const std::array<float, chunk> silence {};
        bool ok = true;
        // Bounds the silence to the file length, so the audio count below cannot go negative.
        const int64_t lead = std::clamp<int64_t> (j.lead_frames, 0, j.frames);
        // A lead of 40000 frames is written as 16384, 16384 and 7232.
        for (int64_t done = 0; ok && done < lead; done += chunk)
        {
            const int len = (int) std::min<int64_t> (chunk, lead - done);
            const float* zeros[2] = { silence.data(), silence.data() };
            ok = writer->writeFromFloatArrays (zeros, channels, len);
        }
        for (int64_t done = 0; ok && done < j.frames - lead; done += chunk)
        {
            const int len = (int) std::min<int64_t> (chunk, j.frames - lead - done);
            // Starts at index 0, as the buffers do not contain the lead.
            const float* data[2] = { j.left + done, j.right != nullptr ? j.right + done : nullptr };
            ok = writer->writeFromFloatArrays (data, channels, len);
        }
        ok = ok && writer->flush();
        // The stream buffers its output, so a full disk may show up only at this flush.
        ok = ok && (out->flush(), out->getStatus().wasOk());
        // Closes the file, which has to happen before the rename, and deletes the stream behind
        // out; its status is therefore read earlier.
        writer.reset();
        if (! ok)
            return {};
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return {};
    return target;
}
