/*
 * Tests the data copy job's command line, whose items are joined and split at "{}". Parsing
 * rejects a bad line with the start error of its first fault and otherwise fills the job fields.
 * From these it derives whether the job is unattended or a remote request, and its calendar or
 * employee code. build and parse must round-trip, and connection-string helpers take the password
 * out of a command line and put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/automation/Error.h"
#include "common/jobs/DataCopyCommandLine.h"

namespace {

using jobs::DataCopyCommandLine;

std::string line(const std::vector<std::string>& items) { return jobs::joinCommandLine(items); }

// A valid ten-item baseline: table 7, method 2, request -1 (not remote), an empty copy parameter,
// platform 1 and instance 3.
std::vector<std::string> consoleItems() {
    return {"DSN=local;UID=sync;", "syncdb", "7", "2", "/var/log/sync", "bc01", "-1", "", "1", "3"};
}

// Positions count from 1, as the argument names in the error texts do; at() throws past the end.
std::vector<std::string> with(std::vector<std::string> items, std::size_t position, std::string value) {
    items.at(position - 1) = std::move(value);
    return items;
}

struct RejectedLine {
    const char* name;
    std::string commandLine;
    int number;
    std::string description;
};

// Fewer than seven items give 9999. Method values 0, 3 and a word give 2021003, and a bad request
// gives 2021004 unless the method is also bad, since the method is checked first. With seven to
// nine items the missing field is reported as error 9, with the count needed, 10 attended or 11
// unattended.
TEST(DataCopyCommandLine, RejectsBadLinesWithTheStartErrorOfTheFirstFault) {
    const RejectedLine cases[] = {
        {"empty line", "", 9999, "Invalid Number of Arguments, Expected 7 or More. \r\n Application cannot Start"},
        {"six items", "a{}b{}1{}1{}log{}bc", 9999,
         "Invalid Number of Arguments, Expected 7 or More. \r\n Application cannot Start"},
        {"method 3", line(with(consoleItems(), 4, "3")), 2021003,
         "Invalid value 3for argument four\r\n Application cannot Start"},
        {"method 0", line(with(consoleItems(), 4, "0")), 2021003,
         "Invalid value 0for argument four\r\n Application cannot Start"},
        {"method a word", line(with(consoleItems(), 4, "full")), 2021003,
         "Invalid value fullfor argument four\r\n Application cannot Start"},
        {"request a word", line(with(consoleItems(), 7, "abc")), 2021004,
         "Invalid value abcfor argument seven\r\nApplication cannot start"},
        {"platform 3", line(with(consoleItems(), 9, "3")), 2021005,
         "Invalid value 3for argument DatabasePlatform\r\n Application cannot Start"},
        {"method checked before request", line(with(with(consoleItems(), 7, "x"), 4, "9")), 2021003,
         "Invalid value 9for argument four\r\n Application cannot Start"},
        {"seven items miss the platform", "a{}b{}1{}1{}log{}bc{}-1", 9,
         "Subscript out of range: field 9 (DatabasePlatform) is missing; the job has 7 fields, 10 are needed (11 "
         "unattended)"},
        {"nine items miss the instance", "a{}b{}1{}1{}log{}bc{}-1{}{}1", 9,
         "Subscript out of range: field 10 (InstanceNo) is missing; the job has 9 fields, 10 are needed (11 "
         "unattended)"},
    };
    for (const RejectedLine& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DataCopyCommandLine::parse(c.commandLine);
            ADD_FAILURE() << "accepted";
        } catch (const automation::Error& error) {
            EXPECT_EQ(error.number(), c.number);
            EXPECT_EQ(error.description(), c.description);
            // Error 9 carries no start source, so the source is checked only for start errors.
            if (c.number != 9)
                EXPECT_EQ(error.source(), "Welm Data Copy - Start");
        }
    }
}

struct AcceptedLine {
    const char* name;
    std::vector<std::string> items;
    bool unattended;
    bool remote;
    std::int32_t requestId;
    std::int16_t instanceNo;
    std::string calendarCode;
    std::string employeeCode;
};

// An eleven-item line runs unattended and a twelve-item line does not. A request of 0 or more is
// remote unless the job is unattended, and an instance that is not a number reads as 0. Item 8
// becomes the calendar code for table 98 or the employee code for table 99, keeping its blanks,
// and is ignored for other tables.
TEST(DataCopyCommandLine, ReadsTheJobStateOfAcceptedLines) {
    std::vector<std::string> eleven = consoleItems();
    eleven.push_back("");
    std::vector<std::string> twelve = eleven;
    twelve.push_back("x");
    const AcceptedLine cases[] = {
        {"console job", consoleItems(), false, false, -1, 3, "", ""},
        {"remote request", with(consoleItems(), 7, "5"), false, true, 5, 3, "", ""},
        {"request zero is remote", with(consoleItems(), 7, "0"), false, true, 0, 3, "", ""},
        {"eleven items run unattended", eleven, true, false, -1, 3, "", ""},
        {"unattended is never remote", with(eleven, 7, "5"), true, false, 5, 3, "", ""},
        {"twelve items are attended", twelve, false, false, -1, 3, "", ""},
        {"instance not a number", with(consoleItems(), 10, "one"), false, false, -1, 0, "", ""},
        {"calendar keeps blanks", with(with(consoleItems(), 3, "98"), 8, " CAL 1 "), false, false, -1, 3, " CAL 1 ",
         ""},
        {"employee calendar", with(with(consoleItems(), 3, "99"), 8, " E10 "), false, false, -1, 3, "", " E10 "},
        {"code ignored for a table", with(consoleItems(), 8, "X"), false, false, -1, 3, "", ""},
    };
    for (const AcceptedLine& c : cases) {
        SCOPED_TRACE(c.name);
        const DataCopyCommandLine job = DataCopyCommandLine::parse(c.items);
        EXPECT_EQ(job.Unattended, c.unattended);
        EXPECT_EQ(job.isRemoteRequest(), c.remote);
        EXPECT_EQ(job.RequestID, c.requestId);
        EXPECT_EQ(job.InstanceNo, c.instanceNo);
        EXPECT_EQ(job.CalendarCode(), c.calendarCode);
        EXPECT_EQ(job.EmployeeCode(), c.employeeCode);
    }
}

TEST(DataCopyCommandLine, TrimsTextItemsAndReadsLeadingNumbers) {
    // Text items are trimmed, so " DSN=a; " gives "DSN=a;", and numbers read their leading digits,
    // so "12abc" gives 12.
    const DataCopyCommandLine job =
        DataCopyCommandLine::parse(" DSN=a; {} sch {}12abc{}2{} /logs {} bc {}-1{}{}2{}4");
    EXPECT_EQ(job.ConnString, "DSN=a;");
    EXPECT_EQ(job.DBName, "sch");
    EXPECT_EQ(job.TableID, 12);
    EXPECT_EQ(job.SyncMethod, 2);
    EXPECT_EQ(job.LogDirectory, "/logs");
    EXPECT_EQ(job.BusComponent, "bc");
    EXPECT_EQ(job.DatabasePlatform, 2);
}

TEST(DataCopyCommandLine, BuildsWhatItParses) {
    DataCopyCommandLine job;
    job.ConnString = "DSN=local;UID=sync;";
    job.DBName = "db";
    job.TableID = 99;
    job.SyncMethod = 2;
    job.LogDirectory = "/log";
    job.BusComponent = "bc";
    job.RequestID = 12;
    job.CopyParameter = " E1";
    job.DatabasePlatform = 2;
    job.InstanceNo = 4;
    // Fields are joined in command-line order, and " E1" keeps its leading blank.
    EXPECT_EQ(job.build(), "DSN=local;UID=sync;{}db{}99{}2{}/log{}bc{}12{} E1{}2{}4");
    for (bool unattended : {false, true}) {
        job.Unattended = unattended;
        // Table 99 makes " E1" the employee code, and the unattended flag must come back through
        // build and parse.
        const DataCopyCommandLine back = DataCopyCommandLine::parse(job.build());
        EXPECT_EQ(back.Unattended, unattended);
        EXPECT_EQ(back.EmployeeCode(), " E1");
        EXPECT_EQ(back.RequestID, 12);
        EXPECT_EQ(back.InstanceNo, 4);
    }
}

TEST(DataCopyCommandLine, SplitsAtEverySeparatorAndKeepsEmptyItems) {
    // An empty line is one empty item, and a trailing separator adds an empty last item.
    EXPECT_EQ(jobs::splitCommandLine(""), std::vector<std::string>{""});
    EXPECT_EQ(jobs::splitCommandLine("a{}{}b{}"), (std::vector<std::string>{"a", "", "b", ""}));
    // Only the two-character pair "{}" separates, so lone braces stay in the text.
    EXPECT_EQ(jobs::splitCommandLine("{a}{}"), (std::vector<std::string>{"{a}", ""}));
}

// The password is removed under PWD, pwd or Password, and a braced value with ';' and a doubled
// '}' is skipped whole. The result always ends in ';', so "UID=u" becomes "UID=u;".
TEST(ConnectionStringPassword, LeavesTheCommandLineWithoutPasswordAndAddsItBack) {
    struct Case {
        std::string full;
        std::string withoutPassword;
    } cases[] = {
        {"DSN=local;UID=sync;PWD=secret;", "DSN=local;UID=sync;"},
        {"DSN=local;pwd={se;cr}}et};UID=u", "DSN=local;UID=u;"},
        {"DSN=local;UID=sync;", "DSN=local;UID=sync;"},
        {"DSN=local;Password=x;", "DSN=local;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(jobs::connectionStringWithoutPassword(c.full), c.withoutPassword);
    }
    // A password holding ';' or '}' is braced with each '}' doubled, so "s;x}" becomes "{s;x}}}".
    EXPECT_EQ(jobs::connectionStringWithPassword("DSN=a;UID=u;", "s;x}"), "DSN=a;UID=u;PWD={s;x}}};");
    EXPECT_EQ(jobs::connectionStringWithPassword("DSN=a;UID=u", "plain"), "DSN=a;UID=u;PWD=plain;");
    // A password already present is kept, and the given one is ignored.
    EXPECT_EQ(jobs::connectionStringWithPassword("DSN=a;PWD=given;", "other"), "DSN=a;PWD=given;");
    // An empty password adds no PWD pair.
    EXPECT_EQ(jobs::connectionStringWithPassword("DSN=a;", ""), "DSN=a;");
}

}  // namespace
