// The oscillator engine as an object: what each variant builds, the rate-derived values, the note
// position countdown, resets, and the side-offset clamp.
#include "RingModDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

using namespace ringmod_test;

// Each case builds one engine and checks which parts exist. A part the variant lacks has to be a
// null pointer, or false from has_readers(), so callers can test for it before use.
TEST (RingModModule, VariantsBuildTheirWavesAndParts)
{
    struct Case { int variant, waves; bool readers, bowed, v3, v4; };
    for (const auto& c : { Case { 0, 312, true, false, false, false }, Case { 1, 312, true, true, false, false },
                           Case { 2, 39, false, false, false, false }, Case { 3, 1, false, false, true, false },
                           Case { 4, 1, false, false, false, true } })
    {
        // The null tables mean no curve shapes, yet variants 0 and 1 are still expected to build
        // their shapers.
        Vorlo_FX_RingMod m (48000.0, 64, nullptr, c.variant);
        EXPECT_TRUE (m.pool_ok);
        EXPECT_EQ (m.wave_count, c.waves) << c.variant;
        // Waves are stored end to end at 2048 samples apiece, so variant 2 holds 39 * 2048 = 79872
        // floats.
        EXPECT_EQ (m.waves.size(), (size_t) c.waves * 2048);
        EXPECT_EQ (m.lanes->has_readers(), c.readers) << c.variant;
        EXPECT_EQ (m.bowed != nullptr, c.bowed) << c.variant;
        EXPECT_EQ (m.variant3, c.v3);
        EXPECT_EQ (m.variant4, c.v4);
        // Only the unison variants shape (the sub-effect path has no shapers to hold).
        EXPECT_EQ (m.main_shaper != nullptr, c.readers) << c.variant;
        // Asks for the last slot on side 1, the upper end of the range; variants 2 to 4 have to
        // answer null there.
        EXPECT_EQ (m.voice_shaper (1, Vorlo_FX_RingMod::kVoiceSlots - 1) != nullptr, c.readers) << c.variant;
        EXPECT_EQ (m.activity_level, 0.0f);
        // -1 stands for no pending note; 0 would mean a note on the next block's first sample.
        EXPECT_EQ (m.midishot_offset, -1);
        // The shared transient pair: the partner passes, the core is dropped.
        EXPECT_EQ (m.transient_global->coef[0][0][0], 1.0f);
        EXPECT_EQ (m.transient_global->coef[1][441][0], 0.0f);
        EXPECT_EQ (m.transient_global->coef[1][441][4], 0.0f);
    }
}

TEST (RingModModule, RateDerivedValues)
{
    // `used` is the rate the engine falls back to: 1000 and NaN both give 44100. The tail is 0.02
    // s (48000 gives 960) but has a ceiling, since 384000 would give 7680 and 7072 is expected.
    // The sync fade scales from 16 samples at 44100: 17.4 becomes 17 at 48000, and 139.3 becomes
    // 139 at 384000.
    struct Case { double rate, used; int tail, micro; int sync; };
    for (const auto& c : { Case { 44100.0, 44100.0, 882, 441, 16 }, Case { 48000.0, 48000.0, 960, 480, 17 },
                           Case { 384000.0, 384000.0, 7072, 3840, 139 }, Case { 1000.0, 44100.0, 882, 441, 16 },
                           Case { std::nan (""), 44100.0, 882, 441, 16 } })
    {
        Vorlo_FX_RingMod m (48000.0, 64, nullptr, 1);
        // The constructor's 48000 does not reach the tail, which would then be 960. The derived
        // values hold only after set_Samplerate, so a host has to call it before rendering.
        EXPECT_EQ (m.tail_length, 884); // before the first rate change
        m.set_Samplerate (c.rate);
        EXPECT_EQ (m.sample_rate, c.used);
        EXPECT_EQ (m.tail_length, c.tail) << c.rate;
        EXPECT_FLOAT_EQ (m.tail_step, 1.0f / (float) c.tail);
        EXPECT_EQ (m.micro[0].length, c.micro);
        EXPECT_EQ (m.micro[0].index[0], -1);
        EXPECT_EQ (m.micro[0].gain[1], 0.5f);
        EXPECT_EQ (m.sync_fade_length, c.sync) << c.rate;
        // At 5.5 / rate per sample a gain goes from 0 to 1 in 1 / 5.5 s, about 0.18 s at whatever
        // rate is used.
        EXPECT_FLOAT_EQ (m.fade_in_step, 5.5f / (float) c.used);
        EXPECT_TRUE (m.fade_in_on);
        EXPECT_FLOAT_EQ (m.coef_250, 250.0f / (float) c.used);
    }
}

