#pragma once

#include "common/automation/Object.h"

namespace registry {

// The instance registry as a late-bound object, created by the ProgID
// "Halvik.InstanceHandle":
//   AddInstance(handler)  registers the console's message handler, returns N (Integer)
//   getInstance(N)        the console N's message handler, or Nothing
//   RemoveInstance(N)     drops the registration of N
// Entries belong to the process, not to this object, so a freshly created
// registry object sees every console on the bus.
class InstanceHandle : public automation::Object {
public:
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "InstanceHandle"; }
};

// Makes "Halvik.InstanceHandle" known to CreateObject.
void registerInstanceHandle();

}  // namespace registry
