/*
 * Builds the third list of QelMember descriptors, one for each entity table the QEL copy handles.
 * Each descriptor names the component prog ids for the manager and the record, the key columns and
 * their listing bounds, and the map from table column to record getter with its conversions. It
 * also holds the audit parameters and output fields, the getters that find a row for deletion, and
 * the error titles. Single text-key members start from oneTextKey and then get their columns,
 * audit fields, relisting and errors set one by one; compound-key members are written out as
 * designated initializers. Members that belong to a configuration also get a service-center
 * callback, and the configurations use their own.
 */
#include "copy_server/qel/QelMember.h"

#include "common/db/ColumnFit.h"
#include "common/db/Connection.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/qel/QelCopy.h"

namespace qel {

namespace {

using automation::Variant;
using copyengine::Column;
using copyengine::Conv;
using copyengine::maxKey;

// Pairs a numeric audit field with explicit lower and upper bounds. It is the number counterpart
// of textKey, which takes a field and a width instead of bounds.
copyengine::AuditParameter numberKey(const std::string& field, Variant from, Variant to) { return {field, from, to}; }

// The configurations carry their own service center: as the local row holds
// it (the value fitted to its column), the same text the tables of the
// configuration's parts take from that row.
std::string ownServiceCenter(fendrow::clsDataCopy& engine, automation::Object& record, std::int16_t) {
    // The raw service center the record reports, before it is fitted to any column.
    const Variant center = record.call("getServiceCenter");
    // The value is fitted against the type of the CWOC column in the local configurations schema,
    // the same column the copied row stores it in.
    const db::FittedValue fitted =
        db::fitToColumn(center, engine.DbConnection->tableSchema("configurations")->typeOf("CWOC"));
    // When fitting replaced the value, the fitted text is what the local row actually holds, so
    // that text is returned and the parts' tables see a matching center. Otherwise the record's
    // own value is returned as text.
    return (fitted.replaced ? fitted.value : center).toString();
}

// The tables of a configuration's parts take its service center from the local configurations.
std::string configurationServiceCenter(fendrow::clsDataCopy& engine, automation::Object& record,
                                       std::int16_t company) {
    // Reads the configuration key from the record as text and asks getObjServiceCenter for that
    // configuration and company. With getConfiguration giving "C1" and company 100, the call is
    // getObjServiceCenter(engine, "C1", 100), so every part of one configuration reports the same
    // center.
    return getObjServiceCenter(engine, record.call("getConfiguration").toString(), company);
}

// Shared 16-bit bounds for numeric keys, used both as from/to pairs in listBounds and as ranges in
// numberKey.
const Variant kZero(std::int16_t(0));
// 9999 fits in std::int16_t, whose maximum is 32767. The version ranges up to 999999 would not
// fit, which is why they are built in place as std::int32_t Variants.
const Variant kTop(std::int16_t(9999));

// A member of one text key of the given width, listed and audited from "" to
// the key's maximum, with the row found and deleted by that key alone.
QelMember oneTextKey(const std::string& word, const std::string& dispatch, const std::string& root,
                     const std::string& entity, const std::string& key, const std::string& getter,
                     const std::string& auditField, int width) {
    // Prog ids are built as root + "." + entity, plus "Manager" for the manager. With root "R" and
    // entity "Tasks" that gives "R.TasksManager" and "R.Tasks". The one key column serves copying,
    // export and deletion, and the getter is the only delete getter. The audit field may be named
    // differently from the key, as with bpid for OFBP. Every field not named here keeps its
    // QelMember default, so callers still have to set columns, audit output fields and errors.
    return {.word = word,
            .copy = {.name = word,
                     .dispatchName = dispatch,
                     .managerProgId = root + "." + entity + "Manager",
                     .recordProgId = root + "." + entity,
                     .listBounds = {"", maxKey(width)},
                     .keys = {key},
                     .auditParameters = {textKey(auditField, width)}},
            .exportKeys = {key},
            .deleteGetters = {getter}};
}

}  // namespace

// Configurations and objects; sold-to business partners, addresses and
// contacts; service kits, warehouses, tasks and service cars; configuration
// top objects and object relations; service centers, service types,
// priorities, reasons and units; other requirements by reference activity and
// cost components; configuration versions, units of measurement and
// measurement types. The company parameters have a copy of their own.
std::vector<QelMember> qelMembersIII() {
    // Members are appended in the order they appear below, and the caller receives them in that
    // order.
    std::vector<QelMember> m;
    // One working value reused for every entry. Each assignment replaces the whole object, so
    // relist, relisting or serviceCenterOf set for one member never leak into the next. push_back
    // stores a copy, so later changes to member do not touch entries already pushed.
    QelMember member;

    // Configurations have a single 8-wide text key, CCFG, audited under ccfg.
    member = oneTextKey("Configurations", "configurations", "Zt7qQELtscfgConfigurations", "Configurations", "CCFG",
                        "getConfiguration", "ccfg", 8);
    // Each entry maps a table column to the getter that fills it, with an optional conversion and
    // a trailing flag. Only the description and contract columns here carry the flag. The contract
    // dates use Conv::BlankIsNull, and the contract template uses Conv::Trim.
    member.copy.columns = {{"CCFG", "getConfiguration"},
                           {"DSCA", "getConfigurationDescription"},
                           {"OFBP", "getSoldToBusinessPartner"},
                           {"CWOC", "getServiceCenter"},
                           {"CSAR", "getServiceArea"},
                           {"TECR", "getResponsibleEngineer"},
                           {"CCNT", "getContactPerson"},
                           {"CADR", "getLocationAddress"},
                           {"DADD", "getBusinessPartnerPostalAddress"},
                           {"TECA", "getPreferredEngineer1"},
                           {"TECB", "getPreferredEngineer2"},
                           {"BPDS", "getBusinessPartnerDescription", Conv::None, true},
                           {"DCWC", "getServiceCenterDescription", Conv::None, true},
                           {"CSCO", "getContract", Conv::None, true},
                           {"cdsc", "getContractDescription", Conv::None, true},
                           {"EFDT", "getContractEffectiveDate", Conv::BlankIsNull, true},
                           {"EXDT", "getContractExpiryDate", Conv::BlankIsNull, true},
                           {"CCTE", "getContractTemplate", Conv::Trim, true},
                           {"CLRT", "getLaborRate"},
                           {"CZON", "getDistanceZone"},
                           {"DIST", "getDistance"},
                           {"TRTI", "getTravelTime"},
                           {"CCHA", "getCallOutCharge"},
                           {"CCur", "getCurrency"}};
    // The audit output is its own list of 17 fields against the 24 columns. None of the contract
    // columns has an audit field.
    member.copy.auditOutputFields = {"ccfg", "desc", "ofbp", "cwoc", "csar", "tecr", "ccnt", "cadr", "ccor",
                                     "teca", "tecb", "clrt", "czon", "dist", "trti", "ccha", "ccur"};
    // Names the component methods that return the record set, its size and the element at an
    // index, through which the configurations are listed.
    member.listObject = ListObject{"getRecordSetConfigurations", "sizeConfigurations", "getConfigurationsAt"};
    member.relist = Relist::NothingTest;
    // Relisting calls getConfiguration with no arguments, the empty braces being its argument
    // list.
    member.copy.relisting = {{"getConfiguration", {}}};
    // A configuration holds its service center itself, so both the copied record and the listed
    // record resolve it with ownServiceCenter. The parts below resolve theirs through their
    // configuration instead.
    member.serviceCenterOf = ownServiceCenter;
    member.listedServiceCenterOf = ownServiceCenter;
    // same supplies the error entries from one title and one name. Members whose titles or names
    // differ between entries spell the three entries out instead.
    member.errors = same("QEL - Copy Configurations", "Configurations");
    m.push_back(member);

    // Objects have a three-part key. listBounds holds one from/to pair per key in key order: CCFG
    // from "" to maxKey(8), CROB from "" to maxKey(50), and OSEQ from 0 to 9999. The audit
    // parameters mirror the same three ranges.
    member = {.word = "Objects",
              .copy = {.name = "Objects",
                       .dispatchName = "objects",
                       .managerProgId = "Zt7qQELtscfgObjects.ObjectsManager",
                       .recordProgId = "Zt7qQELtscfgObjects.Objects",
                       .listBounds = {"", maxKey(8), "", maxKey(50), kZero, kTop},
                       .keys = {"CCFG", "CROB", "OSEQ"},
                       .columns = {{"CCFG", "getConfiguration"},
                                   {"CROB", "GetObject"},
                                   {"OSEQ", "getObjectNumber"},
                                   {"COGR", "getObjectGroup"},
                                   {"DSCA", "getDescription"},
                                   {"LOCI", "getLocationDescription"},
                                   {"EMNO", "getPreferredServiceEngineer"},
                                   {"CDEL", "getLocationAddress"},
                                   {"CCNT", "getContactPerson"},
                                   {"INCC", "getCoveredByContract"},
                                   {"CSER", "getSerialNumber"},
                                   // The entity's dates are texts; one blank stands for no date.
                                   {"INDT", "getInstallationDate", Conv::OneBlankIsNull},
                                   {"DLDT", "getDeliveryDate", Conv::OneBlankIsNull},
                                   {"CWTE", "getWarranty"},
                                   {"wdsc", "getWarrantyDescription", Conv::None, true},
                                   {"EFDT", "getWarrantyEffectiveDate", Conv::OneBlankIsNull, true},
                                   {"EXDT", "getWarrantyExpiryDate", Conv::OneBlankIsNull, true},
                                   {"Item", "getDerivedFromItem"}},
                       .auditParameters = {textKey("ccfg", 8), textKey("crob", 50), numberKey("oseq", kZero, kTop)},
                       .auditOutputFields = {"ccfg", "crob", "oseq", "desc", "loci", "cdel", "emno", "ccnt", "incc",
                                             "cser", "indt", "dldt", "cwte", "item", "cogr"}},
              .exportKeys = {"CCFG", "CROB", "OSEQ"},
              .deleteGetters = {"getConfiguration", "GetObject", "getObjectNumber"},
              .relist = Relist::NothingTest,
              .errors = same("QEL - Copy Objects", "Objects")};
    // Objects are listed through their own record set, size and at-index methods, in the same way
    // as configurations.
    member.listObject = ListObject{"getRecordSetObjects", "sizeObjects", "getObjectsAt"};
    // Relisting passes the three key getters in the same order as keys and deleteGetters.
    member.copy.relisting = {{"getConfiguration", {}}, {"GetObject", {}}, {"getObjectNumber", {}}};
    // The service center comes from the object's configuration. serviceCenterConfiguration names
    // the getter that yields that configuration key, the same getter configurationServiceCenter
    // calls.
    member.serviceCenterOf = configurationServiceCenter;
    member.serviceCenterConfiguration = "getConfiguration";
    m.push_back(member);

    // Business partners use a 9-wide text key, OFBP, but the audit field is named bpid.
    member = oneTextKey("SoldToBusinessPartners", "soldtobusinesspartners", "Zt7qQELtccomSoldToBusinessPartners",
                        "SoldToBusinessPartners", "OFBP", "getBusinessPartner", "bpid", 9);
    // Only the first four columns lack the trailing flag; every later column sets it.
    member.copy.columns = {{"OFBP", "getBusinessPartner"},
                           {"DSCA", "getName"},
                           {"BPST", "getBusinessPartnerStatus"},
                           {"CCNT", "getContactCode"},
                           {"CADR", "getAddress", Conv::None, true},
                           {"CCAL", "getCalendar", Conv::None, true},
                           {"PIRO", "getCustomerPriority", Conv::None, true},
                           {"DLCR", "getLastCreditReviewDate", Conv::Date, true},
                           {"CRAT", "getCreditRating", Conv::None, true},
                           {"CBTP", "getSoldToBPType", Conv::None, true},
                           {"ITBP", "getInvoiceTo", Conv::None, true},
                           {"BPPR", "getPricingBP", Conv::None, true},
                           {"CPLS", "getSalesPriceList", Conv::None, true},
                           {"PAYM", "getPaymentMethod", Conv::None, true},
                           {"CDec", "getTermsOfDelivery", Conv::None, true},
                           {"CREG", "getArea", Conv::None, true},
                           {"CCur", "getCurrency", Conv::None, true},
                           {"CVYN", "getTax", Conv::None, true}};
    // There are four audit fields, as many as the columns without the trailing flag.
    member.copy.auditOutputFields = {"bpid", "nama", "prst", "ccnt"};
    // Unlike most members that set a relist mode, business partners use Relist::ElementTest, as
    // the service centers do.
    member.relist = Relist::ElementTest;
    member.copy.relisting = {{"getBusinessPartner", {}}};
    // The three error entries carry three spellings of the title, so they are written out rather
    // than built with same.
    member.errors = {{"QEL - Copy Sold To Business Partners", failedText("Sold To Business Partners")},
                     {"QEL - Copy SoldToBusinessPartners", failedText("SoldToBusinessPartners")},
                     "QEL - Copy Sold to Business Partners"};
    m.push_back(member);

    // Addresses set no relist mode, relisting or service center, so those fields keep the defaults
    // oneTextKey leaves.
    member = oneTextKey("Addresses", "addresses", "DorvoAddresses", "Addresses", "CADR", "getAddressCode", "cadr", 9);
    // Fifteen columns; the audit output lists the same fifteen names in lower case and in the same
    // order.
    member.copy.columns = {{"CADR", "getAddressCode"}, {"NAMA", "getName"},       {"NAMB", "getName2"},
                           {"NAMC", "getAddress"},     {"NAMD", "getAddress2"},   {"HONO", "getHouseNumber"},
                           {"POBN", "getPOBoxNumber"}, {"Name", "getCity"},       {"NAMF", "getCity2"},
                           {"PSTC", "getZIPCodePostalCode"}, {"TELP", "getTelephone"}, {"TELX", "getTelex"},
                           {"TEFX", "getFax"},         {"CCTY", "getCountry"},    {"CSTE", "getStateProvince"}};
    // The audit field for the Name column is name, its lower-case form like every other field
    // here.
    member.copy.auditOutputFields = {"cadr", "nama", "namb", "namc", "namd", "hono", "pobn", "name",
                                     "namf", "pstc", "telp", "telx", "tefx", "ccty", "cste"};
    member.errors = same("QEL - Copy Addresses", "Addresses");
    m.push_back(member);

    // Contacts use a 9-wide key, CCNT, and otherwise keep the oneTextKey defaults for relisting
    // and service center.
    member = oneTextKey("Contacts", "contacts", "DorvoContacts", "Contacts", "CCNT", "getContactCode", "ccnt", 9);
    member.copy.columns = {{"CCNT", "getContactCode"}, {"CTIT", "getTitle"},     {"INIT", "getInitials"},
                           {"INSE", "getBeforeSurname"}, {"SURN", "getSurname"}, {"POST", "getSuffix"},
                           {"CHRN", "getFirstName"},   {"TELP", "getTelephone"}, {"TELD", "getDirectDial"},
                           {"TEFX", "getFax"},         {"CLAN", "getLanguage"},  {"MAIL", "getEMail"}};
    // The audit list has twelve fields, one per column position.
    member.copy.auditOutputFields = {"ccnt", "ctit", "init", "inse", "surn", "post",
                                     "chrn", "telp", "teld", "tefx", "clan", "info"};
    member.errors = same("QEL - Copy Contacts", "Contacts");
    m.push_back(member);

    // Service kits have a 6-wide key. The warehouse description column carries the trailing flag.
    member = oneTextKey("ServiceKits", "servicekits", "Zt7qQELtsmdmServiceKits", "ServiceKits", "CSKT", "getServiceKit",
                        "cskt", 6);
    member.copy.columns = {{"CSKT", "getServiceKit"},
                           {"DSCA", "getDescription"},
                           {"CWAR", "getWarehouse"},
                           {"DSCB", "getWarehouseDescription", Conv::None, true}};
    member.copy.auditOutputFields = {"cskt", "desc", "cwar"};
    // Relist::NothingTest with one relisting getter, the service kit key, matching the single key.
    member.relist = Relist::NothingTest;
    member.copy.relisting = {{"getServiceKit", {}}};
    member.errors = same("QEL - Copy Service Kits", "Service Kits");
    m.push_back(member);

    // Warehouses use a 6-wide key, CWAR.
    member = oneTextKey("Warehouses", "warehouses", "Zt7qQELtcmcsWarehouses", "Warehouses", "CWAR", "getWarehouse",
                        "cwar", 6);
    member.copy.columns = {{"CWAR", "getWarehouse"},
                           {"DSCA", "getDescription"},
                           {"CADR", "getAddressCode"},
                           {"DADD", "getAddressDescription", Conv::None, true}};
    member.copy.auditOutputFields = {"cwar", "dsca", "cadr"};
    member.relist = Relist::NothingTest;
    member.copy.relisting = {{"getWarehouse", {}}};
    // The third entry's title differs from the first two, so the entries are written out.
    member.errors = {{"QEL - Copy Warehouses", failedText("Warehouses")},
                     {"QEL - Copy Warehouses", failedText("Warehouses")},
                     "QEL - Copy WareHouses"};
    m.push_back(member);

    // Tasks use an 8-wide key. Only the two description columns carry the trailing flag.
    member = oneTextKey("Tasks", "tasks", "Zt7qQELtsmdmTasks", "Tasks", "CTSK", "getTask", "ctsk", 8);
    member.copy.columns = {{"CTSK", "getTask"},
                           {"DSCA", "getTaskDescription"},
                           {"CLRT", "getLaborRate"},
                           {"CPCP", "getCostComponent"},
                           {"DLRT", "getLaborRateDescription", Conv::None, true},
                           {"DCMP", "getCostComponentDescription", Conv::None, true}};
    member.copy.auditOutputFields = {"ctsk", "desc", "clrt", "cpcp"};
    // Relisting goes by the task key alone.
    member.relist = Relist::NothingTest;
    member.copy.relisting = {{"getTask", {}}};
    member.errors = same("QEL - Copy Tasks", "Tasks");
    m.push_back(member);

    // The table is "servicecar", singular.
    member = oneTextKey("ServiceCars", "servicecar", "Zt7qQELtsmdmServiceCars", "ServiceCars", "CCAR", "getServiceCar",
                        "ccar", 6);
    // The dispatch name is singular, but the word, the prog ids and the error text use the plural.
    member.copy.columns = {{"CCAR", "getServiceCar"},
                           {"DSCA", "getServiceCarDescription"},
                           {"CWAR", "getWarehouse"},
                           {"DSCB", "getWarehouseDescription", Conv::None, true}};
    member.copy.auditOutputFields = {"ccar", "desc", "cwar"};
    member.relist = Relist::NothingTest;
    // Relisting goes by the service car key alone.
    member.copy.relisting = {{"getServiceCar", {}}};
    member.errors = same("QEL - Copy Service Cars", "Service Cars");
    m.push_back(member);

    // Configuration top objects have three keys: CCFG, CVER and SEQN. The bounds pairs follow that
    // order; the version range is 0 to 999999 as a 32-bit value and the sequence range is 0 to
    // 9999.
    member = {.word = "ConfigurationTopObjects",
              .copy = {.name = "ConfigurationTopObjects",
                       .dispatchName = "configurationtopobjects",
                       .managerProgId = "Zt7qQELtscfgConfigurationTopObjects.ConfigurationTopObjectsManager",
                       .recordProgId = "Zt7qQELtscfgConfigurationTopObjects.ConfigurationTopObjects",
                       // Versions up to 999999 in both copies.
                       .listBounds = {"", maxKey(8), kZero, Variant(std::int32_t(999999)), kZero, kTop},
                       .keys = {"CCFG", "CVER", "SEQN"},
                       .columns = {{"CCFG", "getConfiguration"},
                                   {"CVER", "getConfigurationVersion"},
                                   {"SEQN", "getSequenceNumber"},
                                   {"CROB", "GetObject"},
                                   {"OSEQ", "getObjectNumber"},
                                   {"Item", "getItem"},
                                   {"QUAN", "getNumberOfModels"},
                                   {"STDT", "getStartDateObjectUse", Conv::Date},
                                   {"ENDT", "getEndDateObjectUse", Conv::Date}},
                       .auditParameters = {textKey("ccfg", 8),
                                           numberKey("cver", kZero, Variant(std::int32_t(999999))),
                                           numberKey("seqn", kZero, kTop)},
                       .auditOutputFields = {"ccfg", "cver", "stdt", "endt", "crob", "oseq", "item", "seqn", "quan"}},
              .exportKeys = {"CCFG", "CVER", "SEQN"},
              .deleteGetters = {"getConfiguration", "getConfigurationVersion", "getSequenceNumber"},
              .errors = {{"QEL - Copy Configuration Top Objects", failedText("Configuration Top Objects")},
                         {"QEL - Copy ConfigurationTopObjects", failedText("ConfigurationTopObjects")},
                         "QEL - Copy Configuration Top Objects"}};
    // No relist mode is set for this member, so it keeps the default. Its service center still
    // comes from the configuration.
    member.serviceCenterOf = configurationServiceCenter;
    member.serviceCenterConfiguration = "getConfiguration";
    m.push_back(member);

    // The listBounds pairs run in the relisting order, not the key order. Configuration and parent
    // object come first, then parent object number, position and sequence number from 0 to 9999,
    // and last the version from 0 to 999999. The keys, export keys and delete getters put the
    // version fourth instead, and the audit parameters also put cver fourth.
    member = {.word = "ObjectRelations",
              .copy = {.name = "ObjectRelations",
                       .dispatchName = "objectrelations",
                       .managerProgId = "Zt7qQELtscfgObjectRelations.ObjectRelationsManager",
                       .recordProgId = "Zt7qQELtscfgObjectRelations.ObjectRelations",
                       // Parent object numbers, positions and serial numbers up to
                       // 9999, versions up to 999999, in both copies.
                       .listBounds = {"", maxKey(8), "", maxKey(50), kZero, kTop, kZero, kTop, kZero, kTop, kZero,
                                      Variant(std::int32_t(999999))},
                       .keys = {"CCFG", "CROP", "OSQP", "CVER", "POSI", "SEQN"},
                       .columns = {{"CCFG", "getConfiguration"},
                                   {"CVER", "getConfigurationVersion"},
                                   {"CROP", "getParentObject"},
                                   {"CROC", "getChildObject"},
                                   {"CSER", "getSerialNumber", Conv::None, true},
                                   {"OSQP", "getParentObjectNumber"},
                                   {"POSI", "getPosition"},
                                   {"SEQN", "getSequenceNumber"},
                                   {"OSQC", "getChildObjectNumber"},
                                   {"STDT", "getStartDateObject", Conv::Date},
                                   {"ENDT", "getEndDateObject", Conv::Date}},
                       .auditParameters = {textKey("ccfg", 8), textKey("crop", 50), numberKey("osqp", kZero, kTop),
                                           numberKey("cver", kZero, Variant(std::int32_t(999999))),
                                           numberKey("posi", kZero, kTop),
                                           numberKey("sern", kZero, kTop)},
                       .auditOutputFields = {"ccfg", "cver", "stdt", "endt", "crop", "osqp", "posi", "sern", "croc",
                                             "osqc"}},
              .exportKeys = {"CCFG", "CROP", "OSQP", "CVER", "POSI", "SEQN"},
              .deleteGetters = {"getConfiguration", "getParentObject", "getParentObjectNumber",
                                "getConfigurationVersion", "getPosition", "getSequenceNumber"},
              .relist = Relist::NothingTest,
              .errors = {{"QEL - Copy Object Relations", failedText("Object Relations")},
                         {"QEL - Copy ObjectRelations", failedText("ObjectRelations")},
                         "QEL - Copy Object Relations"}};
    // The component takes the version last.
    member.copy.relisting = {{"getConfiguration", {}},  {"getParentObject", {}},   {"getParentObjectNumber", {}},
                             {"getPosition", {}},       {"getSequenceNumber", {}}, {"getConfigurationVersion", {}}};
    // As with the other configuration parts, the center is resolved through getConfiguration.
    member.serviceCenterOf = configurationServiceCenter;
    member.serviceCenterConfiguration = "getConfiguration";
    m.push_back(member);

    // Service centers use a 6-wide key, CWOC, the same column ownServiceCenter fits values
    // against.
    member = oneTextKey("ServiceCenters", "servicecenters", "Zt7qQELtsmdmServiceCenters", "ServiceCenters", "CWOC",
                        "getServiceCenter", "cwoc", 6);
    member.copy.columns = {{"CWOC", "getServiceCenter"},
                           {"CWAR", "getWarehouse"},
                           {"CLRT", "getLaborRate"},
                           {"DSCA", "getServiceCenterDescription", Conv::None, true},
                           {"DWRH", "getWarehouseDescription", Conv::None, true},
                           {"DLRT", "getLaborRateDescription", Conv::None, true}};
    // The three description columns carry the trailing flag and have no audit field.
    member.copy.auditOutputFields = {"cwoc", "cwar", "clrt"};
    // ElementTest relisting by the service center key.
    member.relist = Relist::ElementTest;
    member.copy.relisting = {{"getServiceCenter", {}}};
    // Service centers set marksWholeTable, as service types do below; no other member in this list
    // sets it.
    member.marksWholeTable = true;
    // The first title has no "QEL - " prefix, and the second names the only-changed run. Both
    // entries use the same failure text.
    member.errors = {{"Copy Service Centers", failedText("Service Centers")},
                     {"QEL - Copy Service Centers- Only Changed", failedText("Service Centers")},
                     "QEL - Copy Service Centers"};
    m.push_back(member);

    // Service types use a 3-wide key, CSTP, audited as cstp.
    member = oneTextKey("ServiceTypes", "servicetypes", "DorvoServiceTypes", "ServiceTypes", "CSTP", "getServiceType",
                        "cstp", 3);
    // The key column is written here in lower case, while keys holds CSTP.
    member.copy.columns = {{"cstp", "getServiceType"}, {"DSCA", "getDescription"}, {"SEPR", "getServiceProcedure"}};
    member.copy.auditOutputFields = {"cstp", "desc", "proc"};
    // Like service centers, this member sets marksWholeTable and names an only-changed title in
    // its errors.
    member.marksWholeTable = true;
    member.errors = {{"QEL - Copy Service Types", failedText("Service Types")},
                     {"QEL - Copy Service Types - Only Changed", failedText("Service Types")},
                     "QEL - Copy Service Types"};
    m.push_back(member);

    // Priorities 0 to 128 in both copies.
    member = {.word = "Priorities",
              .copy = {.name = "Priorities",
                       .dispatchName = "priorities",
                       .managerProgId = "DorvoPriorities.PrioritiesManager",
                       .recordProgId = "DorvoPriorities.Priorities",
                       .listBounds = {kZero, Variant(std::int16_t(128))},
                       .keys = {"PRIO"},
                       .columns = {{"PRIO", "getPriority"}, {"DSCA", "getDescription"}},
                       .auditParameters = {numberKey("prio", kZero, Variant(std::int16_t(128)))},
                       .auditOutputFields = {"prio", "dsca"}},
              .exportKeys = {"PRIO"},
              .deleteGetters = {"getPriority"},
              .errors = same("QEL - Copy Priorities", "Priorities")};
    // Priorities have a single numeric key. Both the list bounds and the audit parameter are the
    // 16-bit range 0 to 128, and no text key or width is involved. Relist and service center stay
    // at their defaults.
    m.push_back(member);

    // Reasons use a 6-wide key, CDIS, and keep every oneTextKey default except columns, audit
    // fields and errors.
    member = oneTextKey("Reasons", "reasons", "DorvoReasons", "Reasons", "CDIS", "getReason", "cdis", 6);
    member.copy.columns = {{"CDIS", "getReason"}, {"DSCA", "getDescription"}, {"RSTP", "getReasonType"}};
    member.copy.auditOutputFields = {"cdis", "dsca", "rstp"};
    member.errors = same("QEL - Copy Reasons", "Reasons");
    m.push_back(member);

    // Not the units of measurement, which have a table of their own.
    member = oneTextKey("Units", "units", "DorvoUnits", "Units", "CUNI", "getUnit", "cuni", 3);
    // Units use a 3-wide key, CUNI; the units of measurement further down use an 8-wide key, CMQU.
    member.copy.columns = {{"CUNI", "getUnit"}, {"DSCA", "getDescription"}, {"TCCU", "getPhysicalQuantity"}};
    member.copy.auditOutputFields = {"cuni", "dsca", "tccu"};
    member.errors = same("QEL - Copy Units", "Units");
    m.push_back(member);

    // The dispatch name, referenceactivityothers, does not follow from the word. The prog ids are
    // split over adjacent string literals, which the compiler joins into one string. The key is
    // CRAC from "" to maxKey(8), then LINO from 0 to 9999.
    member = {.word = "OtherRequirementsByReferenceActivity",
              .copy = {.name = "OtherRequirementsByReferenceActivity",
                       .dispatchName = "referenceactivityothers",
                       .managerProgId = "Zt7qQELtsspcOtherRequirementsByReferenceActivity."
                                        "OtherRequirementsByReferenceActivityManager",
                       .recordProgId = "Zt7qQELtsspcOtherRequirementsByReferenceActivity."
                                       "OtherRequirementsByReferenceActivity",
                       .listBounds = {"", maxKey(8), kZero, kTop},
                       .keys = {"CRAC", "LINO"},
                       .columns = {{"CRAC", "getReferenceActivity"},
                                   {"LINO", "getLineNumber"},
                                   {"COTP", "getCostType"},
                                   {"CCMP", "getCostComponent"},
                                   {"DSCA", "getDescription"},
                                   {"QOTH", "getQuantity"},
                                   {"CUNI", "getUnitOfQuantity"}},
                       .auditParameters = {textKey("crac", 8), numberKey("lino", kZero, kTop)},
                       .auditOutputFields = {"crac", "lino", "cotp", "ccmp", "desc", "qoth", "cuni"}},
              .exportKeys = {"CRAC", "LINO"},
              .deleteGetters = {"getReferenceActivity", "getLineNumber"},
              .errors = {{"QEL - Copy Other Requirements By Reference Activity",
                          failedText("Other Requirements By Reference Activity")},
                         {"QEL - Copy Other Requirements By Reference Activity",
                          failedText("Other Requirements By Reference Activity")},
                         "QEL - Copy Other Requirements By Reference Activities"}};
    // The first two error entries are identical, and only the third title differs, ending in the
    // plural Activities.
    m.push_back(member);

    // Cost components use an 8-wide key, CPCP, with CREF filled from getCostType.
    member = oneTextKey("CostComponents", "costcomponents", "DorvoCostComponents", "CostComponents", "CPCP",
                        "getCostComponent", "cpcp", 8);
    member.copy.columns = {{"CPCP", "getCostComponent"}, {"DSCA", "getDescription"}, {"CREF", "getCostType"}};
    member.copy.auditOutputFields = {"cpcp", "dsca", "cref"};
    // The first two entries differ in spacing, so the errors are spelled out.
    member.errors = {{"QEL - Copy CostComponents", failedText("CostComponents")},
                     {"QEL - Copy Cost Components", failedText("Cost Components")},
                     "QEL - Copy Cost Components"};
    m.push_back(member);

    // Configuration versions bound CVER to 0 to 9999 with kTop, narrower than the 999999 range the
    // top objects and object relations use for the same column.
    member = {.word = "ConfigurationVersions",
              .copy = {.name = "ConfigurationVersions",
                       .dispatchName = "configurationversions",
                       .managerProgId = "Zt7qQELtscfgConfigurationVersions.ConfigurationVersionsManager",
                       .recordProgId = "Zt7qQELtscfgConfigurationVersions.ConfigurationVersions",
                       .listBounds = {"", maxKey(8), kZero, kTop},
                       .keys = {"CCFG", "CVER"},
                       .columns = {{"CCFG", "getConfiguration"},
                                   {"DSCA", "getVersionDescription", Conv::None, true},
                                   {"CVER", "getConfigurationVersion"},
                                   {"STAT", "GetVersionStatus"},
                                   {"TRDT", "getTransactionDate", Conv::Date}},
                       .auditParameters = {textKey("ccfg", 8), numberKey("cver", kZero, kTop)},
                       .auditOutputFields = {"ccfg", "cver", "stat", "trdt"}},
              .exportKeys = {"CCFG", "CVER"},
              .deleteGetters = {"getConfiguration", "getConfigurationVersion"},
              .relist = Relist::NothingTest,
              .errors = {{"QEL - Copy ConfigurationVersions", failedText("ConfigurationVersions")},
                         {"QEL - Copy ConfigurationVersions", failedText("ConfigurationVersions")},
                         "QEL - Copy Configuration Versions"}};
    // Relisting passes configuration then version, the same order as the keys.
    member.copy.relisting = {{"getConfiguration", {}}, {"getConfigurationVersion", {}}};
    // The service center comes from the configuration row, through getConfiguration.
    member.serviceCenterOf = configurationServiceCenter;
    member.serviceCenterConfiguration = "getConfiguration";
    m.push_back(member);

    // Units of measurement use an 8-wide key, CMQU, with both a user-defined unit column and a
    // predefined unit column.
    member = oneTextKey("UnitsOfMeasurement", "unitsofmeasurement", "Zt7qQELtsspcUnitsOfMeasurement",
                        "UnitsOfMeasurement", "CMQU", "getUnitsOfMeasurement", "cmqu", 8);
    member.copy.columns = {{"CMQU", "getUnitsOfMeasurement"},
                           {"DSCA", "getDescription"},
                           {"UNMQ", "getUserDefinedUnit"},
                           {"CUNI", "getPreDefinedUnit"}};
    member.copy.auditOutputFields = {"cmqu", "desc", "unmq", "cuni"};
    // The three entries use differently spaced and pluralised names.
    member.errors = {{"QEL - Copy UnitsOfMeasurement", failedText("UnitsOfMeasurement")},
                     {"QEL - Copy Units Of Measurements", failedText("Units Of Measurements")},
                     "QEL - Copy Units Of Measurements"};
    m.push_back(member);

    // Measurement types use a 6-wide key, CMEA. Only the tool type description carries the
    // trailing flag.
    member = oneTextKey("MeasurementTypes", "measurementtypes", "Zt7qQELtsspcMeasurementTypes", "MeasurementTypes",
                        "CMEA", "getMeasurementType", "cmea", 6);
    member.copy.columns = {{"CMEA", "getMeasurementType"},
                           {"DSCA", "getDescription"},
                           {"TREN", "getUseTrend"},
                           {"CIMQ", "getIndependentVariable"},
                           {"CDMQ", "getDependentVariable"},
                           {"DSVL", "getDependentStartValue"},
                           {"ULVL", "getUpperLimitValue"},
                           {"INVL", "getIndependentNormValue"},
                           {"DNVL", "getDependentNormValue"},
                           {"LLVL", "getLowerLimitValue"},
                           {"TTYP", "getToolType"},
                           {"TDES", "getToolTypeDescription", Conv::None, true},
                           {"CRAC", "getReferenceActivity"},
                           {"Item", "getModelItem"},
                           {"CRAF", "getFollowUpActivity"}};
    member.copy.auditOutputFields = {"cmea", "desc", "tren", "cimq", "cdmq", "dsvl", "ulvl",
                                     "invl", "dnvl", "llvl", "ttyp", "crac", "item", "craf"};
    // NothingTest relisting by the measurement type key alone.
    member.relist = Relist::NothingTest;
    member.copy.relisting = {{"getMeasurementType", {}}};
    member.errors = {{"QEL - Copy Measurement Types", failedText("Measurement Types")},
                     {"QEL - Copy MeasurementTypes", failedText("MeasurementTypes")},
                     "QEL - Copy Measurement Types"};
    m.push_back(member);

    // The vector is returned by value, in push order.
    return m;
}

}  // namespace qel
