// Base64 pieces of the built-in structure document. The document itself is produced by the chain's
// generator together with the slots it describes; until then the build carries no pieces and the
// chain starts without slots.
#include "resources/StructureDocument.h"

namespace sorbel::resources
{
Base64Pieces structureDocumentPieces() noexcept { return { nullptr, 0 }; }
}
