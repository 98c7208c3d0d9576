#include "copy_server/qel/QelMember.h"

#include "common/automation/Variant.h"

namespace qel {

std::string failedText(const std::string& what) { return " Copy of " + what + " from Pellora ERP to Local DB failed"; }

QelErrors same(const std::string& source, const std::string& what) {
    return {{source, failedText(what)}, {source, failedText(what)}, source};
}

copyengine::AuditParameter textKey(const std::string& field, int width) {
    return {field, "", copyengine::maxKey(width)};
}

// Each group of members keeps its rows in a file of its own (QelMembersI.cpp,
// ...) and is joined here; the run of all tables goes by table id, not by
// this order.
const std::vector<QelMember>& qelMembers() {
    static const std::vector<QelMember> members = [] {
        std::vector<QelMember> all;
        for (auto group : {&qelMembersI, &qelMembersII, &qelMembersIII})
            for (QelMember& member : group())
                all.push_back(std::move(member));
        return all;
    }();
    return members;
}

const QelMember* findQelMember(std::string_view dispatchName) {
    for (const QelMember& member : qelMembers())
        if (automation::equalsIgnoreCase(member.copy.dispatchName, dispatchName))
            return &member;
    return nullptr;
}

}  // namespace qel
