#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// The program's own sqlite3_column_text stands in front of SQLite's for
// floating-point values; SQLite's sqlite3_exec and sqlite3_get_table reach it
// too. A text it hands out must stay where it is until the statement steps,
// resets or finalizes, as SQLite's own does: sqlite3_exec reads every column
// before it hands the texts over. Under AddressSanitizer a text that moved is
// a heap-use-after-free here.

namespace {

const char* const kQuery = "SELECT 0.1, 0.30000000000000004, 2.5, 'text', 7, 1e300 UNION ALL SELECT 0.2, 3.0, -0.5, 'x', 8, 5e-324";
const std::vector<std::vector<std::string>> kExpected = {
    {"0.1", "0.30000000000000004", "2.5", "text", "7", "1.0e+300"},
    {"0.2", "3.0", "-0.5", "x", "8", "5.0e-324"},
};

class Memory {
public:
    Memory() { EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK); }
    ~Memory() { sqlite3_close(m_db); }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

int collect(void* rows, int columns, char** values, char**) {
    auto& all = *static_cast<std::vector<std::vector<std::string>>*>(rows);
    all.emplace_back();
    for (int i = 0; i < columns; ++i)
        all.back().emplace_back(values[i] ? values[i] : "NULL");
    return 0;
}

TEST(SqliteRealText, TextsOfEveryColumnOfARowStayWhileTheRowIsRead) {
    Memory memory;
    std::vector<std::vector<std::string>> rows;
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(memory.db(), kQuery, collect, &rows, &error), SQLITE_OK) << (error ? error : "");
    EXPECT_EQ(rows, kExpected);

    char** table = nullptr;
    int rowCount = 0, columnCount = 0;
    ASSERT_EQ(sqlite3_get_table(memory.db(), kQuery, &table, &rowCount, &columnCount, &error), SQLITE_OK);
    ASSERT_EQ(rowCount, 2);
    ASSERT_EQ(columnCount, 6);
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < columnCount; ++c)
            EXPECT_EQ(std::string(table[(r + 1) * columnCount + c]), kExpected[r][c]) << r << "/" << c;
    sqlite3_free_table(table);

    // Each pointer kept, in the order of reading, and read after the last
    // column was read (and read again).
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(memory.db(), kQuery, -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    std::vector<const unsigned char*> kept;
    for (int c = 0; c < 6; ++c)
        kept.push_back(sqlite3_column_text(statement, c));
    for (int c = 5; c >= 0; --c)
        EXPECT_EQ(sqlite3_column_bytes(statement, c), static_cast<int>(kExpected[0][c].size()));
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept[c])), kExpected[0][c]) << c;
    sqlite3_finalize(statement);
}

}  // namespace
