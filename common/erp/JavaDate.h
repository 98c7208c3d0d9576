#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "common/automation/DateTime.h"
#include "common/automation/Object.h"

namespace erp {

// "java:java.util.Date": an instant in milliseconds since 1970 UTC whose
// fields are read and set in local time with java.util.Date's lenient rules
// (year from 1900, month from 0, a field out of range carries into the next).
class JavaDate : public automation::Object {
public:
    static constexpr const char* Moniker = "java:java.util.Date";

    JavaDate();  // the current time, milliseconds included
    explicit JavaDate(std::int64_t epochMillis) : m_epochMillis(epochMillis) {}
    // The instant whose local fields are `local` (milliseconds 0).
    static std::shared_ptr<JavaDate> fromLocal(const automation::DateTime& local);

    std::int64_t epochMillis() const { return m_epochMillis; }
    // Whole seconds since 1970 UTC (milliseconds dropped).
    std::int64_t epochSeconds() const;
    // The local date and time to the second, as the rest of the system holds dates.
    automation::DateTime dateTime() const;

    std::string className() const override { return "java.util.Date"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::tm localFields() const;
    void setLocalField(int std::tm::*field, std::int32_t value);
    std::int32_t timezoneOffsetMinutes() const;

    std::int64_t m_epochMillis = 0;
};

}  // namespace erp
