// VUR2 recorder: takes and their minimum length, mono recording, slot-table limits, normalise,
// delete and reorders packing the store in place, note detection, export with its 2 s window and
// folder opening, and exports into missing or unusable folders.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/VUR2Export.h"
#include "modules/capture/Vorlo_FX_VUR2.h"
#include "platform/Preferences.h"
#include "platform/UserFolders.h"
#include "support/TestHome.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::function<float (int64_t)>;

float silence (int64_t) { return 0.0f; }

Signal sine (double hz, float amplitude)
{
    return [hz, amplitude] (int64_t k) { return amplitude * (float) std::sin (2.0 * kPi * hz * (double) k / kRate); };
}

struct Recorder
{
    std::unique_ptr<Vorlo_FX_VUR2> module;
    Vorlo_FX_VUR2::Controls c;
    int64_t frame = 0;

    explicit Recorder (int64_t storeFrames = Vorlo_FX_VUR2::kStoreFrames)
        : module (std::make_unique<Vorlo_FX_VUR2> (kRate, storeFrames))
    {
        c.on = true;
        c.export_stereo = true;
        c.gate = 0.1f;
        c.trigger = 0.5f;
    }

    void run (int blocks, const Signal& left, const Signal& right)
    {
        float l[64], r[64];
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i, ++frame)
            {
                l[i] = left (frame);
                r[i] = right (frame);
            }
            module->filter (l, r, c, 64);
        }
    }
    void run (int blocks, const Signal& s = silence) { run (blocks, s, s); }

    // One sub-block with the button on, then one with it off.
    void press (bool Vorlo_FX_VUR2::Controls::*button)
    {
        c.*button = true;
        run (1);
        c.*button = false;
        run (1);
    }

    // Lets the worker finish whatever was asked (the recorder takes results up between blocks).
    void settle()
    {
        for (int i = 0; i < 20000 && ! module->is_idle(); ++i)
        {
            run (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        ASSERT_TRUE (module->is_idle());
    }

    // A loop-mode take: "Record" on for `blocks` sub-blocks of `s`, then off, then a pause.
    void loop_take (int blocks, const Signal& s)
    {
        c.loop_record = true;
        c.record = true;
        run (blocks, s);
        c.record = false;
        run (8);
    }

    std::vector<int> takes() const
    {
        std::vector<int> out;
        const auto& t = module->get_table();
        for (int k = 0; k < VUR2_Table::kSlots; ++k)
            if (t.takeable (k))
                out.push_back (k);
        return out;
    }

    float peak (int slot) const
    {
        const auto& s = module->get_table().slots[(size_t) slot];
        float p = 0.0f;
        for (int64_t i = 2 * s.start; i < 2 * s.end; ++i)
            p = std::max (p, std::abs (module->store_frames()[i]));
        return p;
    }
};

// Records folder-open requests instead of opening anything, and leaves the temporary home's
// desktop (the default export folder) as it found it: other tests rely on it being absent.
struct OpenerLog
{
    std::mutex lock;
    std::vector<juce::File> opened;
    const bool desktopExisted = sorbel::desktopFolder().exists();

    OpenerLog()
    {
        sorbel::capture::set_folder_opener ([this] (const juce::File& f) {
            std::lock_guard<std::mutex> g (lock);
            opened.push_back (f);
        });
    }
    ~OpenerLog()
    {
        sorbel::capture::set_folder_opener ([] (const juce::File&) {});
        if (! desktopExisted)
            sorbel::desktopFolder().deleteRecursively();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g (lock);
        return opened.size();
    }
};

juce::Array<juce::File> export_folders()
{
    return sorbel::desktopFolder().findChildFiles (juce::File::findDirectories, false, "ZOD *");
}

// Sets the export folder back to the desktop: an earlier test may have stored another.
void export_to_the_desktop()
{
    juce::String preferences;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (preferences);
    sorbel::writePreference (preferences, sorbel::kExportFolderPreference, true, nullptr);
}

// Also makes the desktop, which a fresh HOME lacks (a user's desktop is there; the test must not
// rely on an earlier test having made it), and exports to it.
void clear_export_folders()
{
    for (const auto& f : export_folders())
        f.deleteRecursively();
    sorbel::desktopFolder().createDirectory();
    export_to_the_desktop();
}
}

