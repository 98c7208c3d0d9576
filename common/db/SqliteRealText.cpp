// The SQLite ODBC driver reads every value of a result as text
// (sqlite3_column_text) and converts that text to what its caller asks for.
// SQLite writes a floating-point value with 15 significant digits, so a
// number read back through the driver, even as SQL_C_DOUBLE, can differ from
// the number stored (0.30000000000000004 reads as 0.3) and from what
// PostgreSQL gives back. The program provides these three functions in front
// of SQLite's (the build exports them, so the driver loaded later binds to
// them): a floating-point value's text is its shortest text that reads back
// as the same double, in SQLite's own form (a point or exponent always
// there: "3.0", "1.0e+300"). Every other value is SQLite's own text.

#include <dlfcn.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ColumnText = const unsigned char* (*)(sqlite3_stmt*, int);
using ColumnBytes = int (*)(sqlite3_stmt*, int);
using Finalize = int (*)(sqlite3_stmt*);

// The texts handed out, per statement and column; they live until the
// column is read again or the statement is finalized, as SQLite's own do.
// A deque, so that reading a later column never moves the text of an earlier
// one (sqlite3_exec hands out all columns' texts before it reads any).
// Never destroyed: a statement may be finalized while the program exits.
struct HandedOutTexts {
    std::mutex mutex;
    std::unordered_map<sqlite3_stmt*, std::deque<std::string>> byStatement;
};
HandedOutTexts& handedOut() {
    static auto* texts = new HandedOutTexts;
    return *texts;
}

std::string exactText(double value) {
    char buffer[40];
    std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (text.find_first_of(".") == std::string::npos) {
        const std::size_t exponent = text.find('e');
        text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    }
    return text;
}

// Nullptr when SQLite's own text stands.
const std::string* realText(sqlite3_stmt* statement, int column) {
    if (!statement || column < 0 || sqlite3_column_type(statement, column) != SQLITE_FLOAT)
        return nullptr;
    const double value = sqlite3_column_double(statement, column);
    if (!std::isfinite(value))
        return nullptr;
    HandedOutTexts& all = handedOut();
    std::lock_guard lock(all.mutex);
    std::deque<std::string>& texts = all.byStatement[statement];
    if (texts.size() <= static_cast<std::size_t>(column))
        texts.resize(static_cast<std::size_t>(column) + 1);
    // The same text again keeps its place: a pointer handed out stays good.
    std::string& slot = texts[static_cast<std::size_t>(column)];
    if (std::string text = exactText(value); text != slot)
        slot = std::move(text);
    return &slot;
}

}  // namespace

extern "C" const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column) {
    static const auto sqliteText = next<ColumnText>("sqlite3_column_text");
    if (const std::string* text = realText(statement, column))
        return reinterpret_cast<const unsigned char*>(text->c_str());
    return sqliteText(statement, column);
}

extern "C" int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
    static const auto sqliteBytes = next<ColumnBytes>("sqlite3_column_bytes");
    if (const std::string* text = realText(statement, column))
        return static_cast<int>(text->size());
    return sqliteBytes(statement, column);
}

extern "C" int sqlite3_finalize(sqlite3_stmt* statement) {
    static const auto sqliteFinalize = next<Finalize>("sqlite3_finalize");
    {
        HandedOutTexts& all = handedOut();
        std::lock_guard lock(all.mutex);
        all.byStatement.erase(statement);
    }
    return sqliteFinalize(statement);
}
