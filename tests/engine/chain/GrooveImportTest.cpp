// Groove import: generated MIDI files with known note times become the expected groove points and
// time-node shapes; damaged and unsuitable files give their message and change nothing.
#include "engine/chain/GrooveImport.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
using PointList = std::vector<std::pair<float, float>>;
constexpr int kTicks = 1000; // every note time below is a whole number of ticks

// A standard MIDI file: note-ons at `noteSeconds` on channel 1 in the first track (or, with
// `notesInSecondTrack`, in a second track after a tempo-only first one), a note-off at `endSeconds`
// as the last event, tempo `bpm`.
void write_midi (const juce::File& file, std::initializer_list<double> noteSeconds, double endSeconds,
                 double bpm = 120.0, bool notesInSecondTrack = false)
{
    const auto ticks = [bpm] (double s) { return s * bpm / 60.0 * kTicks; };
    juce::MidiMessageSequence tempo, notes;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
    for (double s : noteSeconds)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), ticks (s));
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), ticks (endSeconds));
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicks);
    if (notesInSecondTrack)
    {
        midi.addTrack (tempo);
        midi.addTrack (notes);
    }
    else
    {
        notes.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
        notes.sort();
        midi.addTrack (notes);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (midi.writeTo (out));
}

void write_bytes (const juce::File& file, std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (int b : bytes)
    {
        const auto byte = (juce::uint8) b;
        block.append (&byte, 1);
    }
    file.replaceWithData (block.getData(), block.getSize());
}

juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-groove-tests");
    dir.createDirectory();
    return dir.getChildFile (name);
}

void expect_points (const PointList& got, const PointList& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].first, want[i].first, 1e-5f) << "point " << i;
        EXPECT_NEAR (got[i].second, want[i].second, 1e-5f) << "point " << i;
    }
}
}

TEST (GroovePoints, GridPositionsFollowTheModeAndItsRounding)
{
    // One note at u = 0.29 (0.58 s) and one at u = 0.45; the file ends at 1.2 s, so L = 1 = D.
    const auto file = scratch ("grid.mid");
    write_midi (file, { 0.58, 0.9 }, 1.2);
    struct Case { int mode; float g1, g2; } cases[] = {
        { 1, 0.25f, 0.25f },     // quarters, rounding down
        { 2, 0.25f, 0.375f },    // eighths
        { 3, 0.25f, 5.0f / 12 }, // eighth triplets
        { 4, 0.25f, 0.4375f },   // sixteenths
        { 5, 0.3125f, 0.4375f }, // sixteenths, nearest: 0.29 rounds up, 0.45 stays
        { 0, 0.25f, 0.4375f },   // any other mode: sixteenths, rounding down
    };
    for (const auto& c : cases)
    {
        sorbel::groove::Points p;
        ASSERT_EQ (sorbel::groove::read_points (file, c.mode, 4.0, p), "") << "mode " << c.mode;
        EXPECT_EQ (p.units, 1);
        EXPECT_FLOAT_EQ (p.length, 1.0f);
        expect_points (p.groove, { { 0, 0 }, { 0.29f, c.g1 }, { 0.45f, c.g2 }, { 1, 1 } });
        expect_points (p.doubled, { { 0, 0 }, { 0.58f - c.g1, c.g1 }, { 0.9f - c.g2, c.g2 }, { 1, 1 } });
    }
}

