// The parameter descriptors of one processor kind.
#include "dsp/foundation/pi/ParamDescSet.h"

#include <cassert>
#include <utility>

namespace ziv::pi
{

// Holds one vector of shared descriptors per category, where only the global one is given slots
// here, so each index into another category fails the range checks. Slots start null and must be
// filled through store_desc before desc_at dereferences them.
ParamDescSet::ParamDescSet (int nbr_glob, int /*nbr_notes*/)
    : _nbr_glob (nbr_glob)
{
    _desc_arr[piapi::ParamCateg_GLOBAL].resize (size_t (nbr_glob));
}

void ParamDescSet::store_desc (piapi::ParamCateg categ, int index, DescSPtr desc_sptr)
{
    assert (index >= 0 && index < get_count (categ));
    _desc_arr[size_t (categ)][size_t (index)] = std::move (desc_sptr);
}

const piapi::ParamDescInterface& ParamDescSet::desc_at (piapi::ParamCateg categ, int index) const
{
    // The range check comes first because the null check below already indexes the vector. Both
    // vanish when NDEBUG is defined.
    assert (index >= 0 && index < get_count (categ));
    assert (_desc_arr[size_t (categ)][size_t (index)] != nullptr);
    return *_desc_arr[size_t (categ)][size_t (index)];
}

piapi::ParamDescInterface& ParamDescSet::desc_at (piapi::ParamCateg categ, int index)
{
    assert (index >= 0 && index < get_count (categ));
    assert (_desc_arr[size_t (categ)][size_t (index)] != nullptr);
    return *_desc_arr[size_t (categ)][size_t (index)];
}

int ParamDescSet::get_count (piapi::ParamCateg categ) const noexcept
{
    return int (_desc_arr[size_t (categ)].size ());
}

} // namespace ziv::pi
