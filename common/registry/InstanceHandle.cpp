/*
 * Exposes the process-wide instance registry to late-bound callers: invoke dispatches AddInstance,
 * getInstance and RemoveInstance by name through a static member table to the registry's free
 * functions, and registerInstanceHandle binds the ProgID to a factory.
 */
#include "common/registry/InstanceHandle.h"

#include "common/registry/InstanceRegistry.h"
#include "common/registry/RegistryNames.h"

namespace registry {

using automation::Args;
using automation::Variant;

Variant InstanceHandle::invoke(std::string_view member, automation::CallType type, Args& args) {
    static const automation::MemberTable<InstanceHandle> table{
        {"AddInstance",
         {[](InstanceHandle&, Args& a) { return Variant(addInstance(automation::requireObject(a[0], "AddInstance"))); },
          nullptr, 1, 1}},
        {"getInstance", {[](InstanceHandle&, Args& a) { return Variant(getInstance(automation::CInt(a[0]))); }, nullptr, 1, 1}},
        {"RemoveInstance",
         {[](InstanceHandle&, Args& a) {
              removeInstance(automation::CInt(a[0]));
              return Variant();
          },
          nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

void registerInstanceHandle() {
    // Each creation yields a new, stateless object, and all of them reach the same process-wide
    // registry.
    automation::registerProgId(kInstanceHandleProgId, [] { return std::make_shared<InstanceHandle>(); });
}

}  // namespace registry
