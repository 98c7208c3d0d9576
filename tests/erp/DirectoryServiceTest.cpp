/*
 * Checks, over an ErpTestStore fixture, that the directory service reached through
 * automation::GetObject gives each bus component's company number and raises the ErpError numbers
 * for unknown components and attributes. The service is got in two steps: the provider object,
 * then its getDirectoryService call. The StoreLocation test writes each settings case into one
 * temporary file and removes it at the end.
 */
#include <unistd.h>

#include <fstream>

#include "common/erp/ErpErrors.h"
#include "common/erp/StoreLocation.h"
#include "tests/erp/ErpTestStore.h"

using automation::ObjectPtr;

class DirectoryService : public ErpTestStore {};

TEST_F(DirectoryService, GivesTheCompanyOfABusComponent) {
    // A second component with another company, so the lookup must tell the two apart; the
    // fixture's BusComponent gives 7.
    m_store->addCompany("other bus", 812);
    const ObjectPtr provider = automation::GetObject("java:com.quarnet.services.directory.DirectoryServiceProvider");
    const ObjectPtr service = provider->call("getDirectoryService").toObject();
    struct Case {
        const char* busComponent;
        std::int16_t company;
    } cases[] = {{BusComponent, 7}, {"other bus", 812}};
    for (const Case& c : cases) {
        const ObjectPtr component = service->call("retrieveBusComponent", c.busComponent).toObject();
        // CInt turns the attribute into a number comparable with the int16 company.
        EXPECT_EQ(automation::CInt(component->call("getAttributeValue", "companynumber")), c.company);
    }
}

TEST_F(DirectoryService, AnUnknownBusComponentOrAttributeRaisesAnError) {
    const ObjectPtr service = automation::GetObject("java:com.quarnet.services.directory.DirectoryServiceProvider")
                                  ->call("getDirectoryService")
                                  .toObject();
    EXPECT_EQ(errorNumberOf([&] { service->call("retrieveBusComponent", "nobody"); }),
              static_cast<int>(erp::ErpError::UnknownBusComponent));
    const ObjectPtr component = service->call("retrieveBusComponent", BusComponent).toObject();
    EXPECT_EQ(errorNumberOf([&] { component->call("getAttributeValue", "colour"); }),
              static_cast<int>(erp::ErpError::UnknownAttribute));
}

TEST(StoreLocation, TheSettingsFileNamesTheStoreOnItsStoreLine) {
    // The process id in the name keeps parallel test runs from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("erpbridge-" + std::to_string(getpid()) + ".ini");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"store=/data/erp.store\n", "/data/erp.store"},
        {"; the ERP bridge\r\nlog=none\r\n  Store = /srv/my erp.store \r\n", "/srv/my erp.store"},
        {"nothing here\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read.
        std::ofstream(path) << c.text;
        EXPECT_EQ(erp::StoreLocation::readSettingsFile(path.string()), c.expected) << c.text;
    }
    std::filesystem::remove(path);
    // Once the file is removed, a missing file also gives an empty location.
    EXPECT_EQ(erp::StoreLocation::readSettingsFile(path.string()), "");
}
