#include "common/erp/ErpErrors.h"
#include "tests/erp/ErpTestStore.h"

using automation::ObjectPtr;

class DirectoryService : public ErpTestStore {};

TEST_F(DirectoryService, GivesTheCompanyOfABusComponent) {
    m_store->addCompany("other bus", 812);
    const ObjectPtr provider = automation::GetObject("java:com.quarnet.services.directory.DirectoryServiceProvider");
    const ObjectPtr service = provider->call("getDirectoryService").toObject();
    struct Case {
        const char* busComponent;
        std::int16_t company;
    } cases[] = {{BusComponent, 7}, {"other bus", 812}};
    for (const Case& c : cases) {
        const ObjectPtr component = service->call("retrieveBusComponent", c.busComponent).toObject();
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
