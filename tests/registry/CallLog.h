#pragma once

#include <string>
#include <string_view>

#include "common/automation/Variant.h"

// Appends one line per call to a file, naming each argument's type as it
// arrived: "UpdateSyncStatus(Long 5, Integer 3)".
class CallLog {
public:
    explicit CallLog(std::string path) : m_path(std::move(path)) {}
    void record(std::string_view member, const automation::Args& args) const;

private:
    std::string m_path;
};

std::string describe(const automation::Variant& value);
