// Module holders of the wrapped processors, effect types 60 to 90: each runs one KQ_ wrapper,
// feeding it the slot's streams (slot parameter k to processor parameter k unless the type says
// otherwise), "Dry/Wet" as the mix and "On" above 0.5 as the enable flag.
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "wrappers/KQ_Cpx.h"
#include "wrappers/KQ_Delay.h"
#include "wrappers/KQ_DiodeClipper.h"
#include "wrappers/KQ_MoogLpf.h"
#include "wrappers/KQ_Plain.h"
#include "wrappers/KQ_Riroriroz.h"
#include "wrappers/KQ_SpectralFreeze.h"
#include "wrappers/WrappedSlotAccess.h"

#include <algorithm>
#include <array>

namespace sorbel::slot
{
namespace
{
constexpr int kMaxParams = 64;

KQ_Stream kq_stream (const Engine_FX& slot, int i) noexcept
{
    const auto s = stream (slot, i);
    return { s.data, s.stride };
}

// The same through readings r (CoveredReadings or CheckedReadings).
template <class R>
KQ_Stream kq_stream (const R& r, int i) noexcept
{
    const auto s = r.stream (i);
    return { s.data, s.stride };
}

class WrappedHolder : public SlotModule
{
public:
    virtual KQ_Wrapper& wrapper() noexcept = 0;
    virtual const KQ_Wrapper& wrapper() const noexcept = 0;

    void set_Samplerate (Engine_FX&, double r) override { wrapper().set_Samplerate (r); }
    void reset_after_fault (Engine_FX& slot) override
    {
        Clear_Buffers (slot);
        wrapper().clear_after_fault();
    }
    bool get_is_active (const Engine_FX&) const override { return wrapper().get_enable_level() > 0.000001f; }
};

template <class W>
class Holder : public WrappedHolder
{
public:
    explicit Holder (double r) : Holder (std::make_unique<W> (r, 64)) {}
    explicit Holder (std::unique_ptr<W> wrapper) : w (std::move (wrapper)) {}
    KQ_Wrapper& wrapper() noexcept override { return *w; }
    const KQ_Wrapper& wrapper() const noexcept override { return *w; }

protected:
    std::unique_ptr<W> w;
};

// The slot's plain call: parameters 0..P-3 as streams, P-2 the mix, P-1 "On".
template <class W, void (W::*Filter) (float*, float*, const KQ_Stream*, KQ_Stream, bool, long)>
class PlainHolder : public Holder<W>
{
public:
    using Holder<W>::Holder;

    void process (Engine_FX& slot, const SlotCall& call) override
    {
        const int p = slot.param_count;
        if (p < 2)
            return;
        // Switched fully off, the wrapper reads none of the streams (the delay and the plate
        // reverb of the built-in patch rest so): they are not gathered.
        const bool enable = switch_on (slot, p - 1);
        if (this->w->stays_off (enable))
        {
            this->w->clear_processed();
            slot.output_untouched = true;
            return;
        }
        const int fed = std::min (p - 2, kMaxParams);
        const KQ_Stream mix = with_readings (slot, p, [this, fed, p] (const auto& r) {
            for (int k = 0; k < fed; ++k)
                params[(size_t) k] = kq_stream (r, k);
            return kq_stream (r, p - 2);
        });
        ((*this->w).*Filter) (call.left, call.right, params.data(), mix, enable, call.n);
    }

private:
    // The streams handed over, kept with the holder: a slot's parameter count never changes, so
    // the entries past it stay as made, empty (a fresh array on the stack was cleared whole by a
    // string store every call).
    std::array<KQ_Stream, kMaxParams> params {};
};

// The plain wrappers' holder, final so that the slot calls its process directly.
class PlainWrapperHolder final : public PlainHolder<KQ_PlainWrapper, &KQ_PlainWrapper::filter>
{
public:
    Run runner() const noexcept override { return &run_as<PlainWrapperHolder>; }
    using PlainHolder::PlainHolder;
};

// The delay empties itself (and restarts its input fade) when the slot clears its buffers.
class DelayHolder final : public PlainHolder<KQ_Delay, &KQ_Delay::filter_Delay>
{
public:
    Run runner() const noexcept override { return &run_as<DelayHolder>; }
    using PlainHolder::PlainHolder;
    void Clear_Buffers (Engine_FX&) override { w->Clear_Buffers(); }
};

class RirorirozHolder final : public PlainHolder<KQ_Riroriroz, &KQ_Riroriroz::filter_Riroriroz>
{
public:
    Run runner() const noexcept override { return &run_as<RirorirozHolder>; }
    using PlainHolder::PlainHolder;
    void Clear_Buffers (Engine_FX&) override { w->clear_buffers(); }
};

// Type 61: "limiter On" (7) selects the demask mode, which reads "Gain" (5) and "Demask" (9).
class CpxHolder final : public Holder<KQ_Cpx>
{
public:
    Run runner() const noexcept override { return &run_as<CpxHolder>; }
    using Holder::Holder;
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        with_readings (slot, 12, [this, &call] (const auto& r) {
            const auto mix = kq_stream (r, 10);
            const bool enable = r.switch_on (11);
            if (r.switch_on (7))
            {
                w->filter_DemaskGain (call.left, call.right, kq_stream (r, 5), r.first_value (9), mix, enable, call.n);
                return;
            }
            std::array<KQ_Stream, KQ_Cpx::kParamCount> params;
            for (int k = 0; k < KQ_Cpx::kParamCount; ++k)
                params[(size_t) k] = kq_stream (r, k);
            w->filter_Zadoro (call.left, call.right, params.data(), mix, enable, call.n);
        });
    }
};

// Type 63: five streams ("Gain", "Cutoff", "Shape", "Pre Clip", "Level"), mix 5, "On" 6.
class DiodeClipperHolder final : public Holder<KQ_DiodeClipper>
{
public:
    Run runner() const noexcept override { return &run_as<DiodeClipperHolder>; }
    using Holder::Holder;
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        // Switched fully off, the clipper reads none of its streams (the built-in patch's rests
        // so): they are not gathered, and the block passes on as it came in.
        const bool enable = switch_on (slot, 6);
        if (w->stays_off (enable))
        {
            w->clear_processed();
            slot.output_untouched = true;
            return;
        }
        std::array<KQ_Stream, KQ_DiodeClipper::StreamCount> streams {};
        for (int k = 0; k < KQ_DiodeClipper::StreamCount; ++k)
            streams[(size_t) k] = kq_stream (slot, k);
        w->filter_DiodeClipper (call.left, call.right, streams.data(), kq_stream (slot, 5), enable, call.n);
    }
};

