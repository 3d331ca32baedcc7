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
// Turns an effect type number into a working wrapper by joining two tables: the row with its
// counts and flags, and the entry with the processor's maker and output abilities. The public
// constructor looks up the row first, so an unknown type throws before a processor is built. The
// private one passes block length, parameter count and maker to KQ_Wrapper, then sets the flags
// that steer its block processing. Both tables keep the same order, checked at compile time.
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

// The base is built before the member row, so its arguments must read r. The kept reference points
// into kq_plain_rows, which outlives every wrapper.
KQ_PlainWrapper::KQ_PlainWrapper (const KQ_PlainRow& r, double sampleRate, long maxBlock)
: KQ_Wrapper (sampleRate, r.caller_block ? maxBlock : 64, r.param_count, processor_of (r.type)),
  row (r)
{
    // Has to follow the base constructor, which sets fed_count to the full parameter count. For
    // type 75 this lowers 46 to 26, so filter_block takes only 26 streams from params.
    fed_count = r.fed_count;
    // When true, filter_block returns at a constant mix of 0 before the processor runs, so its
    // state stands still. Type 71 gets false here.
    skip_at_zero_mix = ! r.runs_at_zero_mix;
    // A plain wrapper has no hooks of its own: the processor's input is the dry block.
    input_is_dry = true;
    direct_output = exact_output_of (r.type);
    in_place = in_place_of (r.type);
}

// Defined here rather than in the header, so users of the wrappers need none of the processor
// headers.
struct KQ_PlainWrapper::ProcessorEntry
{
    int type;
    ProcessorMaker make;
    bool exact_output; // the processor writes exactly the block's samples (kq_writes_exact_output)
    bool in_place;     // and may read its input from the same block (kq_runs_in_place)
};

// Each processor with its own statement of how it writes its output.
template <class P>
constexpr KQ_PlainWrapper::ProcessorEntry KQ_PlainWrapper::entry (int type) noexcept
{
    // Only names the maker; the processor itself is built when KQ_Wrapper calls it with its host.
    return { type, make_processor<P>, kq_writes_exact_output<P>(), kq_runs_in_place<P>() };
}

// The types have gaps (61 to 63, 76, 88 and 89), so the number cannot serve as an index and the
// table is searched.
const KQ_PlainWrapper::ProcessorEntry& KQ_PlainWrapper::entry_of (int type) noexcept
{
    using namespace ziv::pi;
    // In the order of kq_plain_rows.
    static constexpr ProcessorEntry processors[] = {
        entry<colorme::ColorMe> (60),
        entry<dist3::Dist3> (64),
        entry<distapf::DistApf> (65),
        entry<dist2::Disto2x> (66),
        entry<distpwm::DistoPwm> (67),
        entry<distpwm2::DistoPwm2> (68),
        entry<dist1::DistoSimple> (69),
        entry<dtone1::DistTone> (70),
        entry<dzvr::Duzuvur> (71),
        entry<fv::Freeverb> (72),
        entry<freqsh::FrequencyShifter> (73),
        entry<tremh::RedeVuri> (74),
        entry<zderiv::ZododEriv> (75),
        entry<rvvz::RavevEvoraz> (77),
        entry<rzvz::RurezIvuzavov> (78),
        entry<phase1::Phaser> (79),
        entry<phase2::Phaser2> (80),
        entry<psh1::PitchShift1> (81),
        entry<drezv::DururEzov> (82),
        entry<spkem::SpeakerEmu> (83),
        entry<lpfs::Squeezer> (84),
        entry<trem1::Tremolo> (85),
        entry<wah1::Wah> (86),
        entry<wah2::Wah2> (87),
        entry<dodrid::DodareRidaru> (90),
    };
    static_assert (std::size (processors) == std::size (kq_plain_rows));
    // Equal lengths alone would let two swapped entries through, so the types are compared index
    // by index as well.
    static_assert ([] {
        for (size_t i = 0; i < std::size (processors); ++i)
            if (processors[i].type != kq_plain_rows[i].type)
                return false;
        return true;
    }());

    for (const auto& e : processors)
        if (e.type == type)
            return e;
    // Gives the returned reference something lasting to bind to. The constructors never get this
    // far with an unknown type, as row_of has thrown by then.
    static constexpr ProcessorEntry none { 0, nullptr, false, false };
    return none;
}

KQ_Wrapper::ProcessorMaker KQ_PlainWrapper::processor_of (int type) noexcept { return entry_of (type).make; }

bool KQ_PlainWrapper::exact_output_of (int type) noexcept { return entry_of (type).exact_output; }

bool KQ_PlainWrapper::in_place_of (int type) noexcept { return entry_of (type).in_place; }
