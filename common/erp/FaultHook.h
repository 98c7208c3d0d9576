#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Object.h"

namespace erp {

// A call of a member that the middleware is told to fail, for tests.
struct Fault {
    std::string member;
    std::int64_t call = 1;  // the n-th call of the member in the process fails
    std::int32_t number = 0;
    std::string description;
    // Set for a call that answers oddly instead of failing: "empty" (a listing
    // with no element rather than Nothing or records), "nothing" (Nothing
    // whatever matches) or "unbounded" (a listing that ignores its bounds and
    // gives the company's records from the first).
    std::string answer = {};
};

// The faults of the store in use, counted per member over the whole process;
// every middleware object reports its calls here before it answers them.
class FaultHook {
public:
    static FaultHook& instance();

    // Takes the store's faults when they differ from the ones held (another
    // store, or a newer generation); the call counts then start again.
    void update(const std::string& storePath, std::int64_t generation,
                const std::function<std::vector<Fault>()>& loadFaults);
    void countCall(std::string_view member, std::string_view source) { if (!m_faults.empty()) countFaultyCall(member, source); }
    // The odd answer a fault set for the member's last call, once; "" when none.
    std::string takeAnswer(std::string_view member);

private:
    void countFaultyCall(std::string_view member, std::string_view source);

    std::string m_storePath;
    std::int64_t m_generation = -1;
    std::vector<Fault> m_faults;
    automation::CaseInsensitiveMap<std::int64_t> m_callCounts;
    automation::CaseInsensitiveMap<std::string> m_answers;
};

}  // namespace erp
