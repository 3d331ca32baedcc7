// Names and parameters of the eight-voice tuned comb bank.
#pragma once

#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"

namespace ziv::pi::zderiv
{

enum Param : int
{
    Param_TUNE = 0,    // semitones, -12 .. 12
    Param_DURATION,    // decay to -60 dB, s, 0.01 .. 100
    Param_VOLUME,      // linear gain, 0.01 .. 1
    Param_FLT_FREQ,    // feedback filter, Hz, 20 .. 20480
    Param_FLT_RESO,    // 0 .. 1
    Param_FLT_DAMP,    // 0 .. 1

    Param_VOICE_BASE   // voice v: Param_VOICE_BASE + Param_VOICE_NBR_ELT x v + ParamVoice
};

enum ParamVoice : int
{
    ParamVoice_POLARITY = 0, // off, positive, negative feedback
    ParamVoice_NOTE,         // 12 .. 92
    ParamVoice_FINETUNE,     // semitones, -1 .. 1
    ParamVoice_DUR_MULT,     // 0.1 .. 10
    ParamVoice_GAIN,         // linear, 0.1 .. 10

    ParamVoice_NBR_ELT
};

enum Polarity : int
{
    Polarity_OFF = 0,
    Polarity_POS,
    Polarity_NEG
};

class ZododErivDesc final : public piapi::PluginDescInterface
{
public:
    static constexpr int _nbr_voices = 8;
    static constexpr int _nbr_param = Param_VOICE_BASE + _nbr_voices * ParamVoice_NBR_ELT;

    static constexpr int voice_param (int voice, int p) noexcept
    {
        return Param_VOICE_BASE + voice * ParamVoice_NBR_ELT + p;
    }

    ZododErivDesc ();
    ParamDescSet& use_desc_set () noexcept { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info () const override;
    void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param (piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info (piapi::ParamCateg categ, int index) const override;

private:
    void add_voice (int voice);

    ParamDescSet _desc_set;
};

} // namespace ziv::pi::zderiv
