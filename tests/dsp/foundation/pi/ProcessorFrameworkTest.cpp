// The processor contract end to end: a small gain processor built on the framework, driven the
// way the slot adapters drive every processor.
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/pi/param/Tools.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace ziv;

namespace
{

// Drives a small gain processor through its reset and block calls and checks what comes out. The
// descriptor owns the parameter descriptions, and the processor starts its state set from them. In
// each block, events set targets first, then the state set advances its glides, and the values
// that changed are copied into the plain members the sample loop reads. Change flags tell that
// copy step whether there is anything to do. The runner supplies buffers and packs events into the
// block call; the tests reset the processor before they run any block.
enum Param
{
    Param_GAIN = 0, // linear gain 0..2, glides over 10 ms
    Param_MODE,     // 0 direct, 1 one-pole smoothing (a memory to clear)

    // Must stay last: it sizes the global part of the descriptor set.
    Param_NBR_ELT
};

class TestGainDesc final : public piapi::PluginDescInterface
{
public:
    TestGainDesc ()
        : _desc_set (Param_NBR_ELT, 0)
    {
        // Normalised values map onto 0..2, so 0.5 means a gain of 1 and 0.25 a gain of 0.5.
        _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_GAIN,
                              std::make_shared<pi::param::TplLin> (0, 2, "Gain", "", 0, "%.2f"));
        // The labels are split at the newline and their order gives the value: 0 is Direct, 1 is
        // Smooth, which is what the sample loop compares _mode with.
        _desc_set.store_desc (piapi::ParamCateg_GLOBAL, Param_MODE,
                              std::make_shared<pi::param::TplEnum> ("Direct\nSmooth", "Mode", ""));
    }
    pi::ParamDescSet& use_desc_set () { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override
    {
        return { "testgain", "Color Me\nColorMe\nColMe", { "utility" }, 0 };
    }
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = 1;
        nbr_o = 1;
        nbr_s = 0;
    }
    int do_get_nbr_param (piapi::ParamCateg categ) const override { return _desc_set.get_count (categ); }
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override
    {
        return _desc_set.desc_at (categ, index);
    }

private:
    pi::ParamDescSet _desc_set;
};

class TestGain final : public piapi::PluginInterface
{
public:
    explicit TestGain (piapi::HostInterface& /*host*/)
        : _proc (_state_set)
    {
        _state_set.init (piapi::ParamCateg_GLOBAL, _desc.use_desc_set ());
        // Natural units here, while events and get_param_val use normalised ones: this 1.0 reads
        // back as 0.5.
        _state_set.set_val_nat (_desc.use_desc_set (), Param_GAIN, 1.0);
        _state_set.set_val_nat (_desc.use_desc_set (), Param_MODE, 0);
        _state_set.set_glide_time (Param_GAIN, 0.01);
        // The flags form a chain: a parameter's change flag raises its own flag, which raises
        // _flag_top. One look at _flag_top then tells update_param whether either parameter moved.
        _flag_gain.add_observer (_flag_top);
        _flag_mode.add_observer (_flag_top);
        _state_set.state_at (Param_GAIN).change_flag.add_observer (_flag_gain);
        _state_set.state_at (Param_MODE).change_flag.add_observer (_flag_mode);
    }

