/*
 * Checks the List and Show members of several managers against a fresh store. List answers either
 * a list object whose named record set gives records by a 16-bit index in key order, or Nothing.
 * Show answers one company's record through its record set. Faults registered in the store can
 * make List answer empty, ignore its bounds, or answer Nothing. Each test fills the store through
 * the ErpTestStore fixture, creates a manager by ProgID, and compares error numbers caught by
 * errorNumberOf. The fixture below adds helpers that reach a named record set and build a
 * "/"-joined key for a record.
 */
#include <algorithm>

#include "common/erp/ErpErrors.h"
#include "tests/erp/ErpTestStore.h"

using automation::ObjectPtr;
using automation::Variant;

namespace {

// Turns the enum into the plain int that errorNumberOf returns, so both sides of EXPECT_EQ have
// the same type.
int erpNumber(erp::ErpError error) {
    return static_cast<int>(error);
}

}  // namespace

class ErpQelObjects : public ErpTestStore {
protected:
    // The record set of a list object, as the copies reach it.
    ObjectPtr recordSet(const Variant& listObject, const std::string& name) {
        // The getter's name is "getRecordSet" followed by the list object's name: for
        // "Configurations" it calls "getRecordSetConfigurations".
        return listObject.toObject()->call("getRecordSet" + name).toObject();
    }
    // Builds the key in the same "configuration/object/number" shape as the expected strings in
    // the paging test, so the two compare as plain strings.
    std::string objectKey(const ObjectPtr& record) {
        return record->call("getConfiguration").toString() + "/" + record->call("GetObject").toString() + "/" +
               record->call("getObjectNumber").toString();
    }
};

TEST_F(ErpQelObjects, AListObjectGivesItsRecordsByIndexInKeyOrder) {
    // Inserted out of key order, and one code holds a quote, so the check below covers both
    // sorting and quoting.
    for (const char* code : {"C3", "C1", "C'2"})
        insert("Zt7qQELtscfgConfigurations", {{"ccfg", code}, {"cwoc", "SC1"}});
    // This record belongs to the next company. The manager is initialized for Company, so it must
    // not be listed, which is why the size below is 3 and not 4.
    m_store->insert("Zt7qQELtscfgConfigurations", Company + 1, {{"ccfg", "C0"}});
    const ObjectPtr manager = this->manager("Zt7qQELtscfgConfigurations.ConfigurationsManager");

    // The bounds "" and maxKey(8) span every code of up to 8 characters below 0x7f.
    const ObjectPtr all = recordSet(manager->call("List", "", maxKey(8)), "Configurations");
    ASSERT_EQ(all->call("sizeConfigurations").toInt32(), 3);
    std::vector<std::string> codes;
    for (std::int16_t i = 0; i < 3; ++i)
        codes.push_back(all->call("getConfigurationsAt", i).toObject()->call("getConfiguration").toString());
    // Byte order puts "C'2" first, because the quote (0x27) sorts below the digit '1' (0x31).
    EXPECT_EQ(codes, (std::vector<std::string>{"C'2", "C1", "C3"}));
    EXPECT_EQ(all->call("getConfigurationsAt", std::int16_t(1)).toObject()->call("getServiceCenter").toString(), "SC1");
    // Index 3 equals the size, one past the last record, and -1 lies below the first; both give
    // NoSuchElement.
    EXPECT_EQ(errorNumberOf([&] { all->call("getConfigurationsAt", std::int16_t(3)); }),
              erpNumber(erp::ErpError::NoSuchElement));
    EXPECT_EQ(errorNumberOf([&] { all->call("getConfigurationsAt", std::int16_t(-1)); }),
              erpNumber(erp::ErpError::NoSuchElement));
    // The index is a 16-bit integer, as the middleware's: a larger one overflows.
    EXPECT_EQ(errorNumberOf([&] { all->call("getConfigurationsAt", std::int32_t(32768)); }),
              automation::ErrorNumber::Overflow);

    // The re-listing of one configuration by its own code, and of one that is not there.
    const ObjectPtr one = recordSet(manager->call("List", "C1", "C1"), "Configurations");
    EXPECT_EQ(one->call("sizeConfigurations").toInt32(), 1);
    EXPECT_EQ(one->call("getConfigurationsAt", std::int16_t(0)).toObject()->call("getConfiguration").toString(), "C1");
    // A range that matches no record answers Nothing, not an empty list object.
    EXPECT_TRUE(manager->call("List", "C2", "C2").isNothing());
    // "Objects" is not this list object's name, so the getter does not exist and the call fails
    // with some nonzero error.
    EXPECT_NE(errorNumberOf([&] { manager->call("List", "", maxKey(8)).toObject()->call("getRecordSetObjects"); }), 0);
}