TEST (RingModModule, NotePositionCountsDownAndKeepsABoundaryStart)
{
    // The position drops by n while it is at least n, otherwise it becomes -1. 100 - 64 leaves 36
    // for a later block, and 64 - 64 leaves 0, a start on the next block's first sample that must
    // not be lost. 63 falls inside this block and is used up. An empty block changes nothing.
    struct Case { int position; long n; int after; };
    for (const auto& c : { Case { 100, 64, 36 }, Case { 64, 64, 0 }, Case { 63, 64, -1 }, Case { 0, 64, -1 },
                           Case { -1, 64, -1 }, Case { 5, 0, 5 } })
    {
        Vorlo_FX_RingMod m (48000.0, 64, nullptr, 1);
        m.set_Samplerate (48000.0);
        m.midishot_offset = c.position;
        float l[64] = {}, r[64] = {};
        sorbel::ringmod::UnisonArgs a;
        a.left = l;
        a.right = r;
        a.n = c.n;
        m.UNISON_filter (a);
        EXPECT_EQ (m.midishot_offset, c.after) << c.position << " " << c.n;
        // The unison call has already moved the position, so it is set again before the sub path,
        // which has to count down by the same rule.
        m.midishot_offset = c.position;
        sorbel::ringmod::SubArgs sub;
        sub.left = l;
        sub.right = r;
        sub.n = c.n;
        sub.legato = true;
        m.SUB_Filter (sub);
        EXPECT_EQ (m.midishot_offset, c.after);
        EXPECT_TRUE (m.legato_result);
    }
}

TEST (RingModModule, ResetsClearVoicesNotesAndRestartTheFadeIn)
{
    Driver d;
    d.press (60);
    // 0.3 s outlasts the fade-in of about 0.18 s, so the reset below has a finished fade to
    // restart.
    d.run (0.3);
    ASSERT_EQ (d.sounding_groups(), 1);
    EXPECT_FALSE (d.engine->fade_in_on);
    d.engine->Clear_Buffers (true);
    EXPECT_EQ (d.sounding_groups(), 0);
    EXPECT_EQ (d.engine->notes.count(), 0);
    EXPECT_EQ (d.engine->activity_level, 0.0f);
    EXPECT_TRUE (d.engine->fade_in_on);
    EXPECT_EQ (d.engine->fade_in_gain, 0.0f);
    // The two resets leave different widths, 100 here and 0 after the light one, so these checks
    // have to come before the second reset.
    for (const auto& s : d.engine->voices->slots)
    {
        EXPECT_EQ (s.last_pitch, -10000.0f);
        EXPECT_EQ (s.width, 100.0);
    }
    d.engine->SORBEL_Memset_Zero_LIGHT();
    EXPECT_EQ (d.engine->voices->slots[0].width, 0.0);
    EXPECT_EQ (d.engine->voices->slots[0].side_gain[0], 0.3f);
    // Driver builds variant 1, which has a bowed bank; with variant 0 this pointer would be null.
    EXPECT_EQ (d.engine->bowed->frame, 1);
}

TEST (RingModModule, SideOffsetsAreClampedToNinetySixSemitones)
{
    Vorlo_FX_RingMod m (48000.0, 64, nullptr, 1);
    m.set_Samplerate (48000.0);
    m.lanes->select (0);
    float l[64], r[64];
    // Pitches are fixed point with 65536 to the octave, so a semitone is 65536 / 12 = 5461 in
    // integer division.
    const int64_t octave = 65536;
    // Both offsets are cut to 8 octaves before they are added to the pitch: -3 + 8 = 5 on side 0
    // and -3 - 8 = -11 on side 1. The pitch itself is not what gets limited.
    m.UNISON_interpolate_block_stereo (4, 0, 64, -3 * octave, 20 * octave, -20 * octave, l, r);
    EXPECT_EQ (m.lanes->reader (0, 4, 0).get_pitch(), 5 * octave);
    EXPECT_EQ (m.lanes->reader (1, 4, 0).get_pitch(), -11 * octave);
    m.UNISON_interpolate_block_stereo (4, 0, 64, 0, octave / 12, 0, l, r);
    EXPECT_EQ (m.lanes->reader (0, 4, 0).get_pitch(), octave / 12);
}

TEST (RingModModule, DisplayRequestReturnsTheVoicesDetuneShape)
{
    Vorlo_FX_RingMod m (48000.0, 64, nullptr, 1);
    m.set_Samplerate (48000.0);
    float l[64] = {}, r[64] = {};
    sorbel::ringmod::UnisonArgs a;
    a.left = l;
    a.right = r;
    a.n = 64;
    a.unison_count = 5;
    EXPECT_EQ (m.UNISON_filter (a), nullptr); // no request, no shape
    a.refresh = true;
    m.refresh_request.store (1);
    // The caller owns the returned shape and has to delete it. Serving the request also sets
    // refresh_request back to 0.
    std::unique_ptr<NIRD_SHAPE_Store> shown (m.UNISON_filter (a));
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (m.refresh_request.load(), 0);
    const auto& segs = shown->segments();
    // Five voices are joined by four segments, with the voices at x = 0, 0.25, 0.5, 0.75 and 1.
    // segs[1] therefore ends at the middle voice, where the identity gives 0.5.
    ASSERT_EQ (segs.size(), 4u);
    EXPECT_EQ (segs.front().x1, 0.0f);
    EXPECT_EQ (segs.front().y1, 0.0f); // no "U SH" shape: the identity, a symmetric spread
    EXPECT_EQ (segs.back().x2, 1.0f);
    EXPECT_EQ (segs.back().y2, 1.0f);
    EXPECT_FLOAT_EQ (segs[1].y2, 0.5f);
}

