// Time-domain pitch shifter: per channel a delay line read by two alternating heads whose delay
// glides at a constant rate, cross-fading over a smoothstep grain window.
#pragma once

#include "dsp/foundation/dly/DelayLine.h"
#include "dsp/foundation/dly/DelayLineReaderPitch.h"
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/rspl/InterpolatorHermite43.h"
#include "dsp/processors/psh1/PitchShift1Desc.h"

#include <array>
#include <vector>

namespace ziv::pi::psh1
{

// Combines a parameter set, one fade table and one work buffer shared by both channels, and a
// delay line with its reader for each channel. A single flag reports changes of either parameter;
// the derived values below it are recomputed together, so ratio, base delay and window length stay
// consistent with each other. The getters expose these results, which are meaningful once do_reset
// has run.
class PitchShift1 final : public piapi::PluginInterface
{
public:
    static constexpr int _max_nbr_chn = 2;

    explicit PitchShift1 (piapi::HostInterface& host);

    float get_pitch_ratio () const noexcept { return _ratio; }
    float get_base_delay () const noexcept { return _base_dly; }   // seconds
    float get_base_delay_floor () const noexcept { return _dly_floor; }
    int get_win_len () const noexcept { return _win_len; }         // samples
    bool is_pitch_mode () const noexcept { return _pitch_flag; }
    // The index is not checked: chn must be 0 or 1.
    const dsp::dly::DelayLineReaderPitch<float>& use_reader (int chn) const noexcept
    {
        return _chn_arr[size_t (chn)]._reader;
    }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    // The reader is attached to the line beside it. As the line is declared first, it is destroyed
    // last and outlives its reader.
    struct Channel
    {
        dsp::dly::DelayLine _line;
        dsp::dly::DelayLineReaderPitch<float> _reader;
    };
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    void update_param (bool force);
    void update_window ();
    void put_readers_at_rest () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    PitchShift1Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 0;
    float _inv_fs = 0;
    // Lower bound of the base delay in seconds, taken from the delay line at reset.
    float _dly_floor = 0;
    fstb::util::NotificationFlag _flag;
    std::array<Channel, _max_nbr_chn> _chn_arr;
    dsp::rspl::InterpolatorHermite43 _interp;
    // Stays 0 until do_reset, which keeps update_param from building a table without a rate.
    double _win_rate = 0;
    // Last duration applied, in seconds; update_param compares against it.
    double _win_dur = 0.01;
    int _win_len = 0;
    BufAlign _win;
    BufAlign _scratch;
    float _ratio = 1;
    float _base_dly = 0;
    bool _pitch_flag = false;
};

} // namespace ziv::pi::psh1