TEST (VUR2, StoreIsReservedWithoutBeingTouched)
{
    Recorder r;
    ASSERT_TRUE (r.module->has_store());
    EXPECT_EQ (r.module->get_table().current, 0);
    EXPECT_TRUE (r.module->get_table().slots[0].target);
    EXPECT_EQ (r.module->store_frames()[2 * (Vorlo_FX_VUR2::kStoreFrames - 1)], 0.0f);
}

TEST (VUR2, TakesShorterThan257FramesAreDropped)
{
    // "Record" switches on in the last sub-block of a 256-frame detector chunk, so a take opens
    // with that chunk and lasts 256 frames for every further chunk it stays on.
    struct Case { int blocksOn; size_t takes; };
    for (const Case k : { Case { 1, 0 }, Case { 4, 0 }, Case { 5, 1 }, Case { 40, 1 } })
    {
        Recorder r;
        r.run (3);
        r.c.loop_record = true;
        r.c.record = true;
        r.run (k.blocksOn, sine (500.0, 0.5f));
        r.c.record = false;
        r.run (12);
        EXPECT_EQ (r.takes().size(), k.takes) << k.blocksOn;
    }

    // With "Magic Sens" a spectral onset opens the take, a quiet tail closes it.
    Recorder m;
    m.c.magic = true;
    m.c.record = true;
    m.c.gate = 0.002f;
    m.c.trigger = 0.002f;
    m.run (40);
    m.run (40, sine (700.0, 0.7f));
    m.run (80);
    EXPECT_EQ (m.takes().size(), 1u);
}

TEST (VUR2, WithoutStereoTheLeftChannelIsRecordedTwice)
{
    Recorder r;
    r.c.export_stereo = false;
    r.loop_take (20, sine (300.0, 0.4f));
    ASSERT_EQ (r.takes().size(), 1u);
    const auto& s = r.module->get_table().slots[0];
    const float* f = r.module->store_frames();
    for (int64_t i = s.start; i < s.end; ++i)
        ASSERT_EQ (f[2 * i], f[2 * i + 1]) << i;
    EXPECT_GT (r.peak (0), 0.3f);
}

TEST (VUR2, ReordersMoveTheAudioWithTheirTakes)
{
    Recorder r;
    const float amplitudes[] = { 0.2f, 0.8f, 0.5f };
    for (float a : amplitudes)
        r.loop_take (30, sine (400.0, a));
    ASSERT_EQ (r.takes(), (std::vector<int> { 0, 1, 2 }));

    struct Step { bool Vorlo_FX_VUR2::Controls::*button; bool invert; float expected[3]; };
    const Step steps[] = {
        { &Vorlo_FX_VUR2::Controls::reorder_peak, false, { 0.8f, 0.5f, 0.2f } },
        { &Vorlo_FX_VUR2::Controls::reorder_date, false, { 0.2f, 0.8f, 0.5f } },
        { &Vorlo_FX_VUR2::Controls::reorder_date, true, { 0.5f, 0.8f, 0.2f } },
        { &Vorlo_FX_VUR2::Controls::reorder_loudness, true, { 0.2f, 0.5f, 0.8f } },
    };
    for (const auto& step : steps)
    {
        r.c.reorder_invert = step.invert;
        r.run (1);
        r.press (step.button);
        r.settle();
        ASSERT_EQ (r.takes(), (std::vector<int> { 0, 1, 2 }));
        int64_t expectedStart = 0;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR (r.peak (k), step.expected[k], 0.01f) << k;
            EXPECT_EQ (r.module->get_table().slots[(size_t) k].start, expectedStart); // packed
            expectedStart = r.module->get_table().slots[(size_t) k].end;
        }
        EXPECT_EQ (r.module->get_store_position(), expectedStart);
        EXPECT_EQ (r.module->get_table().current, 3);
    }
}

TEST (VUR2, DeleteKeepsUnselectedTakesAndPacksThem)
{
    Recorder r;
    r.loop_take (30, sine (400.0, 0.3f));
    r.loop_take (30, sine (400.0, 0.6f));
    r.press (&Vorlo_FX_VUR2::Controls::select_all);
    r.loop_take (30, sine (400.0, 0.9f)); // recorded after the selection: kept
    ASSERT_EQ (r.takes().size(), 3u);
    const auto kept = r.module->get_table().slots[2];

    r.press (&Vorlo_FX_VUR2::Controls::remove);
    r.settle();
    EXPECT_EQ (r.takes(), (std::vector<int> { 2 }));
    const auto& s = r.module->get_table().slots[2];
    EXPECT_EQ (s.start, 0);
    EXPECT_EQ (s.end - s.start, kept.end - kept.start);
    EXPECT_NEAR (r.peak (2), 0.9f, 0.01f);
    EXPECT_EQ (r.module->get_table().current, 0);
    EXPECT_EQ (r.module->get_store_position(), s.end);

    // The recorder goes on into the first free slot, right after the kept audio.
    r.loop_take (30, sine (400.0, 0.1f));
    EXPECT_EQ (r.takes(), (std::vector<int> { 0, 2 }));
    EXPECT_GE (r.module->get_table().slots[0].start, s.end);
}

