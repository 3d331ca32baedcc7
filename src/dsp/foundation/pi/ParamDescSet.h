// The parameter descriptors of one processor kind, per category, shared by pointer.
#pragma once

#include "dsp/foundation/piapi/ParamCateg.h"
#include "dsp/foundation/piapi/ParamDescInterface.h"

#include <array>
#include <memory>
#include <vector>

namespace ziv::pi
{

class ParamDescSet
{
public:
    using DescSPtr = std::shared_ptr<piapi::ParamDescInterface>;

    // nbr_glob empty slots for the global category; the per-note category stays empty.
    ParamDescSet (int nbr_glob, int nbr_notes);

    // Puts a descriptor into its slot (replacing what was there).
    void store_desc (piapi::ParamCateg categ, int index, DescSPtr desc_sptr);
    // index below get_count (categ); the slot must have been filled.
    const piapi::ParamDescInterface& desc_at (piapi::ParamCateg categ, int index) const;
    piapi::ParamDescInterface& desc_at (piapi::ParamCateg categ, int index);
    int get_count (piapi::ParamCateg categ) const noexcept;

    // Concrete descriptor of a slot, for builders that configure it after storing.
    template <class T>
    T& use_param (piapi::ParamCateg categ, int index)
    {
        return dynamic_cast<T&> (desc_at (categ, index));
    }

private:
    std::array<std::vector<DescSPtr>, piapi::ParamCateg_NBR_ELT> _desc_arr;
    int _nbr_glob;
};

} // namespace ziv::pi
