/*
 * Tests the manager listings against the shared store. List variants filter by inclusive key and
 * field ranges, answer Nothing when no record matches, and otherwise return an enumeration that
 * drain turns into strings. The file covers text order with code 127 and multi-byte keys, numeric
 * and double keys, paging across BusinessObjectEnumeration::PageSize and the store's auditPage
 * continuation. It also covers the company boundary, error numbers for misuse, case-blind getters,
 * prog id registration and injected faults.
 */
#include <algorithm>

#include "common/erp/BusinessObjectEnumeration.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/JavaDate.h"
#include "tests/erp/ErpTestStore.h"

using automation::Args;
using automation::Variant;

namespace {

std::string serviceType(automation::Object& record) {
    return record.call("getServiceType").toString();
}

std::string activityKey(automation::Object& record) {
    return record.call("getServiceOrder").toString() + "/" + record.call("getActivityLineNumber").toString();
}

}  // namespace

class ErpListing : public ErpTestStore {};

// Texts compare by code point, except that the character of code 127 ranks
// above every other: n of them bound every key of up to n characters.
TEST_F(ErpListing, TextKeyBoundsAreInclusiveAndCodeOneTwentySevenRanksAboveEveryLetter) {
    const std::string del1 = maxKey(1), del3 = maxKey(3);
    // delUmlaut is the code-127 character followed by a two-byte letter, so it has two characters;
    // del3 has three.
    const std::string umlaut = "\xc3\x84", oe1 = "\xc3\x96" "1", emoji = "\xf0\x9f\x98\x80", delUmlaut = del1 + umlaut;
    for (const std::string& key : {std::string(), std::string(" A"), std::string("A"), std::string("A'B"),
                                   std::string("ZZZ"), std::string("a"), std::string("~~~"), del3, umlaut, oe1, emoji,
                                   delUmlaut})
        insert("ServiceTypes", {{"cstp", key}, {"desc", "Type"}});
    const auto manager = this->manager("ServiceTypes.ServiceTypesManager");
    // maxKey(2) admits delUmlaut but not del3, because a bound of n code-127 characters covers
    // keys of up to n characters. del1 admits neither, and every key starting below code 127
    // passes all three bounds.
    struct Case {
        std::string from, to;
        std::vector<std::string> expected;  // in byte order; empty: the listing is Nothing
    } cases[] = {
        {"", del3, {"", " A", "A", "A'B", "ZZZ", "a", "~~~", del3, delUmlaut, umlaut, oe1, emoji}},
        {"", del1, {"", " A", "A", "A'B", "ZZZ", "a", "~~~", umlaut, oe1, emoji}},
        {"", maxKey(2), {"", " A", "A", "A'B", "ZZZ", "a", "~~~", delUmlaut, umlaut, oe1, emoji}},
        {"A", "A", {"A"}},
        {"A", "Z", {"A", "A'B"}},
        {"", "", {""}},
        {del3, del3, {del3}},
        {"b", "z", {}},
        {umlaut, umlaut, {umlaut}},
        {umlaut, "\xc3\x9c", {umlaut, oe1}},  // Ä to Ü
        {"~", del1, {"~~~", umlaut, oe1, emoji}},
        {"Z", "a", {"ZZZ", "a"}},
        // Bounds beyond ASCII: keys of code 127 lie above "Ä" though below it in byte order.
        {umlaut, del3, {del3, delUmlaut, umlaut, oe1, emoji}},
        {"", umlaut, {"", " A", "A", "A'B", "ZZZ", "a", "~~~", umlaut}},
        {oe1, oe1, {oe1}},
    };
    // Each case checks that the listing is Nothing exactly when no key matches, then drains the
    // matching keys in order.
    for (const Case& c : cases) {
        const Variant listing = manager->call("List", c.from, c.to);
        EXPECT_EQ(listing.isNothing(), c.expected.empty()) << c.from << ".." << c.to;
        EXPECT_EQ(drain(listing, serviceType), c.expected) << c.from << ".." << c.to;
    }
}