    const TestGainDesc& get_desc () const { return _desc; }
    // Written only by update_param; public so that the tests can read the ramp ends and count the
    // recomputations.
    float _gain_beg = 0;
    float _gain_end = 0;
    int _nbr_gain_updates = 0;

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const override
    {
        // Reports the target, not the gliding value, so a new setting is visible at once while the
        // sound is still on its way.
        return _state_set.get_val_tgt_nrm (index);
    }
    int do_reset (double sample_freq, int /*max_block_size*/, int& latency) override
    {
        latency = 0;
        _state_set.change_sample_rate (sample_freq);
        // Settling comes before the forced update, so that both ends of the gain ramp are copied
        // from values already at their targets.
        _state_set.settle_all ();
        update_param (true);
        // Makes the events of the first block after a reset jump to their targets instead of
        // gliding from the values held before.
        _proc.steady_pending = true;
        clear_buffers ();
        _state = State_ACTIVE;
        return 0;
    }
    void do_process_block (piapi::ProcInfo& proc) override
    {
        // The order matters: events set the targets, process_block then moves the glides on by
        // this block's length, and update_param reads the resulting block ends. Reading earlier
        // would delay a change by a block.
        _proc.handle_msg (proc);
        _state_set.process_block (proc.nbr_spl);
        update_param (false);
        if (_proc.clear_req)
            clear_buffers ();

        const int n = proc.nbr_spl;
        // Only channels with both an input and an output are computed. _mem has two entries, so
        // this count must not exceed 2.
        const int nbr_chn = std::min (proc.nbr_chn_in, proc.nbr_chn_out);
        for (int c = 0; c < nbr_chn; ++c)
        {
            const float* src = proc.src_arr[c];
            float* dst = proc.dst_arr[c];
            for (int i = 0; i < n; ++i)
            {
                // The ramp starts exactly on _gain_beg and stops one step short of _gain_end,
                // which the next block starts from. Going from 1 to 2 over 64 samples, sample 32
                // gets 1.5 and sample 63 about 1.984.
                const float g = _gain_beg + (_gain_end - _gain_beg) * float (i) / float (n);
                float x = src[i] * g;
                if (_mode == 1)
                {
                    // Moves the memory half of the remaining way to x: from 0 with a steady input
                    // of 2 it gives 1, 1.5, 1.75.
                    _mem[size_t (c)] += (x - _mem[size_t (c)]) * 0.5f;
                    x = _mem[size_t (c)];
                }
                dst[i] = x;
            }
        }
        // Runs after the loop above because it copies the finished output 0 into outputs that have
        // no input of their own.
        for (int c = nbr_chn; c < proc.nbr_chn_out; ++c)
            std::copy (proc.dst_arr[0], proc.dst_arr[0] + n, proc.dst_arr[c]);
    }

private:
    void update_param (bool force)
    {
        // At rest this returns early and the members keep their last values; force gets past it
        // after a reset, whatever the flags say.
        if (! (_flag_top.get_state () || force))
            return;
        _flag_top.reset ();
        if (_flag_gain.get_state () || force)
        {
            _flag_gain.reset ();
            _gain_beg = float (_state_set.block_beg_nat (Param_GAIN));
            _gain_end = float (_state_set.block_end_nat (Param_GAIN));
            ++_nbr_gain_updates;
        }
        if (_flag_mode.get_state () || force)
        {
            _flag_mode.reset ();
            // Takes the value at the block's end, so a mode change applies to the whole block,
            // from its first sample.
            _mode = int (_state_set.block_end_nat (Param_MODE));
        }
    }
    void clear_buffers () { _mem.fill (0); }

    // Members are built in this order, and _proc is constructed from _state_set, so _state_set has
    // to be declared before it.
    TestGainDesc _desc;
    pi::ParamStateSet _state_set;
    pi::ParamProcSimple _proc;
    fstb::util::NotificationFlag _flag_top;
    fstb::util::NotificationFlagCascadeSingle _flag_gain;
    fstb::util::NotificationFlagCascadeSingle _flag_mode;
    int _state = State_CREATED;
    int _mode = 0;
    std::array<float, 2> _mem {};
};

// Drives a processor like the slot adapters: two private inputs, N outputs, events per block.
struct Runner
{
    // Each output holds 64 zeroed samples, so a run may be at most 64 long. Inputs are all 1,
    // which makes the direct output equal to the gain.
    explicit Runner (int nbr_out = 2) : _plugin (_host), _out (size_t (nbr_out), std::vector<float> (64))
    {
        for (auto& o : _out)
            _dst.push_back (o.data ());
        for (auto& in : _in)
            in.fill (1.0f);
        _src[0] = _in[0].data ();
        _src[1] = _in[1].data ();
    }

    void run (int n, std::vector<piapi::EventTs> events = {})
    {
        // Points into events, which is a by-value parameter and so lives until the block call has
        // returned.
        std::vector<const piapi::EventTs*> ptrs;
        for (const auto& e : events)
            ptrs.push_back (&e);
        piapi::ProcInfo info;
        info.dst_arr = _dst.data ();
        info.src_arr = _src.data ();
        info.nbr_chn_in = 2;
        info.nbr_chn_out = int (_dst.size ());
        info.nbr_spl = n;
        info.evt_arr = ptrs.data ();
        info.nbr_evt = int (ptrs.size ());
        _plugin.process_block (info);
    }

    // Declared before _plugin, which is constructed from it.
    PluginPoolHostMini _host;
    TestGain _plugin;
    std::array<std::array<float, 64>, 2> _in {};
    std::array<const float*, 2> _src {};
    std::vector<std::vector<float>> _out;
    std::vector<float*> _dst;
};

} // namespace

TEST (ProcessorFramework, StateAndResetStartAtTargets)
{
    Runner r;
    EXPECT_EQ (r._host.get_plugin_id (), -1);
    EXPECT_EQ (r._plugin.get_state (), piapi::PluginInterface::State_CREATED);
    EXPECT_DOUBLE_EQ (r._plugin.get_param_val (piapi::ParamCateg_GLOBAL, Param_GAIN, 0), 0.5);

    // Starts at -1 so that the 0 expected below proves reset wrote it.
    int latency = -1;
    EXPECT_EQ (r._plugin.reset (48000, 64, latency), 0);
    EXPECT_EQ (latency, 0);
    EXPECT_EQ (r._plugin.get_state (), piapi::PluginInterface::State_ACTIVE);

    // The first block after reset is at the target, with no glide from stale values.
    r.run (64, { piapi::EventTs::make_param (Param_GAIN, 0.25f) });
    EXPECT_FLOAT_EQ (r._out[0][0], 0.5f);
    EXPECT_FLOAT_EQ (r._out[0][63], 0.5f);
}

