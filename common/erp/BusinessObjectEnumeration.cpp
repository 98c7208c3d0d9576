/*
 * Enumerates listed records by key-set paging. The constructor gets the first page already
 * fetched. When a page runs out, the same listing and bounds are asked for the next page after the
 * last row's keys. A page shorter than PageSize marks the end. Rows are moved into BusinessObjects
 * as they are handed out, so the last row's keys must be taken as soon as a page arrives.
 */
#include "common/erp/BusinessObjectEnumeration.h"

#include "common/erp/BusinessObject.h"
#include "common/erp/ErpErrors.h"

namespace erp {

using automation::Args;
using automation::Variant;

BusinessObjectEnumeration::BusinessObjectEnumeration(std::shared_ptr<Store> store, const Entity& entity,
                                                     std::int32_t company, const Listing& listing, Args bounds,
                                                     std::vector<Values> firstPage)
    : m_store(std::move(store)),
      m_entity(entity),
      m_company(company),
      m_listing(listing),
      m_bounds(std::move(bounds)),
      m_page(std::move(firstPage)),
      m_lastPage(m_page.size() < static_cast<size_t>(PageSize)) {
    // For a full first page of 1000 rows, the enumeration is not at its end, and row 1000's keys
    // become the start of the next fetch.
    rememberLastKeys();
}

// Taken before the records are handed out (and moved from).
void BusinessObjectEnumeration::rememberLastKeys() {
    // An empty page keeps the previous keys. An empty page is always short, so m_lastPage is
    // already true then.
    if (!m_page.empty())
        m_lastKeys = Store::keysOf(m_entity, m_page.back());
}

void BusinessObjectEnumeration::fetchNextPage() {
    m_page = m_store->listPage(m_entity, m_company, m_listing, m_bounds, &m_lastKeys, PageSize);
    m_next = 0;
    m_lastPage = m_page.size() < static_cast<size_t>(PageSize);
    rememberLastKeys();
}

bool BusinessObjectEnumeration::hasMoreElements() {
    // When the total is exactly 1000, the first page is full, the next fetch returns none, and the
    // call gives false.
    if (m_next < m_page.size())
        return true;
    if (m_lastPage)
        return false;
    fetchNextPage();
    return m_next < m_page.size();
}

automation::ObjectPtr BusinessObjectEnumeration::nextElement() {
    if (!hasMoreElements())
        raiseErp(ErpError::NoSuchElement, className(), "No more elements in the enumeration");
    // The row is moved out, leaving an empty slot; m_next advances past it.
    return std::make_shared<BusinessObject>(m_entity, std::move(m_page[m_next++]));
}

Variant BusinessObjectEnumeration::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = BusinessObjectEnumeration;
    // Counted under a fixed name rather than className().
    FaultHook::instance().countCall(member, "BusinessObjectEnumeration");
    static const automation::MemberTable<Self> table{
        {"hasMoreElements", {[](Self& s, Args&) { return Variant(s.hasMoreElements()); }, nullptr, 0, 0}},
        {"nextElement", {[](Self& s, Args&) { return Variant(s.nextElement()); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