TEST (VUR2, NormaliseScalesSelectedTakesToFullLevel)
{
    Recorder r;
    r.loop_take (30, sine (400.0, 0.25f));
    r.loop_take (30, sine (400.0, 0.5f));
    r.press (&Vorlo_FX_VUR2::Controls::normalise); // nothing selected: nothing happens
    r.settle();
    EXPECT_NEAR (r.peak (0), 0.25f, 0.01f);
    r.press (&Vorlo_FX_VUR2::Controls::select_all);
    r.press (&Vorlo_FX_VUR2::Controls::normalise);
    r.settle();
    EXPECT_NEAR (r.peak (0), 1.0f, 1e-5f);
    EXPECT_NEAR (r.peak (1), 1.0f, 1e-5f);
}

TEST (VUR2, AFullStoreEndsTheTakeAndStopsRecording)
{
    // A store of 16 detector chunks: a longer take ends at the store's end, whole.
    Recorder r (16 * 256);
    r.loop_take (100, sine (400.0, 0.5f));
    EXPECT_TRUE (r.module->is_full());
    ASSERT_EQ (r.takes(), (std::vector<int> { 0 }));
    EXPECT_EQ (r.module->get_table().slots[0].end, 16 * 256);
    r.loop_take (40, sine (400.0, 0.5f));
    EXPECT_EQ (r.takes(), (std::vector<int> { 0 }));

    r.press (&Vorlo_FX_VUR2::Controls::reset_all);
    r.loop_take (40, sine (400.0, 0.5f));
    EXPECT_FALSE (r.module->is_full());
    EXPECT_EQ (r.takes(), (std::vector<int> { 0 }));
    EXPECT_LT (r.module->get_table().slots[0].start, 256); // from the start of the store again
}

TEST (VUR2, AFullSlotTableStopsRecordingUntilReset)
{
    Recorder r;
    for (int k = 0; k < VUR2_Table::kSlots + 3; ++k)
        r.loop_take (8, sine (400.0, 0.3f));
    EXPECT_TRUE (r.module->is_full());
    EXPECT_EQ (r.takes().size(), (size_t) VUR2_Table::kSlots - 1); // the last slot is the current one
    const int64_t position = r.module->get_store_position();
    r.loop_take (8, sine (400.0, 0.3f));
    EXPECT_EQ (r.module->get_store_position(), position); // nothing written over the takes

    r.press (&Vorlo_FX_VUR2::Controls::reset_all);
    r.settle();
    EXPECT_FALSE (r.module->is_full());
    EXPECT_TRUE (r.takes().empty());
    r.loop_take (8, sine (400.0, 0.3f));
    EXPECT_EQ (r.takes(), (std::vector<int> { 0 }));
}

TEST (VUR2, NoteOfATakeLateInTheStore)
{
    Recorder r;
    r.loop_take (6000, sine (110.0, 0.5f));  // 8.7 s first: the second take starts far in
    r.loop_take (700, sine (440.0, 0.5f));
    r.loop_take (700, sine (261.63, 0.5f));
    r.press (&Vorlo_FX_VUR2::Controls::reorder_note);
    r.settle();
    const auto& t = r.module->get_table();
    struct Expected { int note; float hz; };
    const Expected expected[] = { { 45, 110.0f }, { 60, 261.63f }, { 69, 440.0f } }; // lowest first
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (t.slots[(size_t) k].note_number, expected[k].note) << k;
        EXPECT_NEAR (t.slots[(size_t) k].note_frequency, expected[k].hz, 0.05f) << k;
    }
}

TEST (VUR2, TakeFileNames)
{
    const auto now = juce::Time (2024, 2, 9, 7, 5, 3);
    struct Case { int note; float hz; int slot; const char* name; };
    const Case cases[] = {
        { 0, 0.0f, 4, "ZOD Slot 5.wav" },
        { 69, 440.0f, 0, " Slot 1 - A5 - 2024 2 9 - 7 5 3.wav" },
        { 127, 12543.9f, 127, " Slot 128 - G10 - 2024 2 9 - 7 5 3.wav" },
    };
    for (const auto& k : cases)
    {
        auto s = VUR2_Slot::empty (k.slot);
        s.note_number = k.note;
        s.note_frequency = k.hz;
        EXPECT_EQ (sorbel::capture::take_file_name (s, k.slot, false, now), juce::String (k.name));
    }
}