TEST (ProcessorFramework, SmoothingAdvancesWithoutEvents)
{
    Runner r;
    int latency = 0;
    r._plugin.reset (48000, 64, latency);
    r.run (64);

    r.run (64, { piapi::EventTs::make_param (Param_GAIN, 1.0f) }); // 1 -> 2 over 480 samples
    // The target is reported at once while the audible value still glides.
    EXPECT_DOUBLE_EQ (r._plugin.get_param_val (piapi::ParamCateg_GLOBAL, Param_GAIN, 0), 1.0);
    EXPECT_NEAR (r._plugin._gain_end, 1.0f + 64.0f / 480, 1e-6);
    // Eight blocks make 512 samples, past the 480 of the glide; seven would reach only 448.
    for (int b = 2; b <= 8; ++b)
        r.run (64);
    EXPECT_FLOAT_EQ (r._plugin._gain_end, 2.0f);
    const int updates = r._plugin._nbr_gain_updates;
    r.run (64); // the block after the glide still announces the settled start value
    EXPECT_FLOAT_EQ (r._plugin._gain_beg, 2.0f);
    EXPECT_EQ (r._plugin._nbr_gain_updates, updates + 1);
    r.run (64); // at rest: nothing recomputed
    EXPECT_EQ (r._plugin._nbr_gain_updates, updates + 1);
}

TEST (ProcessorFramework, LaterEventWinsAndResetEventsSteadyAndClear)
{
    Runner r;
    int latency = 0;
    r._plugin.reset (48000, 64, latency);
    r.run (64, { piapi::EventTs::make_param (Param_GAIN, 0.1f), piapi::EventTs::make_param (Param_GAIN, 0.3f) });
    EXPECT_FLOAT_EQ (float (r._plugin.get_param_val (piapi::ParamCateg_GLOBAL, Param_GAIN, 0)), 0.3f);

    // A steady request makes the glide jump within the same block.
    r.run (64, { piapi::EventTs::make_param (Param_GAIN, 1.0f), piapi::EventTs::make_reset (true, false) });
    EXPECT_FLOAT_EQ (r._out[0][0], 2.0f);

    // Smoothing mode builds a memory; a clear request starts it from 0 again.
    r.run (64, { piapi::EventTs::make_param (Param_MODE, 1.0f) });
    // The distance to 2 halves with each sample, so after 64 samples nothing measurable is left.
    EXPECT_NEAR (r._out[0][63], 2.0f, 1e-5);
    r.run (4, { piapi::EventTs::make_reset (false, true) });
    // From a cleared memory, half of 2 is 1, then half of the remaining 1 is added. An uncleared
    // memory would give 2 at once.
    EXPECT_FLOAT_EQ (r._out[0][0], 1.0f);
    EXPECT_FLOAT_EQ (r._out[0][1], 1.5f);
}

TEST (ProcessorFramework, ExtraOutputsCopyOutputZero)
{
    Runner r (4);
    int latency = 0;
    r._plugin.reset (44100, 64, latency);
    // Makes output 1 differ from output 0, so that an extra output copied from the wrong channel
    // would show.
    r._in[1].fill (-3.0f);
    r.run (17);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ (r._out[size_t (c)][size_t (i)], r._out[0][size_t (i)]);
    EXPECT_FLOAT_EQ (r._out[1][0], -3.0f);
    EXPECT_EQ (r._out[2][17], 0.0f); // nothing beyond the block
}

TEST (ProcessorFramework, DescriptionNamesAndParameters)
{
    const TestGainDesc desc;
    const piapi::PluginInfo info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "testgain");
    EXPECT_EQ (pi::param::Tools::print_name_bestfit (0, info.name.c_str ()), "");
    // "Color Me" needs 8 characters, so the 7-character form is the longest that fits. At width 4
    // even "ColMe" is too long and is cut.
    EXPECT_EQ (pi::param::Tools::print_name_bestfit (7, info.name.c_str ()), "ColorMe");
    EXPECT_EQ (pi::param::Tools::print_name_bestfit (4, info.name.c_str ()), "ColM");
    int ni = 0;
    int no = 0;
    int ns = -1;
    desc.get_nbr_io (ni, no, ns);
    EXPECT_EQ (ni, 1);
    EXPECT_EQ (no, 1);
    EXPECT_EQ (ns, 0);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 2);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_NOTE), 0);
    const auto& mode = desc.get_param_info (piapi::ParamCateg_GLOBAL, Param_MODE);
    EXPECT_EQ (mode.conv_nat_to_str (mode.conv_nrm_to_nat (1.0), 512), "Smooth");
}
