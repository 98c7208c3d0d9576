/*
 * Tests the paged calendar listing and the changed-codes query of Calendars.CalendarManager.
 * addPeriods writes generated periods straight into the store inside one transaction. fetch calls
 * ListUTCActualCalendarForVUX repeatedly, feeding each page's call id and set-complete flag back
 * through the same Args until a page reports completion. The tests cover page sizes, the date
 * window, the getters of a single period, a call id never handed out, and which codes count as
 * changed within a window.
 */
#include "common/erp/ErpErrors.h"
#include "common/erp/JavaDate.h"
#include "tests/erp/ErpTestStore.h"

using automation::Args;
using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;

// Fixture adding period generation and page-by-page fetching to the shared test store.
class ErpCalendar : public ErpTestStore {
protected:
    // `count` periods of the code from 1 June 2026, two a day (8:00 and 13:00).
    void addPeriods(const char* code, int count, const char* type = "WORK") {
        const erp::Entity& periods = entity("Calendars");
        // All inserts run inside one transaction that is committed once, after the loop.
        erp::Store::Transaction transaction(*m_store);
        for (int i = 0; i < count; ++i) {
            // The day advances every second period: i = 0 and 1 fall on 1 June and i = 2 and 3 on
            // 2 June, so 10 periods cover 1 to 5 June.
            const DateTime day = DateTime::fromParts(2026, 6, 1 + i / 2);
            // Even periods start at 800 and odd ones at 1300; each ends 400 later, at 1200 or
            // 1700, and ustm adds start / 100 hours to the day, so 800 gives 28800 seconds.
            const std::int16_t start = i % 2 ? 1300 : 800;
            m_store->insertWithoutAudit(
                periods, Company,
                erp::Store::makeRecord(periods, {{"ccal", code},
                                                 {"ract", type},
                                                 {"stdt", day.format("yyyy/mm/dd")},
                                                 {"sttm", start},
                                                 {"endt", day.format("yyyy/mm/dd")},
                                                 {"entm", std::int16_t(start + 400)},
                                                 {"ustm", day.addSeconds(start / 100 * 3600)}}));
        }
        transaction.commit();
    }

    // A page as seen by the test: the number of periods it holds and the set-complete flag it
    // reports.
    struct Page {
        int size;
        std::string setComplete;
        bool operator==(const Page&) const = default;
    };

    // Fetches a code page by page as the calendar copies do; Nothing gives no page.
    std::vector<Page> fetch(const ObjectPtr& manager, const std::string& code, std::int32_t pageSize,
                            const std::string& from = "2026-01-01", const std::string& to = "2038-06-01") {
        std::vector<Page> pages;
        // Positions 9 and 10 carry the call id and the set-complete flag, 0 and "N" for a first
        // call; the loop rewrites them from each page.
        Args args{Variant(code), Variant(code), Variant(""), Variant("ZZZZZZ"), Variant(from), Variant(to),
                  Variant(std::int16_t(0)), Variant(std::int16_t(2400)), Variant(pageSize),
                  Variant(std::int32_t(0)), Variant("N")};
        while (true) {
            const Variant page = manager->callWith("ListUTCActualCalendarForVUX", args);
            if (page.isNothing())
                return pages;
            const ObjectPtr list = page.toObject()->call("getUTCActualCalendarForVUXWrapper").toObject();
            pages.push_back({list->call("sizeActualCalendar").toInt32(), page.toObject()->call("getSetComplete").toString()});
            // More than 10 pages ends the loop, so paging that never completes fails the
            // comparison instead of hanging.
            if (pages.back().setComplete == "Y" || pages.size() > 10)
                return pages;
            args[9] = Variant(page.toObject()->call("getCallId").toInt32());
            args[10] = Variant(page.toObject()->call("getSetComplete").toString());
        }
    }
};