TEST (GroovePoints, TempoMapLengthRateAndTheNotesTaken)
{
    // At 60 BPM a second holds half the ticks it holds at 120: the tempo map must be applied.
    const auto file = scratch ("tempo.mid");
    write_midi (file, { 0.0, 1.1, 3.1, 5.1, 6.6 }, 6.6, 60.0);
    sorbel::groove::Points p;
    ASSERT_EQ (sorbel::groove::read_points (file, 4, 4.0, p), "");
    // T = 6.6 s: L = ceil (3.3) = 4 = D. The note at 0 is left out; u = 0.55, 1.55, 2.55, 3.3.
    EXPECT_EQ (p.units, 4);
    expect_points (p.groove, { { 0, 0 }, { 0.1375f, 0.125f }, { 0.3875f, 0.375f }, { 0.6375f, 0.625f },
                               { 0.825f, 0.8125f }, { 1, 1 } });

    // A kept rate shorter than the file: positions beyond it are limited to 1 and, the last one
    // lying beyond 1, no closing point is added.
    ASSERT_EQ (sorbel::groove::read_points (file, 4, 2.0, p), "");
    EXPECT_FLOAT_EQ (p.length, 2.0f);
    expect_points (p.groove, { { 0, 0 }, { 0.275f, 0.25f }, { 0.775f, 0.75f }, { 1, 1 }, { 1, 1 } });

    // Notes exactly at 0 and at L units (8 s is u = 4) are not taken.
    write_midi (file, { 0.0, 0.5, 8.0 }, 8.0);
    EXPECT_EQ (sorbel::groove::read_points (file, 4, 4.0, p), sorbel::groove::kTooFewEvents);
}

TEST (GroovePoints, DoubledPositionsNeverFall)
{
    // u = 0.40, 0.45 on a quarter grid (q = 0.25 both) double to 0.55 and 0.65; u = 0.5 (q = 0.5)
    // doubles to 0.5: both earlier positions are brought down to 0.5.
    const auto file = scratch ("fall.mid");
    write_midi (file, { 0.8, 0.9, 1.0 }, 1.9);
    sorbel::groove::Points p;
    ASSERT_EQ (sorbel::groove::read_points (file, 1, 4.0, p), "");
    expect_points (p.doubled, { { 0, 0 }, { 0.5f, 0.25f }, { 0.5f, 0.25f }, { 0.5f, 0.5f }, { 1, 1 } });
    for (size_t i = 1; i < p.doubled.size(); ++i)
        EXPECT_LE (p.doubled[i - 1].first, p.doubled[i].first);
}

TEST (GroovePoints, UnsuitableAndDamagedFilesGiveTheirMessage)
{
    using namespace sorbel::groove;
    const auto f = scratch ("bad.mid");
    struct Case { const char* what; std::function<void()> make; const char* message; } cases[] = {
        { "missing file", [&] { f.deleteFile(); }, kCannotRead },
        { "empty file", [&] { write_bytes (f, {}); }, kCannotRead },
        { "truncated header", [&] { write_bytes (f, { 'M', 'T', 'h', 'd', 0, 0 }); }, kCannotRead },
        { "no track", [&] { write_bytes (f, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0, 96 }); }, kCannotRead },
        { "absurd chunk size", [&] {
              write_bytes (f, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0x90, 60, 100 });
          }, kCannotRead },
        { "zero-length track", [&] {
              write_bytes (f, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0 });
          }, kTooShort },
        { "SMPTE time", [&] {
              write_bytes (f, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 40,
                                'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0 });
          }, kTimeFormat },
        { "one second", [&] { write_midi (f, { 0.25, 0.5 }, 1.0); }, kTooShort },
        { "notes only in a later track", [&] { write_midi (f, { 0.5, 1.0, 1.5 }, 2.0, 120.0, true); }, kTooFewEvents },
        { "one note", [&] { write_midi (f, { 0.5 }, 2.0); }, kTooFewEvents },
        { "not a MIDI file", [&] { f.replaceWithText ("RIFF and then nothing of use"); }, kCannotRead },
    };
    for (const auto& c : cases)
    {
        c.make();
        Points p;
        p.units = 7;
        EXPECT_EQ (read_points (f, 4, 4.0, p), juce::String (c.message)) << c.what;
        EXPECT_TRUE (p.groove.empty()) << c.what;
    }

    // A file beyond the size limit is refused unread.
    {
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::MemoryBlock zeros ((size_t) kMaxFileBytes + 1, true);
        out.write (zeros.getData(), zeros.getSize());
    }
    Points p;
    EXPECT_EQ (read_points (f, 4, 4.0, p), juce::String (kCannotRead));
}

namespace
{
class GrooveImport : public ::testing::Test
{
protected:
    NIRDAudioProcessor p;
    SG* time = nullptr;
    SG* groove = nullptr;
    SG* retimeOn = nullptr;
    SG* retimeRate = nullptr;

