// The plain wrappers: the processor of each row and the construction they share.
#include "wrappers/KQ_Plain.h"

#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/dist1/DistoSimple.h"
#include "dsp/processors/dist2/Disto2x.h"
#include "dsp/processors/dist3/Dist3.h"
#include "dsp/processors/distapf/DistApf.h"
#include "dsp/processors/distpwm/DistoPwm.h"
#include "dsp/processors/distpwm2/DistoPwm2.h"
#include "dsp/processors/dodrid/DodareRidaru.h"
#include "dsp/processors/drezv/DururEzov.h"
#include "dsp/processors/dtone1/DistTone.h"
#include "dsp/processors/dzvr/Duzuvur.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/fv/Freeverb.h"
#include "dsp/processors/lpfs/Squeezer.h"
#include "dsp/processors/phase1/Phaser.h"
#include "dsp/processors/phase2/Phaser2.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/rvvz/RavevEvoraz.h"
#include "dsp/processors/rzvz/RurezIvuzavov.h"
#include "dsp/processors/spkem/SpeakerEmu.h"
#include "dsp/processors/trem1/Tremolo.h"
#include "dsp/processors/tremh/RedeVuri.h"
#include "dsp/processors/wah1/Wah.h"
#include "dsp/processors/wah2/Wah2.h"
#include "dsp/processors/zderiv/ZododEriv.h"

#include <iterator>
#include <stdexcept>

namespace
{
const KQ_PlainRow& row_of (int type)
{
    const KQ_PlainRow* row = kq_find_plain_row (type);
    if (row == nullptr)
        throw std::invalid_argument ("not a plain wrapper type");
    return *row;
}
}

KQ_PlainWrapper::KQ_PlainWrapper (int type, double sampleRate, long maxBlock)
: KQ_PlainWrapper (row_of (type), sampleRate, maxBlock)
{
}

KQ_PlainWrapper::KQ_PlainWrapper (const KQ_PlainRow& r, double sampleRate, long maxBlock)
: KQ_Wrapper (sampleRate, r.caller_block ? maxBlock : 64, r.param_count, processor_of (r.type)),
  row (r)
{
    fed_count = r.fed_count;
    skip_at_zero_mix = ! r.runs_at_zero_mix;
}

KQ_Wrapper::ProcessorMaker KQ_PlainWrapper::processor_of (int type) noexcept
{
    using namespace ziv::pi;
    struct Entry
    {
        int type;
        ProcessorMaker make;
    };
    // In the order of kq_plain_rows.
    static constexpr Entry processors[] = {
        { 60, make_processor<colorme::ColorMe> },
        { 64, make_processor<dist3::Dist3> },
        { 65, make_processor<distapf::DistApf> },
        { 66, make_processor<dist2::Disto2x> },
        { 67, make_processor<distpwm::DistoPwm> },
        { 68, make_processor<distpwm2::DistoPwm2> },
        { 69, make_processor<dist1::DistoSimple> },
        { 70, make_processor<dtone1::DistTone> },
        { 71, make_processor<dzvr::Duzuvur> },
        { 72, make_processor<fv::Freeverb> },
        { 73, make_processor<freqsh::FrequencyShifter> },
        { 74, make_processor<tremh::RedeVuri> },
        { 75, make_processor<zderiv::ZododEriv> },
        { 77, make_processor<rvvz::RavevEvoraz> },
        { 78, make_processor<rzvz::RurezIvuzavov> },
        { 79, make_processor<phase1::Phaser> },
        { 80, make_processor<phase2::Phaser2> },
        { 81, make_processor<psh1::PitchShift1> },
        { 82, make_processor<drezv::DururEzov> },
        { 83, make_processor<spkem::SpeakerEmu> },
        { 84, make_processor<lpfs::Squeezer> },
        { 85, make_processor<trem1::Tremolo> },
        { 86, make_processor<wah1::Wah> },
        { 87, make_processor<wah2::Wah2> },
        { 90, make_processor<dodrid::DodareRidaru> },
    };
    static_assert (std::size (processors) == std::size (kq_plain_rows));
    static_assert ([] {
        for (size_t i = 0; i < std::size (processors); ++i)
            if (processors[i].type != kq_plain_rows[i].type)
                return false;
        return true;
    }());

    for (const auto& e : processors)
        if (e.type == type)
            return e.make;
    return nullptr;
}