TEST_F(ErpListing, NumericKeysAndStatusRangesAreInclusive) {
    struct Row {
        const char* order;
        std::int32_t line, status;
    } rows[] = {{"100", 0, 5}, {"100", 9999, 35}, {"100", 10, 23}, {"200", 5, 25}};
    for (const Row& row : rows)
        insert("ServiceOrderActivities", {{"orno", row.order}, {"acln", row.line}, {"asta", row.status}});
    const auto manager = this->manager("ServiceOrderActivities.ServiceOrderActivitiesManager");
    struct Case {
        std::string fromOrder, toOrder;
        std::int16_t fromLine, toLine;
        std::int32_t fromStatus, toStatus;
        std::vector<std::string> expected;
    } cases[] = {
        {"", maxKey(9), 0, 9999, 5, 35, {"100/0", "100/10", "100/9999", "200/5"}},
        {"", maxKey(9), 1, 9998, 5, 35, {"100/10", "200/5"}},
        {"", maxKey(9), 0, 9999, 23, 25, {"100/10", "200/5"}},
        {"100", "100", 9999, 9999, 35, 35, {"100/9999"}},
        {"", maxKey(9), 0, 9999, 36, 99, {}},
    };
    for (const Case& c : cases) {
        const Variant listing = manager->call("ListserviceOrderactivities", c.fromOrder, c.toOrder, c.fromLine,
                                              c.toLine, c.fromStatus, c.toStatus);
        EXPECT_EQ(drain(listing, activityKey), c.expected) << c.fromLine << ".." << c.toLine;
        EXPECT_EQ(listing.isNothing(), c.expected.empty());
    }
}

TEST_F(ErpListing, DoubleKeysListByValue) {
    for (double minutes : {0.0, 12.345, 99999.9999})
        insert("PriorityTimeScale", {{"sltt", minutes}});
    const auto manager = this->manager("PriorityTimeScale.PriorityTimeScaleManager");
    auto minutes = [](automation::Object& record) { return record.call("getSolutionTimeInMinutes").toString(); };
    EXPECT_EQ(drain(manager->call("List", 0.0, 99999.9999), minutes),
              (std::vector<std::string>{"0", "12.345", "99999.9999"}));
    EXPECT_EQ(drain(manager->call("List", 12.345, 12.345), minutes), std::vector<std::string>{"12.345"});
    // 12.345 lies below 12.35 and 99999.9999 above 99999.0, so nothing is left.
    EXPECT_TRUE(manager->call("List", 12.35, 99999.0).isNothing());
}

