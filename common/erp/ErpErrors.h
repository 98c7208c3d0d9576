#pragma once

#include <cstdint>
#include <string>

namespace erp {

// Numbers of the middleware's own errors: COM-style, above the object error
// base (0x80040000), so they never collide with the runtime's small numbers.
enum class ErpError : std::int32_t {
    StoreUnavailable = -2147221504 + 1001,  // no store configured, or it cannot be opened
    UnknownBusComponent = -2147221504 + 1002,
    NotInitialized = -2147221504 + 1003,     // a manager used before Initialize
    BadArguments = -2147221504 + 1004,       // wrong number or kind of bounds
    UnknownField = -2147221504 + 1005,       // an audit field name the entity does not have
    NoSuchElement = -2147221504 + 1006,      // nextElement after the last element
    UnknownCallId = -2147221504 + 1007,      // a calendar page asked for with a call id never handed out
    UnknownEntity = -2147221504 + 1008,
    UnknownAttribute = -2147221504 + 1009,
    StoreFailure = -2147221504 + 1010,       // the store's database reported an error
    RecordExists = -2147221504 + 1011,
    RecordMissing = -2147221504 + 1012,
};

[[noreturn]] void raiseErp(ErpError error, std::string source, std::string description);

}  // namespace erp
