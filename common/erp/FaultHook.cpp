/*
 * Decides, per member name, whether a middleware call fails or answers oddly, using the faults
 * loaded for the store in use and held in one process-wide instance. update swaps in new faults
 * only when the store or its generation changes. countFaultyCall counts calls per member, and on
 * the call number a fault names it either stores that fault's answer for takeAnswer to hand out
 * once or raises its error.
 */
#include "common/erp/FaultHook.h"

#include "common/automation/Error.h"

namespace erp {

FaultHook& FaultHook::instance() {
    static FaultHook hook;
    return hook;
}

void FaultHook::update(const std::string& storePath, std::int64_t generation,
                       const std::function<std::vector<Fault>()>& loadFaults) {
    if (storePath == m_storePath && generation == m_generation)
        return;
    m_storePath = storePath;
    m_generation = generation;
    m_faults = loadFaults();
    // The new faults count calls from the first again, and any answers still pending from the old
    // faults are dropped.
    m_callCounts.clear();
    m_answers.clear();
}

void FaultHook::countFaultyCall(std::string_view member, std::string_view source) {
    const Fault* match = nullptr;
    for (const Fault& fault : m_faults)
        if (automation::equalsIgnoreCase(fault.member, member)) {
            match = &fault;
            break;
        }
    if (!match)
        return;
    const std::int64_t count = ++m_callCounts[std::string(member)];
    for (const Fault& fault : m_faults)
        if (fault.call == count && automation::equalsIgnoreCase(fault.member, member)) {
            if (!fault.answer.empty()) {
                m_answers[std::string(member)] = fault.answer;
                return;
            }
            automation::raise(fault.number, std::string(source), fault.description);
        }
}

std::string FaultHook::takeAnswer(std::string_view member) {
    const auto it = m_answers.find(member);
    if (it == m_answers.end())
        return {};
    std::string answer = std::move(it->second);
    m_answers.erase(it);
    return answer;
}

}  // namespace erp
