// Attack-decay-sustain-release envelope made of exponential (RC) segments that each stop exactly
// on their level after a sample count fixed when the segment starts.
#pragma once

#include <cstdint>

namespace ziv::dsp::ctrl::env
{

class AdsrRc
{
public:
    // Stages, in the order they follow each other.
    enum Stage : uint32_t
    {
        Stage_OFF = 0,
        Stage_ATTACK,
        Stage_DECAY,
        Stage_SUSTAIN,
        Stage_RELEASE,
        Stage_NBR_ELT
    };

    // Remaining count of a segment that never ends by itself.
    static constexpr int32_t kEndless = 0x7FFFFFFF;
    // Sustain times at or above this (seconds) hold the sustain until the release.
    static constexpr float kSustainEndless = 1999.0f;

    // One exponential stage: value = asymptote + offset, offset shrinks by `mult` per sample.
    struct Segment
    {
        float offset = 1.0f;
        float margin = 1.0f / 256.0f; // distance between the asymptote and the final value
        float final_val = 0.0f;       // the level at which the segment stops
        float mult = 255.0f / 256.0f;
        float asymptote = 0.0f;
        int32_t remaining = 1417;     // samples left; kEndless: never counts down

        // Starts the segment from value v with the stored final value, margin and multiplier.
        void start (float v) noexcept;
        float value() const noexcept { return asymptote + offset; }
    };

    AdsrRc();
    virtual ~AdsrRc() = default;
    AdsrRc (const AdsrRc&) = delete; // the stage table points into the object
    AdsrRc& operator= (const AdsrRc&) = delete;

    // Sample rate in Hz (> 0); re-plans every stage, the running one from the value it reached.
    void set_sample_freq (float fs);
    // Attack time in seconds (> 0), taking effect at once on a running attack.
    void set_attack_time (float t);
    // Decay time in seconds (> 0); a running decay restarts its count from the value reached.
    void set_decay_time (float t);
    // Sustain time in seconds (> 0); kSustainEndless or more holds until the release.
    void set_sus_time (float t);
    // Sustain level, 0..1; a running decay is re-aimed, a held sustain glides there through a decay.
    void set_sus_lvl (float lvl);
    // Release time in seconds (> 0), taking effect at once on a running release.
    void set_release_time (float t);

    // Starts the attack from the present value (a retrigger never jumps to 0).
    void note_on() noexcept;
    // Starts the release from the present value; nothing when off or already releasing.
    void note_off() noexcept;

    // Renders nbr_spl samples (>= 0) into dst.
    void process_block (float dst[], int nbr_spl) noexcept;

    uint32_t get_stage() const noexcept { return _stage; }
    // Value of the next sample to be rendered.
    float get_val() const noexcept { return _val; }
    // Samples left in the running segment (0 when off).
    int32_t get_remaining() const noexcept { return _cur_seg == nullptr ? 0 : _cur_seg->remaining; }

    float get_attack_time() const noexcept { return _atk_time; }
    float get_decay_time() const noexcept { return _dcy_time; }
    float get_sus_lvl() const noexcept { return _sus_lvl; }
    float get_release_time() const noexcept { return _rls_time; }

    // Stage that follows each stage.
    static const uint32_t _next_seg[Stage_NBR_ELT];

private:
    void setup_atk_seg();
    void setup_dcy_seg();
    void setup_sus_seg();
    void setup_rls_seg();
    // Re-plans `seg` from the value it had reached, with its new final value, margin and multiplier.
    static void replan (Segment& seg) noexcept;
    // Starts the segment of `_stage` from v and skips every stage whose segment is empty.
    void start_stage (float v) noexcept;
    // Moves on when the running segment has no samples left.
    void advance_if_done() noexcept;

    float _sample_freq = 44100.0f;
    float _atk_time = 0.005f;
    float _atk_target = 1.5f;
    float _dcy_time = 0.05f;
    float _sus_time = kSustainEndless;
    float _sus_lvl = 0.75f;
    float _rls_time = 0.1f;
    float _val = 0.0f;
    uint32_t _stage = Stage_OFF;
    Segment* _cur_seg = nullptr;
    Segment _seg_atk;
    Segment _seg_dcy;
    Segment _seg_sus;
    Segment _seg_rls;
    Segment* _seg_table[Stage_NBR_ELT] = { nullptr, &_seg_atk, &_seg_dcy, &_seg_sus, &_seg_rls };
};

} // namespace ziv::dsp::ctrl::env