TEST (VUR2, ExportTrimsAndSkipsShortTakes)
{
    std::vector<float> store (2 * 400, 0.0f);
    for (int i = 100; i < 300; ++i)
        store[(size_t) (2 * i)] = store[(size_t) (2 * i + 1)] = -0.5f; // negative from frame 100
    struct Case { int64_t start, end; bool ok; int64_t from, to; };
    for (const Case k : { Case { 0, 400, true, 100, 300 }, Case { 0, 8, false, 0, 0 },
                          Case { 290, 320, false, 0, 0 }, Case { 50, 250, true, 100, 250 } })
    {
        auto s = VUR2_Slot::empty (0);
        s.start = k.start;
        s.end = k.end;
        int64_t from = -1, to = -1;
        EXPECT_EQ (sorbel::capture::exportable_range (store.data(), s, true, from, to), k.ok) << k.start;
        if (k.ok)
        {
            EXPECT_EQ (from, k.from);
            EXPECT_EQ (to, k.to);
        }
    }
}

TEST (VUR2, ExportThenOpenWithinTwoSeconds)
{
    OpenerLog log;
    clear_export_folders();
    Recorder r;
    r.c.export_stereo = false;
    r.c.export_24bit = true;
    r.loop_take (40, sine (330.0, 0.5f));
    r.loop_take (40, sine (330.0, 0.5f));

    r.press (&Vorlo_FX_VUR2::Controls::export_takes);
    r.settle();
    r.press (&Vorlo_FX_VUR2::Controls::export_takes); // within 2 s of audio: opens instead
    r.settle();

    const auto folders = export_folders();
    ASSERT_EQ (folders.size(), 1);
    const auto files = folders[0].findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (files.size(), 2);
    ASSERT_EQ (log.count(), 1u);
    EXPECT_EQ (log.opened[0], folders[0]);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[0]));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, kRate);

    // After the window a press exports again, into a folder of its own, as AIFF.
    r.c.export_aiff = true;
    r.run (1400); // 2 s
    r.press (&Vorlo_FX_VUR2::Controls::export_takes);
    r.settle();
    EXPECT_EQ (export_folders().size(), 2);
    EXPECT_EQ (log.count(), 1u);
    clear_export_folders();
}

TEST (VUR2, ExportIntoMissingOrUnusableFolders)
{
    OpenerLog log;
    const auto desktop = sorbel::desktopFolder();
    ASSERT_TRUE (desktop.isAChildOf (juce::File (sorbel_test::useTemporaryHome()))); // never a real desktop
    std::vector<float> store (2 * 1000, 0.25f);
    VUR2_Table table;
    table.slots[1].filled = table.slots[1].selected = true;
    table.slots[1].end = 1000;
    const auto now = juce::Time::getCurrentTime();

    // A missing folder is created; the same name twice gives two folders, nothing overwritten.
    desktop.deleteRecursively();
    const auto a = sorbel::capture::export_takes (store.data(), table, {}, desktop, now);
    const auto b = sorbel::capture::export_takes (store.data(), table, {}, desktop, now);
    ASSERT_TRUE (a.isDirectory());
    ASSERT_TRUE (b.isDirectory());
    EXPECT_NE (a, b);
    EXPECT_EQ (a.findChildFiles (juce::File::findFiles, false).size(), 1);
    a.deleteRecursively();
    b.deleteRecursively();

    // A file where the folder should be: no export, no folder to open.
    export_to_the_desktop();
    desktop.deleteRecursively();
    ASSERT_TRUE (desktop.replaceWithText ("not a folder"));
    EXPECT_EQ (sorbel::capture::export_takes (store.data(), table, {}, desktop, now), juce::File());
    Recorder r;
    r.loop_take (40, sine (330.0, 0.5f));
    r.loop_take (40, sine (330.0, 0.5f));
    r.press (&Vorlo_FX_VUR2::Controls::export_takes);
    r.settle();
    r.press (&Vorlo_FX_VUR2::Controls::export_takes);
    r.settle();
    EXPECT_EQ (log.count(), 0u);
    desktop.deleteFile();
}