// Lays out 2345 records with configuration i%7, object i/7 and sequence i%3. Each pair (i%7, i/7)
// fixes i, so every key is unique.
TEST_F(ErpQelObjects, ARecordSetReadsAcrossPagesInAnyOrder) {
    const erp::Entity& objects = entity("Zt7qQELtscfgObjects");
    std::vector<std::string> expected;
    {
        // All the inserts are committed in one transaction before the manager is created.
        erp::Store::Transaction transaction(*m_store);
        for (int i = 0; i < 2345; ++i) {
            const std::string configuration = "CFG" + std::to_string(i % 7);
            const std::string object = "OBJ" + std::to_string(i / 7);
            m_store->insertWithoutAudit(objects, Company,
                                        erp::Store::makeRecord(objects, {{"ccfg", configuration},
                                                                         {"crob", object},
                                                                         {"oseq", std::int32_t(i % 3)}}));
            expected.push_back(configuration + "/" + object + "/" + std::to_string(i % 3));
        }
        transaction.commit();
    }
    // A plain string sort gives the store's order. Each part compares as text, so "OBJ10" sorts
    // before "OBJ2". The sequence runs only from 0 to 2, so its text order equals its numeric
    // order.
    std::sort(expected.begin(), expected.end());
    const ObjectPtr manager = this->manager("Zt7qQELtscfgObjects.ObjectsManager");
    const ObjectPtr all = recordSet(
        manager->call("List", "", maxKey(8), "", maxKey(50), std::int16_t(0), std::int16_t(9999)), "Objects");
    const int size = all->call("sizeObjects").toInt32();
    ASSERT_EQ(size, 2345);
    std::vector<std::string> read;
    for (std::int16_t i = 0; i < size; ++i)
        read.push_back(objectKey(all->call("getObjectsAt", i).toObject()));
    EXPECT_EQ(read, expected);
    // These reads jump back and forth, for example 2000, then 5, then 1999. The record set must
    // give the right record without being read in sequence.
    for (std::int16_t i : {2000, 5, 1999, 2344, 1000, 999})
        EXPECT_EQ(objectKey(all->call("getObjectsAt", i).toObject()), expected[static_cast<size_t>(i)]) << i;

    // Narrows the first range to "CFG3" and the number range to 1. That keeps each i with i%7 == 3
    // and i%3 == 1, which means i ≡ 10 (mod 21): 10, 31, …, 2341, or 112 records.
    const ObjectPtr narrowed = recordSet(
        manager->call("List", "CFG3", "CFG3", "", maxKey(50), std::int16_t(1), std::int16_t(1)), "Objects");
    EXPECT_EQ(narrowed->call("sizeObjects").toInt32(),
              std::count_if(expected.begin(), expected.end(),
                            [](const std::string& key) { return key.starts_with("CFG3/") && key.ends_with("/1"); }));
}

