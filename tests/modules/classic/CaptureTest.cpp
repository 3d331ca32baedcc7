// Volume capture: bar-aligned start, leading silence, the hand-off to the writer thread, the file
// it writes, and the cases where nothing may be written or overwritten.
#include "ClassicTestSupport.h"

#include "modules/classic/Vorlo_FX_Volume_Pedal.h"
#include "modules/classic/WR_Export_Class.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "support/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
enum Param
{
    Level = 0, Pan, MainDW, DryWet, On, Sync, WetRec, Export, Offset16, PhInv, PhShf, ReadAhead,
    PanLaw, VolFine, VfDb, VfOn, Kick, HasDly
};

// A fresh export folder, stored as the export preference.
juce::File use_new_export_folder()
{
    static int counter = 0;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("exports-" + juce::String (++counter));
    folder.deleteRecursively();
    folder.createDirectory();
    juce::String prefs;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (prefs);
    sorbel::writePreference (prefs, sorbel::kExportFolderPreference, true,
                             folder.getFullPathName().toRawUTF8());
    return folder;
}

juce::Array<juce::File> wav_files (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
}

struct Wav
{
    juce::AudioBuffer<float> data;
    double rate = 0.0;
    unsigned int bits = 0;
};

Wav read_wav (const juce::File& file)
{
    Wav w;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return w;
    w.rate = reader->sampleRate;
    w.bits = reader->bitsPerSample;
    w.data.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&w.data, 0, (int) reader->lengthInSamples, 0, true, true);
    return w;
}

struct CaptureRig : classic_test::SlotRig
{
    explicit CaptureRig (double sampleRate = 48000.0) : SlotRig (6, sampleRate)
    {
        for (int p = 0; p <= HasDly; ++p)
            set (p, 0.0f);
        set (Level, 1.0f);
        set (Pan, 0.5f);
        set (DryWet, 1.0f);
        set (On, 1.0f);
        set (WetRec, 1.0f);
        position.bpm = 120.0;
        position.timeSigNumerator = 4;
        position.timeInSeconds = 0.0;
    }

    Vorlo_FX_Volume_Pedal& module() { return *fx->get_module()->get_volume(); }

    // One block of n samples from the generator's next values; returns what went in.
    std::vector<float> block (int n = 64)
    {
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i, ++sample)
        {
            l[(size_t) i] = 0.5f * std::sin (0.01f * (float) sample);
            r[(size_t) i] = 0.25f * std::cos (0.013f * (float) sample);
        }
        auto in_l = l, in_r = r;
        run (l.data(), r.data(), n, nullptr, nullptr, nullptr, nullptr, &position);
        in_l.insert (in_l.end(), in_r.begin(), in_r.end());
        return in_l;
    }

    // Holds "Export" for `blocks` blocks, releases it (the block of the release is recorded too)
    // and runs the block that hands it over. Returns the input of the recorded blocks, left then
    // right per block.
    std::vector<std::vector<float>> capture (int blocks)
    {
        std::vector<std::vector<float>> recorded;
        set (Export, 1.0f);
        for (int b = 0; b < blocks; ++b)
            recorded.push_back (block());
        set (Export, 0.0f);
        recorded.push_back (block());
        block();
        return recorded;
    }

    juce::AudioPlayHead::CurrentPositionInfo position;
    int64_t sample = 0;
};
}

TEST (ClassicCapture, StartsAtTheBarLineWithLeadingSilence)
{
    const auto folder = use_new_export_folder();
    CaptureRig rig;
    rig.set (DryWet, 0.8f);
    rig.block(); // fade in
    rig.position.timeInSeconds = 5.0; // 120 BPM 4/4: bar 3 began at 4.0 s
    const auto recorded = rig.capture (10);
    ASSERT_TRUE (rig.module().get_writer().wait_until_idle (10000));

    const auto files = wav_files (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().matchesWildcard ("FREEZE #* - BAR 3.wav", false))
        << files[0].getFileName();
    const auto stamp = files[0].getFileName().fromFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (stamp.containsOnly ("0123456789"));
    EXPECT_LT (stamp.getLargeIntValue(), 1000000);

    const auto wav = read_wav (files[0]);
    EXPECT_EQ (wav.rate, 48000.0);
    EXPECT_EQ (wav.bits, 32u);
    ASSERT_EQ (wav.data.getNumChannels(), 2);
    ASSERT_EQ (wav.data.getNumSamples(), 48000 + 11 * 64);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (wav.data.getSample (0, i), 0.0f) << i;
    for (int b = 0; b < 11; ++b)
        for (int i = 0; i < 64; ++i)
        {
            const auto& in = recorded[(size_t) b];
            ASSERT_EQ (wav.data.getSample (0, 48000 + b * 64 + i), in[(size_t) i] * 0.8f);
            ASSERT_EQ (wav.data.getSample (1, 48000 + b * 64 + i), in[(size_t) (64 + i)] * 0.8f);
        }
    EXPECT_EQ (rig.module().get_writer().get_last_file(), files[0]);
}

