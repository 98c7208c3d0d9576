/*
 * Serves a list object's records to scripts by index, fetching them from the store in pages of
 * PageSize. The index of the page's first record and the page's rows let loadPageHolding keep the
 * current page, fetch the next one after the last row's keys, or restart from the first page.
 * recordAt wraps the chosen row in a BusinessObject, and invoke maps the size and get…At members
 * onto these.
 */
#include "common/erp/ListRecordSet.h"

#include "common/automation/Error.h"
#include "common/erp/BusinessObject.h"
#include "common/erp/ErpErrors.h"

namespace erp {

using automation::Args;
using automation::Variant;

namespace {

void requireArguments(const automation::Object& object, std::string_view member, const Args& args, size_t count) {
    if (args.size() != count)
        automation::raise(automation::ErrorNumber::WrongNumberOfArguments, object.className(),
                          "Wrong number of arguments or invalid property assignment: " + std::string(member));
}

[[noreturn]] void raiseUnsupported(const automation::Object& object, std::string_view member) {
    automation::raise(automation::ErrorNumber::MemberNotSupported, object.className(),
                      "Object doesn't support this property or method: " + std::string(member));
}

}  // namespace

ListRecordSet::ListRecordSet(std::shared_ptr<Store> store, const Entity& entity, std::int32_t company,
                             const Listing& listing, Args bounds, std::int64_t size)
    : m_store(std::move(store)),
      m_entity(entity),
      m_company(company),
      m_listing(listing),
      m_bounds(std::move(bounds)),
      m_size(size) {}

// The next page follows the current one's last record; any other index walks
// the pages from the first.
void ListRecordSet::loadPageHolding(std::int64_t index) {
    const std::int64_t nextStart = m_pageStart + static_cast<std::int64_t>(m_page.size());
    if (m_page.empty() || index < m_pageStart) {
        m_pageStart = 0;
        m_page = m_store->listPage(m_entity, m_company, m_listing, m_bounds, nullptr, PageSize);
    } else if (index >= nextStart) {
        m_pageStart = nextStart;
        // The following page is sought after the last row's keys rather than by offset.
        const Values lastKeys = Store::keysOf(m_entity, m_page.back());
        m_page = m_store->listPage(m_entity, m_company, m_listing, m_bounds, &lastKeys, PageSize);
    }
    // One fetch moves one page, so a distant index recurses: index 2500 with rows 0–999 loaded
    // fetches 1000–1999, then 2000–2999; an empty fetch ends the walk.
    if (!m_page.empty() && index >= m_pageStart + static_cast<std::int64_t>(m_page.size()))
        loadPageHolding(index);
}

automation::ObjectPtr ListRecordSet::recordAt(std::int64_t index) {
    // m_size is fixed at construction, so rows the store no longer holds show up below as an empty
    // or short page.
    if (index < 0 || index >= m_size)
        raiseErp(ErpError::NoSuchElement, className(),
                 "No record at index " + std::to_string(index) + " of " + std::to_string(m_size));
    loadPageHolding(index);
    const std::int64_t offset = index - m_pageStart;
    if (m_page.empty() || offset < 0 || offset >= static_cast<std::int64_t>(m_page.size()))
        raiseErp(ErpError::NoSuchElement, className(), "The record at index " + std::to_string(index) + " is gone");
    return std::make_shared<BusinessObject>(m_entity, m_page[static_cast<size_t>(offset)]);
}

Variant ListRecordSet::invoke(std::string_view member, automation::CallType, Args& args) {
    FaultHook::instance().countCall(member, className());
    const std::string_view name = m_entity.descriptor().listObject;
    // Member names are built from the entity's list object name and matched ignoring case; a list
    // object named X answers sizeX and getXAt.
    if (automation::equalsIgnoreCase(member, "size" + std::string(name))) {
        requireArguments(*this, member, args, 0);
        return Variant(static_cast<std::int32_t>(m_size));
    }
    if (automation::equalsIgnoreCase(member, "get" + std::string(name) + "At")) {
        requireArguments(*this, member, args, 1);
        // The middleware takes the index as a 16-bit integer: a larger one overflows.
        return Variant(recordAt(automation::CInt(args[0])));
    }
    raiseUnsupported(*this, member);
}

}  // namespace erp
