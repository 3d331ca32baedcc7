#include "engine/chain/DetachedChain.h"

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "resources/StructureDocument.h"
#include "shapes/SGProcessor.h"

namespace sorbel::chain
{
void delete_detached_host_params (Engine_FX_Chain& chain)
{
    auto* list = chain.host_param_list();
    if (list == nullptr)
        return;
    for (auto* p : *list)
    {
        delete p->parameter();
        delete p;
    }
    delete list;
}

DetachedChain::DetachedChain (double rate)
{
    for (int i = 0; i < SG_ROLE_COUNT; ++i)
        roles.push_back (new SG_Processor (nullptr, &bezier));
    chain.prepareToPlay (rate, 0);
}

DetachedChain::~DetachedChain()
{
    delete_detached_host_params (chain);
    for (auto* r : roles)
        delete r;
}

bool DetachedChain::load_built_in()
{
    return chain.build_from_structure_document (sorbel::resources::sharedStructureDocument(), &roles, false);
}
}