TEST (ClassicCapture, PlacementFollowsTempoAndSignatureAndFallsBackToTheStart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double bpm; int numerator; double seconds; double bar; int64_t lead; };
    for (const auto c : { Case { 120.0, 4, 5.0, 2.0, 48000 }, Case { 120.0, 0, 5.0, 10.0, 0 },
                          Case { 120.0, 100, 5.0, 0.0, 240000 }, Case { 0.0, 4, 5.0, 0.0, 0 },
                          Case { -120.0, 4, 5.0, 0.0, 0 }, Case { nan, 4, 5.0, 0.0, 0 },
                          Case { inf, 4, 5.0, 0.0, 0 }, Case { 120.0, 4, -3.0, 0.0, 0 },
                          Case { 120.0, 4, nan, 0.0, 0 }, Case { 1.0, 64, 100.0, 0.0, 0 } })
    {
        CaptureRig rig;
        rig.block();
        rig.position.bpm = c.bpm;
        rig.position.timeSigNumerator = c.numerator;
        rig.position.timeInSeconds = c.seconds;
        rig.set (Export, 1.0f);
        rig.block();
        EXPECT_TRUE (rig.module().is_recording());
        EXPECT_EQ (rig.module().get_capture_bar(), c.bar) << c.bpm << " " << c.numerator << " " << c.seconds;
        EXPECT_EQ (rig.module().get_capture_lead(), c.lead) << c.bpm << " " << c.numerator << " " << c.seconds;
        EXPECT_EQ (rig.module().get_capture_position(), c.lead + 64);
    }

    // No position from the host at all.
    CaptureRig rig;
    rig.block();
    rig.set (Export, 1.0f);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    rig.run (l.data(), r.data(), 64);
    EXPECT_TRUE (rig.module().is_recording());
    EXPECT_EQ (rig.module().get_capture_position(), 64);
}

TEST (ClassicCapture, NothingIsRecordedWithoutWetRecAndShortCapturesAreNotWritten)
{
    const auto folder = use_new_export_folder();
    CaptureRig rig;
    rig.set (WetRec, 0.0f);
    rig.block();
    rig.set (Export, 1.0f);
    rig.block (32);
    EXPECT_FALSE (rig.module().is_recording());
    rig.set (WetRec, 1.0f); // with "Export" already held the capture starts at once
    rig.block (32);
    EXPECT_TRUE (rig.module().is_recording());

    rig.set (Export, 0.0f); // 64 frames from the bar line: below 101, never written
    rig.block (32);
    rig.block (32);
    EXPECT_TRUE (rig.module().is_capture_ready());
    EXPECT_EQ (rig.module().get_capture_position(), 64);
    EXPECT_FALSE (rig.module().get_writer().is_busy());
    EXPECT_EQ (wav_files (folder).size(), 0);

    rig.set (Export, 1.0f); // the next start drops it
    rig.block();
    EXPECT_FALSE (rig.module().is_capture_ready());
    EXPECT_TRUE (rig.module().is_recording());
}

