// The rows of the plain wrappers against the processors they build: parameter counts from the
// processors' own descriptors, the fed share, the block length and the type check.
#include "wrappers/KQ_Plain.h"

#include "dsp/processors/colorme/ColorMeDesc.h"
#include "dsp/processors/dist1/DistoSimpleDesc.h"
#include "dsp/processors/dist2/Disto2xDesc.h"
#include "dsp/processors/dist3/Dist3Desc.h"
#include "dsp/processors/distapf/DistApfDesc.h"
#include "dsp/processors/distpwm/DistoPwmDesc.h"
#include "dsp/processors/distpwm2/DistoPwm2Desc.h"
#include "dsp/processors/dodrid/DodareRidaruDesc.h"
#include "dsp/processors/drezv/DururEzovDesc.h"
#include "dsp/processors/dtone1/DistToneDesc.h"
#include "dsp/processors/dzvr/DuzuvurDesc.h"
#include "dsp/processors/freqsh/FreqShiftDesc.h"
#include "dsp/processors/fv/FreeverbDesc.h"
#include "dsp/processors/lpfs/SqueezerDesc.h"
#include "dsp/processors/phase1/PhaserDesc.h"
#include "dsp/processors/phase2/Phaser2Desc.h"
#include "dsp/processors/psh1/PitchShift1Desc.h"
#include "dsp/processors/rvvz/RavevEvorazDesc.h"
#include "dsp/processors/rzvz/RurezIvuzavovDesc.h"
#include "dsp/processors/spkem/SpeakerEmuDesc.h"
#include "dsp/processors/trem1/TremoloDesc.h"
#include "dsp/processors/tremh/RedeVuriDesc.h"
#include "dsp/processors/wah1/WahDesc.h"
#include "dsp/processors/wah2/Wah2Desc.h"
#include "dsp/processors/zderiv/ZododErivDesc.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace
{
// Asks a default-constructed descriptor for its number of global parameters, so the expected count
// is read without building a processor. D needs a default constructor, and the temporary is gone
// once the count is returned.
template <class D>
int count_of()
{
    return D().get_nbr_param (ziv::piapi::ParamCateg_GLOBAL);
}

// The parameter count each processor's descriptor gives, by effect type.
const std::map<int, int>& descriptor_counts()
{
    using namespace ziv::pi;
    // Built on the first call and kept, so the loop below can look it up repeatedly without
    // constructing the descriptors again. The keys run from 60 to 90 with gaps at 61 to 63, 76, 88
    // and 89.
    static const std::map<int, int> counts {
        { 60, count_of<colorme::ColorMeDesc>() },         { 64, count_of<dist3::Dist3Desc>() },
        { 65, count_of<distapf::DistApfDesc>() },         { 66, count_of<dist2::Disto2xDesc>() },
        { 67, count_of<distpwm::DistoPwmDesc>() },        { 68, count_of<distpwm2::DistoPwm2Desc>() },
        { 69, count_of<dist1::DistoSimpleDesc>() },       { 70, count_of<dtone1::DistToneDesc>() },
        { 71, count_of<dzvr::DuzuvurDesc>() },            { 72, count_of<fv::FreeverbDesc>() },
        { 73, count_of<freqsh::FreqShiftDesc>() },        { 74, count_of<tremh::RedeVuriDesc>() },
        { 75, count_of<zderiv::ZododErivDesc>() },        { 77, count_of<rvvz::RavevEvorazDesc>() },
        { 78, count_of<rzvz::RurezIvuzavovDesc>() },      { 79, count_of<phase1::PhaserDesc>() },
        { 80, count_of<phase2::Phaser2Desc>() },          { 81, count_of<psh1::PitchShift1Desc>() },
        { 82, count_of<drezv::DururEzovDesc>() },         { 83, count_of<spkem::SpeakerEmuDesc>() },
        { 84, count_of<lpfs::SqueezerDesc>() },           { 85, count_of<trem1::TremoloDesc>() },
        { 86, count_of<wah1::WahDesc>() },                { 87, count_of<wah2::Wah2Desc>() },
        { 90, count_of<dodrid::DodareRidaruDesc>() },
    };
    return counts;
}
}

TEST (KQPlain, RowsMatchTheirProcessorsAndBuildWrappersOfThatShape)
{
    // Equal sizes alone don't prove a match. Together with the key check and the address check in
    // the loop they do: two rows of one type would share a lookup result, so one of them would
    // fail.
    ASSERT_EQ (std::size (kq_plain_rows), descriptor_counts().size());
    // The rows are bound by reference because the checks below compare addresses, and a copy would
    // never equal the table's own row.
    for (const auto& row : kq_plain_rows)
    {
        SCOPED_TRACE (row.type);
        // This has to stop the test on a missing type, since at() on the next line would throw.
        ASSERT_EQ (descriptor_counts().count (row.type), 1u);
        EXPECT_EQ (row.param_count, descriptor_counts().at (row.type));
        EXPECT_GE (row.fed_count, 1);
        EXPECT_LE (row.fed_count, row.param_count);
        EXPECT_EQ (kq_find_plain_row (row.type), &row);

        // 128 differs from the fixed length of 64, so the block length check can tell a row that
        // takes the caller's length from one that doesn't.
        KQ_PlainWrapper w (row.type, 48000.0, 128);
        EXPECT_EQ (&w.get_row(), &row);
        EXPECT_EQ (w.get_param_count(), row.param_count);
        EXPECT_EQ (w.get_block_length(), row.caller_block ? 128 : 64);
        // Before a first event the cache reads -1, which lies outside the 0 to 1 range that sent
        // values are clamped to.
        for (int k = 0; k < row.param_count; ++k)
            EXPECT_EQ (w.get_cached_value (k), -1.0f);
    }
}

TEST (KQPlain, TypesWithoutARowAreRefused)
{
    // 59 and 91 sit just outside the first and last row types, 60 and 90; 61 to 89 here are the
    // gaps between rows.
    for (int type : { -1, 0, 59, 61, 62, 63, 76, 88, 89, 91 })
    {
        EXPECT_EQ (kq_find_plain_row (type), nullptr) << type;
        // The lookup reports an unknown type with a null pointer, while the constructor throws.
        EXPECT_THROW (KQ_PlainWrapper (type, 48000.0, 64), std::invalid_argument) << type;
    }
}