// A plain voice whose sides sound alike, read through the voice loop's short road and through the
// stereo read, leaves the same samples and the same reader, oscillator and side state, block by
// block: a held pitch, jumps across mip levels (level fades), a wave change on the lane, blocks
// of several lengths, a mode change's declick (a warped block in between, on both engines) and
// side offsets that part the two sides in between.
TEST (RingModModule, PlainVoiceToneEqualsTheStereoReadOfAPlainVoice)
{
    // Two engines get the same calls except for the compared block. State carries over from step
    // to step, so a difference left by one step can also show in a later one.
    Vorlo_FX_RingMod road (48000.0, 64, nullptr, 1), stereo (48000.0, 64, nullptr, 1);
    for (auto* m : { &road, &stereo })
    {
        m->set_Samplerate (48000.0);
        m->lanes->select (0);
    }
    ASSERT_NE (road.core, nullptr);
    const int64_t octave = 65536;
    struct Step
    {
        int n;
        int64_t pitch;
        int wave = -1;          // >= 0: the lane selects this wave first
        int64_t parted = 0;     // != 0: a stereo read with this side offset comes first (both engines)
        bool warped = false;    // a warped block comes first (both engines)
    };
    // The lengths 17, 1, 40 and 63 leave the readers off 64-sample boundaries. Repeating a pitch
    // after a jump checks the block that follows the change as well as the change itself.
    const Step steps[] = {
        { 64, -2 * octave }, { 64, -2 * octave }, { 32, -2 * octave + 700 }, { 17, 1 * octave }, { 64, 1 * octave },
        { 1, 1 * octave }, { 64, 3 * octave, 5 }, { 64, 3 * octave }, { 40, -4 * octave, -1, octave / 12 },
        { 64, -4 * octave }, { 64, -4 * octave, -1, 0, true }, { 64, -4 * octave }, { 63, 5 * octave, 2 }, { 64, 5 * octave },
    };
    constexpr int slot = 3, lane = 0;
    sorbel::ringmod::core::WarpRenderCall warped;
    warped.core_on = true;
    warped.mode = 2;
    warped.amount = 0.5f;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const Step& s = steps[i];
        float scratch_l[64], scratch_r[64];
        // The extra blocks run through the stereo read on both engines and always last 64 samples,
        // whatever s.n is, so both enter the compared block from the same state.
        for (auto* m : { &road, &stereo })
        {
            if (s.wave >= 0)
                m->lanes->select (s.wave);
            if (s.parted != 0)
                m->UNISON_interpolate_block_stereo (slot, lane, 64, s.pitch, 0, s.parted, scratch_l, scratch_r);
            if (s.warped)
                m->UNISON_interpolate_block_stereo (slot, lane, 64, s.pitch, 0, 0, scratch_l, scratch_r, &warped, true);
        }
        float l1[64] = {}, l2[64] = {}, r2[64] = {};
        const float* a = road.plain_voice_tone (slot, lane, s.n, s.pitch, l1);
        const float* b = stereo.UNISON_interpolate_block_stereo (slot, lane, s.n, s.pitch, 0, 0, l2, r2, nullptr, true);
        // Compares bits, so 0.0 and -0.0 count as different. A mismatch ends the test, because
        // later steps would start from states that have already parted.
        ASSERT_EQ (std::memcmp (a, b, sizeof (float) * (size_t) s.n), 0) << "step " << i;
        const auto& ra = road.lanes->reader (0, slot, lane);
        const auto& rb = stereo.lanes->reader (0, slot, lane);
        EXPECT_EQ (ra.get_playback_pos(), rb.get_playback_pos()) << "step " << i;
        EXPECT_EQ (ra.get_pitch(), rb.get_pitch()) << "step " << i;
        // Only side 0's reader is compared directly; this flag checks that both roads leave the
        // same note about the sides, which matters after the step that parted them.
        EXPECT_EQ (road.lanes->side_stale (slot, lane), stereo.lanes->side_stale (slot, lane)) << "step " << i;
        const int idx = sorbel::ringmod::core::WarpCoreStore::index (false, slot, lane);
        const auto& va = road.core->voices[(size_t) idx];
        const auto& vb = stereo.core->voices[(size_t) idx];
        EXPECT_EQ (va.rendered_as, vb.rendered_as) << "step " << i;
        // After the warped block the plain one has a declick to run. Its remaining length and the
        // last output have to match, or the next block would continue differently.
        EXPECT_EQ (va.declick_left, vb.declick_left) << "step " << i;
        EXPECT_EQ (std::memcmp (&va.last_out, &vb.last_out, sizeof (float)), 0) << "step " << i;
        EXPECT_EQ (va.stored_core_on, vb.stored_core_on) << "step " << i;
        EXPECT_EQ (va.prepared, vb.prepared) << "step " << i;
    }
}