    void SetUp() override
    {
        ASSERT_NE (p.chain, nullptr);
        time = p.chain->Get_SG_containing ("*TIME:NOTRAIL:NOFLASH:NOBACK:");
        groove = p.chain->Get_SG_containing ("+GROOVE:MORPHMENUSRC3:SLAVE2:");
        retimeOn = p.chain->Get_SG_containing ("RETIME:NAME_Retime ON:MASTER2:");
        retimeRate = p.chain->Get_SG_containing ("*RETIME;    RATE:NAME_Retime Rate:");
        ASSERT_TRUE (time != nullptr && groove != nullptr && retimeOn != nullptr && retimeRate != nullptr);
        grooves().deleteRecursively();
    }

    static juce::File grooves()
    {
        juce::String path;
        _get_path_TOVEK_SHAPES_GROOVES (path);
        return juce::File (path);
    }

    static std::vector<NIRD_SHAPE_SEGMENT_Store> segments (const SG* n, size_t shape)
    {
        return n->shapes.size() > shape ? n->shapes[shape]->segments() : std::vector<NIRD_SHAPE_SEGMENT_Store> {};
    }

    juce::String import (const juce::File& f, int mode)
    {
        return p.chain->IMPORT_GROOVE_AND_LOCK (f.getFullPathName().toRawUTF8(), mode);
    }
};

void expect_segments (const std::vector<NIRD_SHAPE_SEGMENT_Store>& got, const PointList& xs, const PointList& ys)
{
    ASSERT_EQ (got.size() + 1, xs.size());
    for (size_t k = 0; k < got.size(); ++k)
    {
        EXPECT_NEAR (got[k].x1, xs[k].first, 1e-5f);
        EXPECT_NEAR (got[k].x2, xs[k + 1].first, 1e-5f);
        EXPECT_NEAR (got[k].y1, ys[k].second, 1e-5f);
        EXPECT_NEAR (got[k].y2, ys[k + 1].second, 1e-5f);
        EXPECT_EQ (got[k].c1, 0.5f);
        EXPECT_EQ (got[k].c2, 0.5f);
    }
}

TEST_F (GrooveImport, ThreeNotesBecomeTheTimeNodesThreeShapesAndSetTheKnobs)
{
    const auto file = scratch ("three.mid");
    // u = 0.15, 0.30, 0.60 on sixteenths: q = 0.125, 0.25, 0.5625; the file ends at 1.5 s (L = 1).
    write_midi (file, { 0.3, 0.6, 1.2 }, 1.5);
    p.chain->preset_bar.keep_retime_rate = false;
    SG_set_position (*retimeRate->rec, 0.9f);

    ASSERT_EQ (import (file, 4), "");

    const PointList groovePts { { 0, 0 }, { 0.15f, 0.125f }, { 0.3f, 0.25f }, { 0.6f, 0.5625f }, { 1, 1 } };
    const PointList doubledPts { { 0, 0 }, { 0.175f, 0.125f }, { 0.35f, 0.25f }, { 0.6375f, 0.5625f }, { 1, 1 } };
    PointList straight;
    for (auto [x, q] : groovePts)
        straight.emplace_back (q, q);
    ASSERT_EQ (time->shapes.size(), 3u);
    expect_segments (segments (time, 0), straight, groovePts);
    expect_segments (segments (time, 1), groovePts, groovePts);
    expect_segments (segments (time, 2), doubledPts, doubledPts);
    EXPECT_EQ (time->rec->SG_SHAPE_MORPH_MODE, 2);
    EXPECT_TRUE (time->morph_dirty);
    EXPECT_EQ (time->morph_a.size(), 2u); // the morph pairs follow the new shapes

    struct Knob { SG* node; float value; } knobs[] = { { groove, 0.5f }, { retimeOn, 1.0f }, { retimeRate, 0.2916667f } };
    for (const auto& k : knobs)
    {
        const auto& r = *k.node->rec;
        EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_IN, k.value) << r.SG_FINAL_LABEL;
        EXPECT_FLOAT_EQ (r.SG_GUI_POS_CURRENT_OUT, k.value);
        EXPECT_FLOAT_EQ (r.SG_GUI_POS_FOLLOW_OUT, k.value);
        EXPECT_TRUE (r.values_changed);
        const int m = p.chain->master_index_of (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
        ASSERT_GE (m, 0);
        EXPECT_FLOAT_EQ (p.chain->masterList()[(size_t) m]->rec->SG_GUI_POS_CURRENT_IN, k.value);
    }

    // The file is kept in the grooves folder; importing that copy does not copy it onto itself.
    const auto kept = grooves().getChildFile ("three.mid");
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (kept.hasIdenticalContentTo (file));
    ASSERT_EQ (import (kept, 4), "");
    EXPECT_TRUE (kept.hasIdenticalContentTo (file));
}

TEST_F (GrooveImport, TheRetimeRateKnobFollowsTheFileLengthUnlessKept)
{
    struct Case { double end; bool keep; float before, after; float length; } cases[] = {
        { 3.5, false, 0.9f, 0.125f, 2.0f }, // L = 2: two bars
        { 5.5, false, 0.9f, 0.9f, 3.0f },   // L = 3: the knob keeps its value, D = 3
        { 7.5, false, 0.9f, 0.0f, 4.0f },   // L = 4: four bars
        { 7.5, true, 0.125f, 0.125f, 2.0f },// kept: D from the knob (two bars), knob untouched
    };
    const auto file = scratch ("length.mid");
    for (const auto& c : cases)
    {
        write_midi (file, { 0.5, 1.0, 1.5 }, c.end);
        p.chain->preset_bar.keep_retime_rate = c.keep;
        SG_set_position (*retimeRate->rec, c.before);
        ASSERT_EQ (import (file, 4), "");
        EXPECT_FLOAT_EQ (retimeRate->rec->SG_GUI_POS_CURRENT_IN, c.after) << c.end;
        // The first note (u = 0.25) lies at 0.25 / D in the groove shape.
        ASSERT_FALSE (segments (time, 1).empty());
        EXPECT_NEAR (segments (time, 1)[0].x2, 0.25f / c.length, 1e-6f) << c.end;
    }
}

TEST_F (GrooveImport, AFailedImportChangesNothing)
{
    const auto file = scratch ("short.mid");
    write_midi (file, { 0.25, 0.5 }, 1.0);
    const size_t shapes = time->shapes.size();
    const auto before = segments (time, 0);
    const float grooveBefore = groove->rec->SG_GUI_POS_CURRENT_IN;
    const float onBefore = retimeOn->rec->SG_GUI_POS_CURRENT_IN;

    EXPECT_EQ (import (file, 4), sorbel::groove::kTooShort);
    EXPECT_EQ (p.chain->IMPORT_GROOVE_AND_LOCK (nullptr, 4), sorbel::groove::kCannotRead);
    EXPECT_EQ (p.chain->IMPORT_GROOVE_AND_LOCK ("relative/groove.mid", 4), sorbel::groove::kCannotRead);

    EXPECT_EQ (time->shapes.size(), shapes);
    EXPECT_EQ (segments (time, 0).size(), before.size());
    EXPECT_EQ (groove->rec->SG_GUI_POS_CURRENT_IN, grooveBefore);
    EXPECT_EQ (retimeOn->rec->SG_GUI_POS_CURRENT_IN, onBefore);
    EXPECT_FALSE (grooves().getChildFile ("short.mid").exists());
}

TEST (GroovePoints, ADenseFileGivesShapesOfBoundedSize)
{
    // 6000 note-ons one tick apart within 3 s: only the first ones up to the point limit are taken,
    // then the closing point.
    juce::MidiMessageSequence notes;
    for (int i = 1; i <= 6000; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (double) i);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicks);
    midi.addTrack (notes);
    const auto file = scratch ("dense.mid");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (midi.writeTo (out));
    }
    sorbel::groove::Points p;
    ASSERT_EQ (sorbel::groove::read_points (file, 4, 4.0, p), "");
    EXPECT_EQ (p.groove.size(), (size_t) sorbel::groove::kMaxPoints + 1);
    EXPECT_EQ (p.groove.back(), std::make_pair (1.0f, 1.0f));
    EXPECT_NEAR (p.groove[(size_t) sorbel::groove::kMaxPoints - 1].first, 4095 * 0.0005f * 0.5f / 2.0f, 1e-5f);
}
}
