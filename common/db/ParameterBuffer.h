#pragma once

#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "common/automation/Variant.h"
#include "common/db/Dialect.h"

namespace db {

// The bound memory of one statement parameter. The value is rewritten in place
// for every execution; the driver is told again (SQLBindParameter) only when
// the type or the buffer changes, which keeps repeated inserts cheap.
class ParameterBuffer {
public:
    // Fills the buffer from `value`; returns the result of SQLBindParameter,
    // or SQL_SUCCESS when the binding still fits.
    SQLRETURN bind(SQLHSTMT stmt, SQLUSMALLINT number, const automation::Variant& value, const Dialect& dialect);

private:
    struct Binding {
        SQLSMALLINT cType = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN columnSize = 0;
        SQLSMALLINT digits = 0;
        SQLPOINTER buffer = nullptr;
        SQLLEN bufferLength = 0;
        bool operator==(const Binding&) const = default;
    };
    Binding setNull();
    Binding setText(std::string_view text, SQLSMALLINT sqlType, SQLSMALLINT digits = 0);
    Binding setDate(const automation::DateTime& date, const Dialect& dialect);

    union {
        SQLSMALLINT m_int16;
        SQLINTEGER m_int32;
        SQLDOUBLE m_double;
        SQL_TIMESTAMP_STRUCT m_timestamp;
    };
    std::vector<char> m_text;
    SQLLEN m_indicator = 0;
    Binding m_bound;
    bool m_isBound = false;
};

}  // namespace db