TEST_F(ErpQelObjects, CompanyParametersAreShownThroughTheirRecordSet) {
    // One record for the company. Its field codes are read back below through their named getters.
    insert("Zt7qQELtccomCompanyParameters", {{"trmd", std::int32_t(2)},
                                             {"ccur", "EUR"},
                                             {"slv1", std::int32_t(1)},
                                             {"slv2", std::int32_t(2)},
                                             {"slv5", std::int32_t(5)}});
    const ObjectPtr manager = this->manager("Zt7qQELtccomCompanyParameters.CompanyParametersManager");
    // Show takes a company number, not key bounds, and reaches the record through a record set
    // that holds exactly one record.
    const auto shown = [&](std::int16_t company) {
        return manager->call("Show", company).toObject()->call("getRecordSetCompanyParameters").toObject()
            ->call("getCompanyParameters");
    };
    const ObjectPtr record = shown(Company).toObject();
    EXPECT_EQ(record->call("getTravelCostMethod").toInt32(), 2);
    EXPECT_EQ(record->call("getCurrency").toString(), "EUR");
    EXPECT_EQ(record->call("getLevel1DiscountControl").toInt32(), 1);
    EXPECT_EQ(record->call("getLevel5DiscountControl").toInt32(), 5);
    // Company + 1 has no record, so Show answers Nothing.
    EXPECT_TRUE(shown(Company + 1).isNothing());
    // This manager has no usable List; calling it fails with some nonzero error.
    EXPECT_NE(errorNumberOf([&] { manager->call("List", "", maxKey(3)); }), 0);
    // The record's own ProgID is not registered, so the record can be reached only through Show.
    EXPECT_FALSE(automation::isProgIdRegistered("Zt7qQELtccomCompanyParameters.CompanyParameters"));

    // The empty field list removes the record read above, and Show answers Nothing again.
    m_store->remove("Zt7qQELtccomCompanyParameters", Company, {});
    EXPECT_TRUE(shown(Company).isNothing());
}

TEST_F(ErpQelObjects, AListingFaultAnswersEmptyOrIgnoresItsBounds) {
    for (const char* code : {"A1", "B2"})
        insert("Zt7qQELtscfgConfigurations", {{"ccfg", code}});
    for (const char* kit : {"K1", "K2"})
        insert("Zt7qQELtsmdmServiceKits", {{"cskt", kit}});
    // Calls of List are counted across both managers on this store. Calls 1 and 2 go to
    // configurations, calls 3, 4 and 5 go to kits, and call 6 is the first without a fault.
    m_store->addFault({"List", 1, 0, "", "empty"});
    m_store->addFault({"List", 2, 0, "", "unbounded"});
    m_store->addFault({"List", 3, 0, "", "empty"});
    m_store->addFault({"List", 4, 0, "", "unbounded"});
    m_store->addFault({"List", 5, 0, "", "nothing"});
    const ObjectPtr configurations = this->manager("Zt7qQELtscfgConfigurations.ConfigurationsManager");
    const ObjectPtr kits = this->manager("Zt7qQELtsmdmServiceKits.ServiceKitsManager");

    // Call 1 answers empty: a record set of size 0, even though B2 exists.
    const ObjectPtr none = recordSet(configurations->call("List", "B2", "B2"), "Configurations");
    EXPECT_EQ(none->call("sizeConfigurations").toInt32(), 0);
    EXPECT_EQ(errorNumberOf([&] { none->call("getConfigurationsAt", std::int16_t(0)); }),
              erpNumber(erp::ErpError::NoSuchElement));
    // Call 2 ignores its bounds, so the record at index 0 is A1 and not B2.
    const ObjectPtr other = recordSet(configurations->call("List", "B2", "B2"), "Configurations");
    EXPECT_EQ(other->call("getConfigurationsAt", std::int16_t(0)).toObject()->call("getConfiguration").toString(), "A1");

    const Variant empty = kits->call("List", "ZZ", "ZZ");  // would be Nothing
    ASSERT_FALSE(empty.isNothing());
    EXPECT_FALSE(empty.toObject()->call("hasMoreElements").toBool());
    // Call 4 ignores its bounds and yields both kits.
    EXPECT_EQ(drain(kits->call("List", "K2", "K2"), [](automation::Object& kit) { return kit.call("getServiceKit").toString(); }),
              (std::vector<std::string>{"K1", "K2"}));
    // Call 5 answers Nothing even though K2 exists.
    EXPECT_TRUE(kits->call("List", "K2", "K2").isNothing());
    EXPECT_EQ(drain(kits->call("List", "K2", "K2"), [](automation::Object& kit) { return kit.call("getServiceKit").toString(); }),
              std::vector<std::string>{"K2"});  // the faults are spent
}