TEST (VUR2, HeldResetActsOnce)
{
    Recorder r;
    r.loop_take (30, sine (400.0, 0.5f));
    r.c.reset_all = true; // held from here on
    r.run (4);
    EXPECT_TRUE (r.takes().empty());
    r.loop_take (30, sine (400.0, 0.5f));
    r.loop_take (30, sine (400.0, 0.5f));
    EXPECT_EQ (r.takes(), (std::vector<int> { 0, 1 }));
}

TEST (VUR2, SlotDispatchRecordsExportsAndPassesAudio)
{
    OpenerLog log;
    clear_export_folders();
    capture_test::SlotRig rig (13, kRate);
    for (int p = 0; p < 28; ++p)
        rig.set (p, 0.0f);
    rig.set (2, 0.1f);  // Record Gate
    rig.set (3, 0.5f);  // Record Trig
    rig.set (18, 1.0f); // Loop Record
    rig.set (21, 1.0f); // Export Stereo
    rig.set (26, 0.5f); // Dry/Wet: the recorder's audio is its input, whatever the mix
    rig.set (27, 1.0f); // On
    float l[64], r[64];
    int64_t frame = 0;
    const auto run = [&] (int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i, ++frame)
                l[i] = r[i] = amplitude * std::sin (0.05f * (float) frame);
            const float first = l[10];
            rig.run (l, r, 64);
            ASSERT_EQ (l[10], first);
            ASSERT_EQ (r[10], first);
        }
    };
    for (int take = 0; take < 2; ++take)
    {
        rig.set (0, 1.0f); // Record
        run (20, 0.5f);
        rig.set (0, 0.0f);
        run (8, 0.0f);
    }
    EXPECT_TRUE (rig.fx->get_is_active());

    rig.set (11, 1.0f); // Export
    for (int i = 0; i < 4000 && export_folders().isEmpty(); ++i)
    {
        run (1, 0.0f);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    ASSERT_EQ (export_folders().size(), 1);
    const auto folder = export_folders()[0];
    for (int i = 0; i < 4000 && folder.getNumberOfChildFiles (juce::File::findFiles) < 2; ++i)
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

    rig.set (27, 0.0f); // Off: fades out and stops counting as active
    run (5, 0.0f);
    EXPECT_FALSE (rig.fx->get_is_active());
    rig.fx.reset(); // joins the worker before the folders go
    clear_export_folders();
}

TEST (VUR2, TakesAndButtonsAllocateNothingOnTheAudioThread)
{
    OpenerLog log;
    Recorder r;
    long allocations = 0;
    {
        // Counts this (the audio) thread only: the tasks themselves run on the worker.
        sorbel_test::AllocationCounter counter;
        r.loop_take (30, sine (400.0, 0.3f));
        r.loop_take (40, sine (440.0, 0.6f));
        r.c.loop_record = false; // a level-triggered take
        r.c.record = true;
        r.run (20);
        r.run (30, sine (550.0, 0.8f));
        r.run (20);
        r.c.record = false;
        r.run (4);
        for (auto button : { &Vorlo_FX_VUR2::Controls::select_all, &Vorlo_FX_VUR2::Controls::normalise,
                             &Vorlo_FX_VUR2::Controls::reorder_note, &Vorlo_FX_VUR2::Controls::reorder_peak,
                             &Vorlo_FX_VUR2::Controls::select_none, &Vorlo_FX_VUR2::Controls::remove })
        {
            r.press (button);
            r.settle();
        }
        allocations = counter.count();
    }
    const size_t before = r.takes().size();
    EXPECT_EQ (before, 3u);
    {
        // A task asked for during a take closes the take first: it is kept whole and packed
        // with the others.
        sorbel_test::AllocationCounter counter;
        r.c.loop_record = true;
        r.c.record = true;
        r.run (20, sine (330.0, 0.5f));
        r.press (&Vorlo_FX_VUR2::Controls::reorder_date);
        r.c.record = false;
        r.settle();
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
    const auto takes = r.takes();
    ASSERT_EQ (takes.size(), before + 1);
    int64_t packedEnd = 0;
    for (int k : takes)
    {
        const auto& s = r.module->get_table().slots[(size_t) k];
        EXPECT_EQ (s.start, packedEnd) << k;
        EXPECT_GT (s.end, s.start) << k;
        packedEnd = s.end;
    }
    EXPECT_NEAR (r.peak (takes.back()), 0.5f, 0.01f) << "the interrupted take, last by date";
}
