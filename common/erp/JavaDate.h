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
    explicit JavaDate(std::int64_t epochMillis);
    // The instant whose local fields are `local` (milliseconds 0).
    static std::shared_ptr<JavaDate> fromLocal(const automation::DateTime& local);

    std::int64_t epochMillis() const;
    // Whole seconds since 1970 UTC (milliseconds dropped).
    std::int64_t epochSeconds() const;
    // The local date and time to the second, as the rest of the system holds dates.
    automation::DateTime dateTime() const;

    std::string className() const override { return "java.util.Date"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    void setLocalField(int std::tm::*field, std::int32_t value);
    std::int32_t timezoneOffsetMinutes() const;
    // Settles the instant of fields set from a local date (mktime, which also
    // normalizes them).
    void settle() const;

    mutable std::int64_t m_epochMillis = 0;
    // The local fields, kept with the instant: record dates are read field by
    // field far more often than they are set or turned into instants, and
    // local time conversions are costly, so a date made from local fields
    // finds its instant only when asked for it.
    mutable std::tm m_fields{};
    mutable bool m_settled = true;
};

}  // namespace erp