TEST_F(ErpListing, EnumerationStreamsEveryRecordOnceInKeyOrderAcrossPages) {
    const erp::Entity& skills = entity("Skills");
    // Two full pages plus a partial third force the enumeration to fetch across two page
    // boundaries.
    const int count = 2 * erp::BusinessObjectEnumeration::PageSize + 321;
    {
        erp::Store::Transaction transaction(*m_store);
        // Keys are inserted in descending order so that a listing in insertion order would fail
        // the sort check; zero-padding makes text order match numeric order.
        for (int i = count - 1; i >= 0; --i) {
            char key[8];
            std::snprintf(key, sizeof key, "%04d", i);
            m_store->insertWithoutAudit(skills, Company, erp::Store::makeRecord(skills, {{"skll", key}}));
        }
        transaction.commit();
    }
    const auto manager = this->manager("Skills.SkillsManager");
    const auto keys = drain(manager->call("List", "", maxKey(4)),
                            [](automation::Object& record) { return record.call("getSkill").toString(); });
    ASSERT_EQ(static_cast<int>(keys.size()), count);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // With the keys sorted, no equal neighbours means no key was handed out twice, and the size
    // check means none was skipped.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// Pages after the first continue from the last record handed out, within
// bounds that narrow the first key at both ends and filter a second field.
TEST_F(ErpListing, NarrowedListingsStreamEachRecordInRangeOnceAcrossPages) {
    const erp::Entity& addresses = entity("Addresses");
    const int count = 3 * erp::BusinessObjectEnumeration::PageSize + 17;
    auto code = [](int i) {
        char key[8];
        std::snprintf(key, sizeof key, "%05d", i);
        return std::string(key);
    };
    {
        erp::Store::Transaction transaction(*m_store);
        for (int i = 0; i < count; ++i)
            m_store->insertWithoutAudit(addresses, Company,
                                        erp::Store::makeRecord(addresses, {{"cadr", code(i)}, {"dist", i % 3 * 1.0}}));
        transaction.commit();
    }
    const auto manager = this->manager("Addresses.AddressesManager");
    struct Case {
        int first, last;
        double fromDistance, toDistance;
    } cases[] = {
        {0, count - 1, 0.0, 2.0},
        {123, count - 45, 0.0, 2.0},
        {500, 2 * erp::BusinessObjectEnumeration::PageSize + 700, 1.0, 1.0},
        {7, 3 * erp::BusinessObjectEnumeration::PageSize + 6, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        // The expected keys use the same inclusive filter on i % 3 that the listing applies to
        // dist.
        for (int i = c.first; i <= c.last; ++i)
            if (i % 3 >= c.fromDistance && i % 3 <= c.toDistance)
                expected.push_back(code(i));
        const auto keys = drain(manager->call("List", code(c.first), code(c.last), c.fromDistance, c.toDistance),
                                [](automation::Object& record) { return record.call("getAddressCode").toString(); });
        EXPECT_EQ(keys, expected) << c.first << ".." << c.last << " distance " << c.fromDistance;
    }
}

// Audit pages continue after the last row handed out, and a page asked for
// from before the window still starts at the window.
TEST_F(ErpListing, AuditPagesWalkTheWindowInTimeOrder) {
    const erp::Entity& types = entity("ServiceTypes");
    const std::int64_t t = 1780315200;
    for (int i = 0; i < 9; ++i)
        insert("ServiceTypes", {{"cstp", std::to_string(i)}}, t + i / 3);  // three changes a second
    std::vector<std::string> seen;
    // The first cursor lies before the window, yet the first page still starts at t+1.
    std::int64_t afterUtc = t - 5, afterSeq = 0;
    for (;;) {
        // Each call asks for at most 2 rows of the window t+1 to t+2 after the (utc, seq) cursor;
        // six rows give three full pages and then an empty one, which ends the loop.
        const auto page = m_store->auditPage(types, Company, t + 1, t + 2, afterUtc, afterSeq, 2);
        for (const erp::AuditRow& row : page)
            seen.push_back(row.keys.at(0).toString() + "@" + std::to_string(row.utc - t));
        if (page.size() < 2)
            break;
        afterUtc = page.back().utc;
        afterSeq = page.back().seq;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3@1", "4@1", "5@1", "6@2", "7@2", "8@2"}));
}

TEST_F(ErpListing, OtherCompaniesRecordsStayOutOfTheListing) {
    // Company 8 gets its own record; the manager, bound to the fixture's Company, must see only
    // MINE.
    m_store->addCompany("bus-8", 8);
    const erp::Entity& skills = entity("Skills");
    m_store->insert(skills, 8, erp::Store::makeRecord(skills, {{"skll", "OTHR"}}));
    insert("Skills", {{"skll", "MINE"}});
    const auto manager = this->manager("Skills.SkillsManager");
    EXPECT_EQ(drain(manager->call("List", "", maxKey(4)),
                    [](automation::Object& record) { return record.call("getSkill").toString(); }),
              std::vector<std::string>{"MINE"});
}

TEST_F(ErpListing, MisuseOfAManagerRaisesTheMiddlewaresErrors) {
    const auto number = [](erp::ErpError error) { return static_cast<int>(error); };
    // A manager made without the fixture's helper has not been initialized yet.
    auto fresh = automation::CreateObject("Skills.SkillsManager");
    EXPECT_EQ(errorNumberOf([&] { fresh->call("List", "", maxKey(4)); }), number(erp::ErpError::NotInitialized));
    EXPECT_EQ(errorNumberOf([&] { fresh->call("Initialize", "no-such-bus"); }),
              number(erp::ErpError::UnknownBusComponent));
    const auto manager = this->manager("Skills.SkillsManager");
    // Four arguments match no List variant of Skills and raise BadArguments.
    EXPECT_EQ(errorNumberOf([&] { manager->call("List", "", maxKey(4), "", maxKey(4)); }),
              number(erp::ErpError::BadArguments));
    // A method the manager lacks gives error 438.
    EXPECT_EQ(errorNumberOf([&] { manager->call("ListAllAvailable", "", maxKey(4)); }), 438);
    manager->call("Close");
    EXPECT_EQ(errorNumberOf([&] { manager->call("List", "", maxKey(4)); }), number(erp::ErpError::NotInitialized));
    // With the variable removed, creating a manager through the fixture fails with
    // StoreUnavailable.
    unsetenv("ERP_BRIDGE_STORE");
    EXPECT_EQ(errorNumberOf([&] { this->manager("Skills.SkillsManager"); }),
              number(erp::ErpError::StoreUnavailable));
}

TEST_F(ErpListing, RecordGettersAnswerEachFieldTypeWithoutRegardToCase) {
    insert("ServiceOrders", {{"orno", "SO1"},
                             {"stna", "Müller & O'Brien"},
                             {"osta", 25},
                             {"blyn", 1},
                             {"ordu", 2.5},
                             {"ordt", automation::DateTime::fromParts(2026, 3, 31, 14, 5, 9)}});
    insert("ServiceOrderActivities", {{"orno", "SO1"}, {"acln", 10}, {"crob", "OBJ-1"}});
    const auto order =
        manager("ServiceOrders.ServiceOrdersManager")->call("listServiceOrders", "SO1", "SO1").toObject()->call("nextElement").toObject();
    // The getter name is written in capitals and still resolves, since getter names match without
    // regard to case.
    EXPECT_EQ(order->call("GETSOLDTOBUSINESSPARTNERNAME").toString(), "Müller & O'Brien");
    EXPECT_EQ(order->call("getOrderStatus"), Variant(std::int32_t(25)));
    EXPECT_EQ(order->call("getBlocked"), Variant(std::int32_t(1)));
    EXPECT_EQ(order->call("getInterrupted"), Variant(std::int32_t(2)));  // default "no"
    EXPECT_EQ(order->call("getOrderDuration"), Variant(2.5));
    const auto date = std::dynamic_pointer_cast<erp::JavaDate>(order->call("getOrderDate").toObject());
    ASSERT_TRUE(date);
    EXPECT_EQ(date->dateTime(), automation::DateTime::fromParts(2026, 3, 31, 14, 5, 9));
    // getYear counts from 1900 and getMonth from zero: 2026 gives 126 and March gives 2.
    EXPECT_EQ(date->call("getYear").toInt32(), 126);
    EXPECT_EQ(date->call("getMonth").toInt32(), 2);
    const auto empty = order->call("getPlannedStartTime").toObject();  // never set: the empty date
    // The empty date answers 0 for both year and month.
    EXPECT_EQ(empty->call("getYear").toInt32(), 0);
    EXPECT_EQ(empty->call("getMonth").toInt32(), 0);
    EXPECT_EQ(errorNumberOf([&] { order->call("getNoSuchField"); }), 438);

    const auto activity = manager("ServiceOrderActivities.ServiceOrderActivitiesManager")
                              ->call("List", "", maxKey(9), std::int16_t(0), std::int16_t(9999))
                              .toObject()
                              ->call("nextElement")
                              .toObject();
    // Two spellings that differ only in case reach the same getter.
    EXPECT_EQ(activity->call("GetObject").toString(), "OBJ-1");
    EXPECT_EQ(activity->call("getobject").toString(), "OBJ-1");
}

TEST_F(ErpListing, EveryEntityHasItsManagerAndRecordProgIds) {
    // Every catalog entity must have a registered manager prog id, and any record prog id must
    // create an object of exactly that class.
    for (const erp::Entity& e : erp::EntityCatalog::instance().entities()) {
        EXPECT_TRUE(automation::isProgIdRegistered(e.descriptor().managerProgId)) << e.name();
        if (e.descriptor().recordProgId.empty())
            continue;  // a shown record has no class of its own
        const auto record = automation::CreateObject(e.descriptor().recordProgId);
        EXPECT_EQ(record->className(), e.descriptor().recordProgId);
    }
    EXPECT_EQ(automation::CreateObject("Zt7qVUXtssocServiceExecutionAssignments.ServiceExecutionAssignmentsManager")
                  ->className(),
              "Zt7qVUXtssocServiceExecutionAssignments.ServiceExecutionAssignmentsManager");
    EXPECT_EQ(automation::CreateObject("Calendars.CalendarManager")->className(), "Calendars.CalendarManager");
}

TEST_F(ErpListing, AFaultFailsExactlyTheNthCallOfItsMember) {
    insert("Skills", {{"skll", "S1"}});
    // The fault hits the second call of List with number 1234 and that description; the first and
    // third calls succeed.
    m_store->addFault({"List", 2, 1234, "Middleware lost its connection"});
    const auto manager = this->manager("Skills.SkillsManager");
    EXPECT_FALSE(manager->call("List", "", maxKey(4)).isNothing());
    try {
        // The lower-case spelling still counts as the second List call.
        manager->call("list", "", maxKey(4));
        ADD_FAILURE() << "the second List did not fail";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 1234);
        EXPECT_EQ(error.description(), "Middleware lost its connection");
        // The error's source is the manager's prog id.
        EXPECT_EQ(error.source(), "Skills.SkillsManager");
    }
    EXPECT_FALSE(manager->call("List", "", maxKey(4)).isNothing());

    m_store->clearFaults();
    // A fault on the first Initialize makes the fixture's manager creation fail; once faults are
    // cleared, creation succeeds again.
    m_store->addFault({"Initialize", 1, 99, "Bus down"});
    EXPECT_EQ(errorNumberOf([&] { this->manager("Skills.SkillsManager"); }), 99);
    m_store->clearFaults();
    EXPECT_NO_THROW(this->manager("Skills.SkillsManager"));
}