// Type 76: "Mode" over 10 steps; the keyboard offset glides with the current note while "KEY"
// (14) is on; "LIN" (13) skips the response table.
class MoogHolder final : public Holder<KQ_MoogLpf>
{
public:
    Run runner() const noexcept override { return &run_as<MoogHolder>; }
    using Holder::Holder;
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        with_readings (slot, 15, [this, &slot, &call] (const auto& r) {
            // The first value of parameter i, as a stream of one value.
            const auto first = [&r] (int i) { return KQ_Stream { r.stream (i).data, 0 }; };
            const int mode = r.index_over (0, 10);
            const int note = slot.note_midishot;
            if (note >= 0 && note <= 127)
                w->set_key_target (r.switch_on (14) ? (float) (note - 60) * 0.008333334f : 0.0f);
            const KQ_Stream streams[KQ_MoogLpf::StreamCount] = {
                first (1), kq_stream (r, 2), kq_stream (r, 3), kq_stream (r, 4), first (5),
                kq_stream (r, 6), first (7), first (8), kq_stream (r, 9), kq_stream (r, 10),
            };
            w->filter_MoogLpf (call.left, call.right, mode, streams, r.switch_on (13), kq_stream (r, 11),
                               r.switch_on (12), call.n);
        });
    }
};

// Type 89: a freeze switch that rises inside the block starts its freeze on that very sample,
// so the block is run in stretches cut at those samples.
class SpectralFreezeHolder final : public Holder<KQ_SpectralFreeze>
{
public:
    Run runner() const noexcept override { return &run_as<SpectralFreezeHolder>; }
    using Holder::Holder;
    void process (Engine_FX& slot, const SlotCall& call) override
    {
        const long n = call.n;
        std::array<KQ_Stream, KQ_SpectralFreeze::kStreamCount> streams {};
        for (int k = 0; k < KQ_SpectralFreeze::kStreamCount; ++k)
            streams[(size_t) k] = kq_stream (slot, k);
        const KQ_Stream switches[4] = { streams[0], streams[2], streams[4], streams[6] };
        const KQ_Stream radius = kq_stream (slot, 13);
        const KQ_Stream mix = kq_stream (slot, 15);
        const KQ_Stream on = kq_stream (slot, 16);

        std::array<int, 4 * SG_Processor::kMaxBlock + 2> points {};
        const int count = freeze_split_points (switches, n, points.data());
        for (int p = 0; p + 1 < count; ++p)
        {
            const long a = points[(size_t) p];
            const long b = points[(size_t) p + 1];
            std::array<KQ_Stream, KQ_SpectralFreeze::kStreamCount> part {};
            for (size_t k = 0; k < part.size(); ++k)
                part[k] = streams[k].from (a);
            w->filter_SpectralFreeze (call.left + a, call.right + a, part.data(), radius.at (a), mix.from (a),
                                      on.at (a) > 0.5f, b - a);
        }
    }
};
}

int freeze_split_points (const KQ_Stream* switches, long n, int* points) noexcept
{
    int count = 0;
    points[count++] = 0;
    if (n >= 2)
    {
        for (int s = 0; s < 4; ++s)
        {
            const KQ_Stream& sw = switches[s];
            if (sw.data == nullptr || ! sw.per_sample() || ! (sw.data[0] < 0.5f) || ! (sw.data[n - 1] >= 0.5f))
                continue;
            for (long i = 1; i < n; ++i)
                if (sw.data[i - 1] < 0.5f && sw.data[i] >= 0.5f)
                    points[count++] = (int) i;
        }
    }
    points[count++] = (int) std::max (n, 0L);
    std::sort (points, points + count);
    return (int) (std::unique (points, points + count) - points);
}

KQ_Wrapper* wrapper_of (SlotModule* module) noexcept
{
    auto* holder = dynamic_cast<WrappedHolder*> (module);
    return holder != nullptr ? &holder->wrapper() : nullptr;
}

std::unique_ptr<SlotModule> make_wrapped_module (Engine_FX&, int type, double r, fast_Bezier*)
{
    if (kq_find_plain_row (type) != nullptr)
        return std::make_unique<PlainWrapperHolder> (std::make_unique<KQ_PlainWrapper> (type, r, 64));
    switch (type)
    {
        case 61: return std::make_unique<CpxHolder> (r);
        case 62: return std::make_unique<DelayHolder> (r);
        case 63: return std::make_unique<DiodeClipperHolder> (r);
        case 76: return std::make_unique<MoogHolder> (r);
        case 88: return std::make_unique<RirorirozHolder> (r);
        case 89: return std::make_unique<SpectralFreezeHolder> (r);
        default: return nullptr;
    }
}
}
