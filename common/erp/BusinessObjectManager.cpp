/*
 * Runs an entity manager's members: invoke counts each call on the fault hook, sends a listing
 * member to list and any other member to the member table. Initialize opens the configured store
 * and turns the bus component into a company, while Close drops the store again. m_store,
 * m_company and the pending m_opening are shared by all of them, and every listing or lookup first
 * needs a successful Initialize. A listing checks its bound count and applies a fault's answer. It
 * then builds a list object, or an enumeration whose first page is already fetched.
 */
#include "common/erp/BusinessObjectManager.h"

#include "common/erp/BusinessObject.h"
#include "common/erp/BusinessObjectEnumeration.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/HolderObject.h"
#include "common/erp/ListRecordSet.h"

namespace erp {

using automation::Args;
using automation::Variant;

// An empty m_store means Initialize never succeeded or Close ran since then, so every accessor and
// listing call through here fails until the next Initialize.
void BusinessObjectManager::requireInitialized() {
    if (!m_store)
        raiseErp(ErpError::NotInitialized, className(), "The manager is not initialized with a bus component");
}

Store& BusinessObjectManager::store() {
    requireInitialized();
    return *m_store;
}

const std::shared_ptr<Store>& BusinessObjectManager::sharedStore() {
    requireInitialized();
    return m_store;
}

std::int32_t BusinessObjectManager::company() {
    requireInitialized();
    return m_company;
}

// The store goes into m_opening and not into m_store, so faults can be read before the company is
// known and before the manager counts as initialized.
void BusinessObjectManager::openStore() {
    m_opening = Store::configured();
    m_opening->refreshFaults();
}

void BusinessObjectManager::initialize(const std::string& busComponent) {
    // A direct call that skips invoke has nothing pending yet, so the store is opened here.
    if (!m_opening)
        openStore();
    auto store = std::move(m_opening);
    const auto company = store->companyOf(busComponent);
    // m_store and m_company are assigned only after this check, so an unknown bus component leaves
    // an earlier initialization in place; the pending store is dropped either way.
    if (!company)
        raiseErp(ErpError::UnknownBusComponent, className(), "Unknown bus component '" + busComponent + "'");
    m_store = std::move(store);
    m_company = *company;
}

void BusinessObjectManager::close() {
    m_store.reset();
}

namespace {

// Bounds below and above every value of the listing's range fields.
Args widestBounds(const Entity& entity, const Listing& listing) {
    // Each range field adds a low bound and then a high bound, in the listing's field order. A
    // text field of width 9, for example, gets "" and ten 0xff bytes, which sorts above any text
    // of up to 9 characters. Numbers get plus or minus 1e300.
    Args bounds;
    for (int field : listing.rangeFields) {
        switch (entity.field(field).type) {
        case FieldType::Text:
            bounds.push_back(Variant(""));
            bounds.push_back(Variant(std::string(static_cast<size_t>(entity.field(field).width) + 1, '\xff')));
            break;
        case FieldType::DateText:
            bounds.push_back(Variant("0001/01/01"));
            bounds.push_back(Variant("9999/12/31"));
            break;
        case FieldType::JavaDate:
            bounds.push_back(Variant(automation::DateTime::fromParts(1000, 1, 1)));
            bounds.push_back(Variant(automation::DateTime::fromParts(9999, 12, 31)));
            break;
        default:
            bounds.push_back(Variant(-1e300));
            bounds.push_back(Variant(1e300));
        }
    }
    return bounds;
}

}  // namespace

Variant BusinessObjectManager::list(const Listing& listing, const Args& bounds, std::string_view answer) {
    requireInitialized();
    // Two bounds are needed per range field, so 3 range fields need exactly 6 arguments.
    const size_t expected = 2 * listing.rangeFields.size();
    if (bounds.size() != expected)
        raiseErp(ErpError::BadArguments, className(),
                 listing.member + " takes " + std::to_string(expected) + " bounds (a pair per range field), not " +
                     std::to_string(bounds.size()));
    // The bound count is checked even for this answer, so a bad call still fails.
    if (answer == "nothing")
        return Variant::nothing();
    const bool empty = answer == "empty";
    // "unbounded" ignores the caller's bounds. "empty" still gives an enumeration or list object,
    // just one without records.
    const Args effective = answer == "unbounded" ? widestBounds(m_entity, listing) : bounds;
    if (!m_entity.descriptor().listObject.empty())
        return listObject(listing, effective, empty);
    std::vector<Values> firstPage;
    if (!empty) {
        // The first page is read here, with no after-keys, so a listing that matches nothing
        // returns Nothing. The page then goes into the enumeration, which uses it as its first
        // page.
        firstPage = m_store->listPage(m_entity, m_company, listing, effective, nullptr,
                                      BusinessObjectEnumeration::PageSize);
        if (firstPage.empty())
            return Variant::nothing();
    }
    return Variant(std::make_shared<BusinessObjectEnumeration>(m_store, m_entity, m_company, listing, effective,
                                                               std::move(firstPage)));
}

Variant BusinessObjectManager::show(const Args& keys) {
    requireInitialized();
    // The count must equal the entity's key fields. An entity with 2 keys needs exactly 2 values,
    // although the member table lets 1 to 32 through.
    const size_t expected = m_entity.keyFields().size();
    if (keys.size() != expected)
        raiseErp(ErpError::BadArguments, className(),
                 "Show takes " + std::to_string(expected) + " key values, not " + std::to_string(keys.size()));
    auto record = m_store->find(m_entity, m_company, Values(keys.begin(), keys.end()));
    if (!record)
        return Variant::nothing();
    return Variant(std::make_shared<BusinessObject>(m_entity, std::move(*record)));
}

Variant BusinessObjectManager::listObject(const Listing& listing, const Args& bounds, bool empty) {
    // For "empty" the store is not asked, and size 0 still produces a record set; otherwise a zero
    // count gives Nothing.
    const std::int64_t size = empty ? 0 : m_store->countListed(m_entity, m_company, listing, bounds);
    if (size == 0 && !empty)
        return Variant::nothing();
    auto recordSet = std::make_shared<ListRecordSet>(m_store, m_entity, m_company, listing, bounds, size);
    const std::string name(m_entity.descriptor().listObject);
    // For a list object named "Orders", the holder is "ListOrders" and its getter
    // getRecordSetOrders gives the record set.
    return Variant(std::make_shared<HolderObject>("List" + name, "getRecordSet" + name,
                                                  Variant(automation::ObjectPtr(std::move(recordSet)))));
}

Variant BusinessObjectManager::invoke(std::string_view member, automation::CallType type, Args& args) {
    // The store's faults are read before Initialize is counted, so that it can fail too.
    if (automation::equalsIgnoreCase(member, "Initialize"))
        openStore();
    FaultHook::instance().countCall(member, m_entity.descriptor().managerProgId);
    // Listings are looked up before the member table, so a listing with the name of a table member
    // hides that member. takeAnswer is passed only for listing members.
    if (const Listing* listing = m_entity.listing(member))
        return list(*listing, args, FaultHook::instance().takeAnswer(member));
    return invokeMember(member, type, args);
}

Variant BusinessObjectManager::invokeMember(std::string_view member, automation::CallType type, Args& args) {
    using Self = BusinessObjectManager;
    static const automation::MemberTable<Self> table{
        {"Initialize", {[](Self& s, Args& a) { s.initialize(a[0].toString()); return Variant(); }, nullptr, 1, 1}},
        {"Close", {[](Self& s, Args&) { s.close(); return Variant(); }, nullptr, 0, 0}},
        {"Show", {[](Self& s, Args& a) { return s.show(a); }, nullptr, 1, 32}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
