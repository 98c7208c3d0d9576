#include "common/erp/QelEntities.h"

namespace erp {

// Each group's descriptors live in a file of their own (QelEntitiesI.cpp, ...)
// and are joined here.
const std::vector<EntityDescriptor>& qelEntities() {
    static const std::vector<EntityDescriptor> entities = [] {
        std::vector<EntityDescriptor> all;
        for (auto group : {&qelEntitiesI})
            for (EntityDescriptor& descriptor : group())
                all.push_back(std::move(descriptor));
        return all;
    }();
    return entities;
}

}  // namespace erp