TEST (ClassicCapture, ANewCaptureWaitsForTheWriter)
{
    // Whether the test thread sees the writer busy depends on the scheduler (a loaded machine may
    // run the whole write between two looks), so the scene is played until it has been seen; every
    // block after which the writer was busy must have started no capture.
    int waited = 0;
    for (int attempt = 0; attempt < 5 && waited == 0; ++attempt)
    {
        const auto folder = use_new_export_folder();
        CaptureRig rig;
        rig.block();
        rig.capture (30 * 48000 / 64); // 30 s: the writer is busy for a while
        auto& writer = rig.module().get_writer();

        rig.set (Export, 1.0f);
        for (int b = 0; b < 1000000 && ! rig.module().is_recording(); ++b)
        {
            rig.block();
            if (writer.is_busy())
            {
                // Busy after the block means busy during it: no capture may have started.
                EXPECT_FALSE (rig.module().is_recording());
                ++waited;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }
        EXPECT_TRUE (rig.module().is_recording());
        rig.set (Export, 0.0f);
        for (int b = 0; b < 3; ++b)
            rig.block();
        ASSERT_TRUE (writer.wait_until_idle (10000));
        EXPECT_EQ (wav_files (folder).size(), 2);
        EXPECT_EQ (writer.get_files_written(), 2);
    }
    EXPECT_GT (waited, 0);
}

TEST (ClassicCapture, ALongCaptureStopsAtItsCapacity)
{
    EXPECT_EQ (CaptureRig (48000.0).module().get_capture_capacity(), 2880000);

    const auto folder = use_new_export_folder();
    CaptureRig rig (8000.0); // 60 s are 480,000 frames here
    rig.block();
    EXPECT_EQ (rig.module().get_capture_capacity(), 480000);
    rig.set (Export, 1.0f);
    for (int b = 0; b < 61 * 8000 / 64; ++b)
        rig.block();
    EXPECT_EQ (rig.module().get_capture_position(), 480000);
    rig.set (Export, 0.0f);
    rig.block();
    rig.block();
    ASSERT_TRUE (rig.module().get_writer().wait_until_idle (10000));
    const auto files = wav_files (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (read_wav (files[0]).data.getNumSamples(), 480000 - 1);
}

TEST (ClassicCapture, DestroyingTheSlotMidWriteLeavesACompleteFile)
{
    const auto folder = use_new_export_folder();
    {
        CaptureRig rig;
        rig.block();
        rig.capture (20 * 48000 / 64);
    } // destroyed while the writer is (most likely) still writing
    const auto files = wav_files (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (read_wav (files[0]).data.getNumSamples(), (20 * 48000 / 64 + 1) * 64);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary file left
}

TEST (ClassicCapture, WriterNeverOverwritesAndLeavesNothingWhenItFails)
{
    const auto folder = use_new_export_folder();
    std::vector<float> left (1000), right (1000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) i / 1000.0f;
        right[i] = -left[i];
    }
    WR_Export_Class::Job job;
    job.left = left.data();
    job.right = right.data();
    job.lead_frames = 10;
    job.frames = 1010;
    job.sample_rate = 44100;
    job.bar_number = 7;

    const juce::int64 now = 1700000123456; // k = 123456
    const auto first = WR_Export_Class::write_capture (job, folder, now);
    EXPECT_EQ (first.getFileName(), "FREEZE #123456 - BAR 7.wav");
    job.right = nullptr; // mono
    const auto second = WR_Export_Class::write_capture (job, folder, now);
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.getFileName().startsWith ("FREEZE #123456 - BAR 7"));
    EXPECT_EQ (read_wav (first).data.getNumChannels(), 2);
    EXPECT_EQ (read_wav (first).data.getNumSamples(), 1010);
    EXPECT_EQ (read_wav (first).data.getSample (1, 20), -0.01f);
    EXPECT_EQ (read_wav (second).data.getNumChannels(), 1);

    // A folder that cannot take files, or one that does not exist: nothing is written.
    EXPECT_EQ (WR_Export_Class::write_capture (job, juce::File ("/proc"), now), juce::File());
    EXPECT_EQ (WR_Export_Class::write_capture (job, folder.getChildFile ("missing"), now), juce::File());
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);

    // Through the module: the stored folder has gone, the desktop does not exist either.
    const auto gone = use_new_export_folder();
    // Another test may have made the temporary HOME's desktop; this one needs it absent.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    ASSERT_TRUE (desktop.isAChildOf (juce::File (sorbel_test::useTemporaryHome())));
    desktop.deleteRecursively();
    CaptureRig rig;
    rig.block();
    gone.deleteRecursively();
    rig.capture (10);
    ASSERT_TRUE (rig.module().get_writer().wait_until_idle (10000));
    EXPECT_EQ (rig.module().get_writer().get_failures(), 1);
    EXPECT_EQ (rig.module().get_writer().get_files_written(), 0);
    EXPECT_FALSE (rig.module().get_writer().is_busy());
}