// With pages of 750, CAL1's 1600 periods split into 750, 750 and 100, and only the last page says
// Y. A code without periods gets Nothing on the first call and so no pages.
TEST_F(ErpCalendar, PagesFollowTheCallIdUntilTheLastOneSaysComplete) {
    addPeriods("CAL1", 1600);
    addPeriods("CAL2", 750);
    addPeriods("CAL3", 3);
    const ObjectPtr manager = this->manager("Calendars.CalendarManager");
    struct Case {
        const char* code;
        std::vector<Page> expected;
    } cases[] = {
        {"CAL1", {{750, "N"}, {750, "N"}, {100, "Y"}}},
        {"CAL2", {{750, "Y"}}},
        {"CAL3", {{3, "Y"}}},
        {"NONE", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fetch(manager, c.code, 750), c.expected) << c.code;
}

// Both window dates are inclusive: 2 and 3 June give two periods each, 4 in all, and from 5 June
// only the last day's 2 remain.
TEST_F(ErpCalendar, TheDateWindowAndTimesOfDayBoundThePeriods) {
    addPeriods("CAL1", 10);  // 1 to 5 June 2026
    const ObjectPtr manager = this->manager("Calendars.CalendarManager");
    EXPECT_EQ(fetch(manager, "CAL1", 750, "2026-06-02", "2026-06-03"), (std::vector<Page>{{4, "Y"}}));
    EXPECT_EQ(fetch(manager, "CAL1", 750, "2026-06-05", "2038-02-29"), (std::vector<Page>{{2, "Y"}}));
    EXPECT_TRUE(fetch(manager, "CAL1", 750, "2026-06-06", "2038-02-29").empty());
}

// One period exists at index 0, starting at 800 and ending at 1200, with a UTC start of 8:00 on 1
// June.
TEST_F(ErpCalendar, PeriodsAnswerTheirGetters) {
    addPeriods("CAL1", 1);
    const ObjectPtr manager = this->manager("Calendars.CalendarManager");
    Args args{Variant("CAL1"), Variant("CAL1"), Variant(""), Variant("ZZZZZZ"), Variant("2026-01-01"),
              Variant("2038-01-01"), Variant(std::int16_t(0)), Variant(std::int16_t(2400)), Variant(750),
              Variant(std::int32_t(0)), Variant("N")};
    const ObjectPtr list =
        manager->callWith("ListUTCActualCalendarForVUX", args).toObject()->call("getUTCActualCalendarForVUXWrapper").toObject();
    Args index{Variant(std::int16_t(0))};
    const ObjectPtr period = list->callWith("getActualCalendarAt", index).toObject();
    EXPECT_EQ(period->call("getCalendar").toString(), "CAL1");
    EXPECT_EQ(period->call("getavailabilityType").toString(), "WORK");
    EXPECT_EQ(period->call("getStartDate").toString(), "2026/06/01");
    EXPECT_EQ(period->call("getStartTime"), Variant(std::int16_t(800)));
    EXPECT_EQ(period->call("getEndTime"), Variant(std::int16_t(1200)));
    const auto utcStart = std::dynamic_pointer_cast<erp::JavaDate>(period->call("getStartutcdate").toObject());
    ASSERT_TRUE(utcStart);
    EXPECT_EQ(utcStart->dateTime(), DateTime::fromParts(2026, 6, 1, 8));
    // callWith writes the set-complete flag back into args, so a single complete page leaves "Y"
    // there.
    EXPECT_EQ(args[10].toString(), "Y");
    // Index 1 lies past the one-element list.
    Args outside{Variant(std::int16_t(1))};
    EXPECT_EQ(errorNumberOf([&] { list->callWith("getActualCalendarAt", outside); }),
              static_cast<int>(erp::ErpError::BadArguments));
}

// The call id is one no earlier page handed out.
TEST_F(ErpCalendar, AnUnknownCallIdIsAnError) {
    addPeriods("CAL1", 5);
    const ObjectPtr manager = this->manager("Calendars.CalendarManager");
    Args args{Variant("CAL1"), Variant("CAL1"), Variant(""), Variant("ZZZZZZ"), Variant("2026-01-01"),
              Variant("2038-01-01"), Variant(std::int16_t(0)), Variant(std::int16_t(2400)), Variant(750),
              Variant(std::int32_t(4711)), Variant("N")};
    EXPECT_EQ(errorNumberOf([&] { manager->callWith("ListUTCActualCalendarForVUX", args); }),
              static_cast<int>(erp::ErpError::UnknownCallId));
}

TEST_F(ErpCalendar, ChangedCodesAreThoseChangedWithinTheWindow) {
    // These inserts and the update carry audit times, unlike the periods written by addPeriods.
    constexpr std::int64_t T = 1780315200;  // 1 June 2026 12:00:00 UTC
    const erp::Entity& periods = entity("Calendars");
    auto period = [&](const char* code) {
        return erp::Store::makeRecord(periods, {{"ccal", code}, {"ract", "WORK"}, {"stdt", "2026/06/01"}, {"sttm", std::int16_t(800)}});
    };
    m_store->insert(periods, Company, period("CAL1"), T);
    m_store->insert(periods, Company, period("CAL2"), T + 30);
    m_store->update(periods, Company, period("CAL1"), T + 31);
    // ZZZ changes inside the window, at T+10, but lies outside the code range CAL1 to CAL9.
    m_store->insert(periods, Company, period("ZZZ"), T + 10);
    const ObjectPtr manager = this->manager("Calendars.CalendarManager");
    auto changed = [&](std::int64_t from, std::int64_t to, std::string first = "CAL1", std::string last = "CAL9") {
        // JavaDate takes milliseconds; the window's end gets 999 extra so that every change within
        // the last second counts.
        return drain(manager->call("ListChangedCalendarCodes", first, last, std::make_shared<erp::JavaDate>(from * 1000),
                                   std::make_shared<erp::JavaDate>(to * 1000 + 999)),
                     [](automation::Object& element) { return element.call("getCalendarCode").toString(); });
    };
    EXPECT_EQ(changed(T, T + 31), (std::vector<std::string>{"CAL1", "CAL2"}));
    EXPECT_EQ(changed(T + 30, T + 30), std::vector<std::string>{"CAL2"});
    // Opening the code range admits ZZZ. The codes come back sorted by code rather than by change
    // time, and CAL1 appears once although it changed twice.
    EXPECT_EQ(changed(T, T + 31, "", maxKey(6)), (std::vector<std::string>{"CAL1", "CAL2", "ZZZ"}));
    // Nothing changed between T+32 and T+99, and the query answers Nothing rather than an empty
    // enumeration.
    EXPECT_TRUE(manager->call("ListChangedCalendarCodes", "CAL1", "CAL9", std::make_shared<erp::JavaDate>((T + 32) * 1000),
                              std::make_shared<erp::JavaDate>((T + 99) * 1000))
                    .isNothing());
}
