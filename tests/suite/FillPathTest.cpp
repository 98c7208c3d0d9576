#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/db/Connection.h"
#include "common/erp/BusinessObject.h"
#include "common/erp/DemoData.h"
#include "copy_server/suite/KeyFilter.h"
#include "copy_server/suite/MirrorTable.h"
#include "copy_server/suite/SuiteMembers.h"

namespace suitetest {
namespace {

using automation::DateTime;
using automation::Variant;

std::string shown(const Variant& value) { return value.isNull() ? "<null>" : value.toString(); }

// A fill reads getters by id and dates as values; every column must come out
// as the call by name and the date object's fields give it.
TEST(FillPath, GettersByIdGiveWhatCallsByNameGive) {
    const erp::Entity& entity = erp::EntityCatalog::instance().require("ServiceOrders");
    const suite::CopyMember& member = suite::suiteMember("tssoc200");
    db::Connection unused;
    suite::MirrorTable table(unused, member, 1);
    erp::DemoData demo(5);
    const DateTime limits[] = {DateTime::fromParts(1900, 1, 31, 23, 59, 59), DateTime::fromParts(1900, 2, 1),
                               DateTime::fromParts(1753, 1, 1),          DateTime::fromParts(9999, 12, 31, 23, 59, 59),
                               DateTime::fromParts(2024, 2, 29, 12, 0, 0), DateTime::fromParts(1899, 12, 30)};
    for (int i = 0; i < 300; ++i) {
        erp::Values values = demo.randomRecord(entity);
        values[static_cast<std::size_t>(entity.fieldByCode("ordt"))] = Variant(limits[i % std::size(limits)]);
        erp::BusinessObject record(entity, values);
        const suite::Row row = table.fill(record, true);
        for (std::size_t c = 0; c < member.columns.size(); ++c) {
            const suite::Column& column = member.columns[c];
            Variant byName = record.call(column.getter);
            if (column.conv == suite::Conv::Date)
                byName = suite::javaDateToLocal(byName);
            else if (column.conv != suite::Conv::None)
                continue;
            EXPECT_EQ(row.values[c], byName) << column.getter << " of record " << i << ": " << shown(row.values[c])
                                             << " against " << shown(byName);
        }
    }
}

// The full copy's key filter never forgets a key, and stays selective as the
// table grows past its first layer many times over.
TEST(KeyFilter, KnowsEveryKeyAndRarelyMistakesANewOne) {
    suite::KeyFilter filter;
    const int keys = 300000;
    for (int i = 0; i < keys; ++i)
        filter.add("K" + std::to_string(i));
    int forgotten = 0, mistaken = 0;
    for (int i = 0; i < keys; ++i)
        forgotten += filter.mayContain("K" + std::to_string(i)) ? 0 : 1;
    for (int i = 0; i < 100000; ++i)
        mistaken += filter.mayContain("N" + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(forgotten, 0);
    EXPECT_LT(mistaken, 1000);  // under 1 %
}

}  // namespace
}  // namespace suitetest
