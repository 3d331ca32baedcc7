/*
 * Fills the role list its chain already points to, prepares that chain, and loads the shared
 * structure document on request.
 */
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
        // Reached through p, so it must go before p does.
        delete p->parameter();
        delete p;
    }
    delete list;
}

DetachedChain::DetachedChain (double rate)
{
    for (int i = 0; i < SG_ROLE_COUNT; ++i)
    {
        role_placeholders.push_back (std::make_unique<SG_Processor> (nullptr, &bezier));
        roles.push_back (role_placeholders.back().get());
    }
    chain.prepareToPlay (rate, 0);
}

DetachedChain::~DetachedChain()
{
    // Members are destroyed only after this body, so the chain can still give its list here.
    delete_detached_host_params (chain);
}

bool DetachedChain::load_built_in()
{
    return chain.build_from_structure_document (sorbel::resources::sharedStructureDocument(), &roles, false);
}
}
