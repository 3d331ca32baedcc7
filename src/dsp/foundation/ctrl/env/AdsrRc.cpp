// RC envelope: stage planning, re-planning on parameter changes and block rendering.
#include "dsp/foundation/ctrl/env/AdsrRc.h"

#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ziv::dsp::ctrl::env
{

namespace
{
constexpr float kLn001 = -4.6051702f; // ln 0.01: the other stages shrink their distance to 1 %
constexpr float kStageMargin = 0.01f;

// ceil(x) as the negated floor of -x, the floor taken as round-half-even(2x - 0.5) >> 1.
int32_t ceil_int (float x) noexcept
{
    const float y = -x;
    const long r = std::lrint (2.0f * y - 0.5f);
    return static_cast<int32_t> (-(r >> 1));
}
}

const uint32_t AdsrRc::_next_seg[Stage_NBR_ELT] = { Stage_ATTACK, Stage_DECAY, Stage_SUSTAIN,
                                                    Stage_RELEASE, Stage_OFF };

void AdsrRc::Segment::start (float v) noexcept
{
    asymptote = final_val;
    const float d = std::fabs (v - final_val);
    if (d <= 0.05f && d <= margin)
    {
        offset = 0.0f;
        remaining = (mult >= 1.0f) ? kEndless : 0;
        return;
    }
    asymptote = (v > final_val) ? final_val - margin : final_val + margin;
    offset = v - asymptote;
    if (mult >= 1.0f)
        remaining = kEndless;
    else if (offset == 0.0f)
        remaining = 0;
    else
    {
        const float num = static_cast<float> (std::log (static_cast<double> (margin) / std::fabs (static_cast<double> (offset))));
        const float q = num / std::log (mult);
        // A multiplier a hair below 1 would ask for more samples than the count holds; such a
        // segment still ends, after the longest finite count.
        remaining = (q >= 1.0e9f) ? kEndless - 1 : ceil_int (q);
    }
}

AdsrRc::AdsrRc()
{
    ziv::dsp::mix::Generic::setup();
    set_sample_freq (44100.0f);
}

void AdsrRc::replan (Segment& seg) noexcept
{
    seg.start (seg.value());
}

void AdsrRc::setup_atk_seg()
{
    _seg_atk.final_val = 1.0f;
    _seg_atk.margin = _atk_target - 1.0f;
    _seg_atk.mult = std::exp (std::log ((_atk_target - 1.0f) / _atk_target) / (_atk_time * _sample_freq));
    replan (_seg_atk);
}

void AdsrRc::setup_dcy_seg()
{
    _seg_dcy.final_val = _sus_lvl;
    _seg_dcy.margin = kStageMargin;
    _seg_dcy.mult = std::exp (kLn001 / (_dcy_time * _sample_freq));
    replan (_seg_dcy);
    _seg_dcy.remaining = static_cast<int32_t> (std::nearbyint (_dcy_time * _sample_freq));
}

void AdsrRc::setup_sus_seg()
{
    _seg_sus.final_val = 0.0f;
    _seg_sus.margin = kStageMargin;
    _seg_sus.mult = (_sus_time >= kSustainEndless) ? 1.0f : std::exp (kLn001 / (_sus_time * _sample_freq));
    replan (_seg_sus);
}

void AdsrRc::setup_rls_seg()
{
    _seg_rls.final_val = 0.0f;
    _seg_rls.margin = kStageMargin;
    _seg_rls.mult = std::exp (kLn001 / (_rls_time * _sample_freq));
    replan (_seg_rls);
}

void AdsrRc::set_sample_freq (float fs)
{
    _sample_freq = fs;
    setup_atk_seg();
    advance_if_done();
    setup_dcy_seg();
    advance_if_done();
    setup_sus_seg();
    advance_if_done();
    set_sus_lvl (_sus_lvl);
    setup_rls_seg();
    advance_if_done();
}

void AdsrRc::set_attack_time (float t)
{
    _atk_time = t;
    setup_atk_seg();
    advance_if_done();
}

void AdsrRc::set_decay_time (float t)
{
    _dcy_time = t;
    setup_dcy_seg();
    advance_if_done();
}

void AdsrRc::set_sus_time (float t)
{
    _sus_time = t;
    setup_sus_seg();
    advance_if_done();
}

void AdsrRc::set_release_time (float t)
{
    _rls_time = t;
    setup_rls_seg();
    advance_if_done();
}

void AdsrRc::set_sus_lvl (float lvl)
{
    _sus_lvl = lvl;
    if (_stage == Stage_SUSTAIN && _sus_time >= kSustainEndless)
    {
        // Glide from the held value to the new level through a decay. The decay is re-aimed
        // below before any stage skipping: started toward the old level it would be empty and
        // drop straight back into the sustain at the old level.
        _seg_sus.start (lvl);
        _stage = Stage_DECAY;
        _cur_seg = &_seg_dcy;
        _seg_dcy.start (_val);
    }

    const float v = _seg_dcy.value();
    _seg_dcy.final_val = lvl;
    _seg_dcy.asymptote = lvl;
    _seg_dcy.margin = kStageMargin;
    _seg_dcy.mult = std::exp (kLn001 / (_dcy_time * _sample_freq));
    _seg_dcy.offset = v - lvl;
    _seg_dcy.remaining = static_cast<int32_t> (std::nearbyint (_dcy_time * _sample_freq));
    advance_if_done();
}

void AdsrRc::start_stage (float v) noexcept
{
    _cur_seg = _seg_table[_stage];
    if (_cur_seg == nullptr)
        return;
    _cur_seg->start (v);
    while (_cur_seg->remaining <= 0)
    {
        _stage = _next_seg[_stage];
        _cur_seg = _seg_table[_stage];
        if (_cur_seg == nullptr)
            return;
        _cur_seg->start (v);
    }
}

void AdsrRc::advance_if_done() noexcept
{
    if (_cur_seg == nullptr || _cur_seg->remaining > 0)
        return;
    _stage = _next_seg[_stage];
    start_stage (_val);
}

void AdsrRc::note_on() noexcept
{
    _stage = Stage_ATTACK;
    start_stage (_val);
}

void AdsrRc::note_off() noexcept
{
    if (_stage == Stage_OFF || _stage == Stage_RELEASE)
        return;
    _stage = Stage_RELEASE;
    start_stage (_val);
}

void AdsrRc::process_block (float dst[], int nbr_spl) noexcept
{
    int pos = 0;
    while (pos < nbr_spl)
    {
        if (_stage == Stage_OFF || _cur_seg == nullptr)
        {
            _val = 0.0f;
            for (; pos < nbr_spl; ++pos)
                dst[pos] = 0.0f;
            return;
        }

        Segment& seg = *_cur_seg;
        const bool endless = (seg.remaining == kEndless);
        const int k = endless ? nbr_spl - pos : std::min (seg.remaining, nbr_spl - pos);
        double o = seg.offset;
        const double a = seg.asymptote;
        const double m = seg.mult;
        if (m == 1.0 || (o == 0.0 && m > 0.0 && m < 1.0))
        {
            // The offset holds (a held sustain's multiplier is one; a settled offset stays zero
            // of its sign): every sample is the first one, and the offset ends as it began.
            std::fill (dst + pos, dst + pos + k, static_cast<float> (o + a));
        }
        else
            for (int i = 0; i < k; ++i)
            {
                dst[pos + i] = static_cast<float> (o + a);
                o *= m;
            }
        seg.offset = static_cast<float> (o);
        // An endless segment (a held sustain) keeps its count: it never ends by itself.
        if (! endless)
            seg.remaining -= k;
        _val = seg.offset + seg.asymptote;
        pos += k;

        while (_cur_seg != nullptr && _cur_seg->remaining < 1)
        {
            _stage = _next_seg[_stage];
            _cur_seg = _seg_table[_stage];
            if (_cur_seg == nullptr)
                break;
            _cur_seg->start (_val);
        }
    }
}

} // namespace ziv::dsp::ctrl::env
