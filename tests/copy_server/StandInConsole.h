#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/automation/Object.h"

// The console as the copy server sees it on the session bus: a message
// handler (and, when asked, a remote-request receiver) registered in the
// instance registry, recording every call as "member|argument|...". The time
// argument of the message and alert box calls is left out.
class StandInConsole {
public:
    explicit StandInConsole(bool withExternRequests = true);
    ~StandInConsole();

    std::int16_t number() const { return m_number; }
    const std::vector<std::string>& calls() const { return *m_calls; }
    const std::vector<std::string>& remoteCalls() const { return *m_remoteCalls; }

private:
    std::shared_ptr<std::vector<std::string>> m_calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> m_remoteCalls = std::make_shared<std::vector<std::string>>();
    std::int16_t m_number = 0;
};
