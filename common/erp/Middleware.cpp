/*
 * Registers every middleware class that scripts can create: a manager ProgId for each catalog
 * entity, a record ProgId where the entity has one, the audit classes, and monikers for Java dates
 * and the directory service provider. registerMiddleware runs the whole registration once per
 * process, however many times and from however many threads it is called.
 */
#include "common/erp/Middleware.h"

#include <mutex>

#include "common/erp/AuditCriteria.h"
#include "common/erp/AuditReader.h"
#include "common/erp/BusinessObject.h"
#include "common/erp/BusinessObjectManager.h"
#include "common/erp/CalendarManager.h"
#include "common/erp/CompanyRecordManager.h"
#include "common/erp/DirectoryServiceProvider.h"
#include "common/erp/Entity.h"
#include "common/erp/JavaDate.h"
#include "common/erp/RecordStatus.h"

namespace erp {

namespace {

// The entity named Calendars gets a CalendarManager, an entity with a show record set gets a
// CompanyRecordManager, and any other gets a BusinessObjectManager. Each factory captures the
// entity's address, so the catalog entry must stay in place for as long as the factory may run.
void registerEntity(const Entity& entity) {
    const Entity* e = &entity;
    if (entity.name() == "Calendars")
        automation::registerProgId(std::string(entity.descriptor().managerProgId),
                                   [e] { return std::make_shared<CalendarManager>(*e); });
    else if (!entity.descriptor().showRecordSet.empty())
        automation::registerProgId(std::string(entity.descriptor().managerProgId),
                                   [e] { return std::make_shared<CompanyRecordManager>(*e); });
    else
        automation::registerProgId(std::string(entity.descriptor().managerProgId),
                                   [e] { return std::make_shared<BusinessObjectManager>(*e); });
    // A record ProgId creates a new BusinessObject over an empty record from Store::makeRecord.
    if (!entity.descriptor().recordProgId.empty())
        automation::registerProgId(std::string(entity.descriptor().recordProgId),
                                   [e] { return std::make_shared<BusinessObject>(*e, Store::makeRecord(*e, {})); });
}

void registerAll() {
    for (const Entity& entity : EntityCatalog::instance().entities())
        registerEntity(entity);
    automation::registerProgId("audit.auditCriteria", [] { return std::make_shared<AuditCriteria>(); });
    automation::registerProgId("audit.period", [] { return std::make_shared<AuditPeriod>(); });
    automation::registerProgId("audit.Parameter", [] { return std::make_shared<AuditParameter>(); });
    automation::registerProgId("audit.AuditReader", [] { return std::make_shared<AuditReader>(); });
    automation::registerProgId("audit.RecordStatus", [] { return std::make_shared<RecordStatus>(); });
    automation::registerMoniker(JavaDate::Moniker, [] { return std::make_shared<JavaDate>(); });
    automation::registerMoniker(DirectoryServiceProvider::Moniker,
                                [] { return std::make_shared<DirectoryServiceProvider>(); });
}

}  // namespace

void registerMiddleware() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace erp
