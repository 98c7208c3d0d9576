/*
 * Gives automation callers a directory service through the member getDirectoryService, counting
 * each call with the fault hook before dispatch.
 */
#include "common/erp/DirectoryServiceProvider.h"

#include "common/erp/DirectoryService.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant DirectoryServiceProvider::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = DirectoryServiceProvider;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"getDirectoryService", {[](Self&, Args&) { return Variant(std::make_shared<DirectoryService>()); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
