#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/db/Connection.h"
#include "common/erp/BusinessObject.h"
#include "common/erp/DemoData.h"
#include "copy_server/engine/KeyFilter.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/engine/RowPipe.h"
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
    const copyengine::CopyMember& member = suite::suiteMember("tssoc200");
    db::Connection unused;
    copyengine::MirrorTable table(unused, member, 1);
    erp::DemoData demo(5);
    const DateTime limits[] = {DateTime::fromParts(1900, 1, 31, 23, 59, 59), DateTime::fromParts(1900, 2, 1),
                               DateTime::fromParts(1753, 1, 1),          DateTime::fromParts(9999, 12, 31, 23, 59, 59),
                               DateTime::fromParts(2024, 2, 29, 12, 0, 0), DateTime::fromParts(1899, 12, 30)};
    for (int i = 0; i < 300; ++i) {
        erp::Values values = demo.randomRecord(entity);
        values[static_cast<std::size_t>(entity.fieldByCode("ordt"))] = Variant(limits[i % std::size(limits)]);
        erp::BusinessObject record(entity, values);
        const copyengine::Row row = table.fill(record, true);
        for (std::size_t c = 0; c < member.columns.size(); ++c) {
            const copyengine::Column& column = member.columns[c];
            Variant byName = record.call(column.getter);
            if (column.conv == copyengine::Conv::Date)
                byName = copyengine::javaDateToLocal(byName);
            else if (column.conv != copyengine::Conv::None)
                continue;
            EXPECT_EQ(row.values[c], byName) << column.getter << " of record " << i << ": " << shown(row.values[c])
                                             << " against " << shown(byName);
        }
    }
}

// The full copy's key filter never forgets a key, and stays selective as the
// table grows past its first layer many times over.
TEST(KeyFilter, KnowsEveryKeyAndRarelyMistakesANewOne) {
    copyengine::KeyFilter filter;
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

std::vector<copyengine::Row> batchOf(int rows) { return std::vector<copyengine::Row>(static_cast<std::size_t>(rows)); }

// The writer gets every batch the reader handed over, then the reader's
// failure; a writer that gives up frees a reader waiting to hand over more.
TEST(RowPipe, DeliversTheBatchesThenTheReadersFailure) {
    copyengine::RowPipe pipe;
    std::thread reader([&] {
        for (int i = 0; i < 10; ++i)
            pipe.push(batchOf(i + 1));
        pipe.finish(std::make_exception_ptr(std::runtime_error("listing broke")));
    });
    int batches = 0;
    std::size_t rows = 0;
    try {
        while (const auto batch = pipe.pop()) {
            ++batches;
            rows += batch->size();
        }
        ADD_FAILURE() << "the reader's failure was not raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "listing broke");
    }
    reader.join();
    EXPECT_EQ(batches, 10);
    EXPECT_EQ(rows, 55u);
}

TEST(RowPipe, AWriterThatGivesUpStopsTheReader) {
    copyengine::RowPipe pipe;
    bool refused = false;
    std::thread reader([&] {
        for (int i = 0; i < 100 && !refused; ++i)
            refused = !pipe.push(batchOf(1));
    });
    ASSERT_TRUE(pipe.pop().has_value());
    pipe.cancel();
    reader.join();
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace suitetest
