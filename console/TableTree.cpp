#include "console/TableTree.h"

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "console/ConsoleGlobals.h"
#include "console/Tables.h"

namespace console {

namespace {

// SQL Server marks a root with an empty parent and Oracle with NULL. The
// creation scripts of the embedded and the server engine write NULL, and an
// operator may keep either platform code there, so on those engines a root is
// either; children are the rows with a non-empty parent in both cases.
bool rootsMayBeEither(db::Engine engine) { return engine == db::Engine::SQLite || engine == db::Engine::PostgreSQL; }

const char* rootQuery(db::Engine engine, std::int16_t platform) {
    if (rootsMayBeEither(engine))
        return "select * from tstreenodes where parentnode IS NULL or parentnode = ''";
    return platform == kSqlServer ? "select * from tstreenodes where parentnode = ''"
                                  : "select * from tstreenodes where parentnode IS NULL";
}

const char* childQuery(db::Engine engine, std::int16_t platform) {
    if (rootsMayBeEither(engine) || platform == kSqlServer)
        return "select * from tstreenodes where parentnode <> '' ";
    return "select * from tstreenodes where parentnode is not null";
}

}  // namespace

bool TableTree::addNode(const std::string& key, const std::string& text, int parent) {
    if (indexOfKey(key) >= 0)
        return false;
    m_nodes.push_back(Node{key, text, parent, {}, false});
    if (parent >= 0)
        m_nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(m_nodes.size() - 1));
    return true;
}

void TableTree::PopulateTree(db::Connection& connection, std::int16_t platform) {
    m_nodes.clear();
    db::Recordset top(connection);
    top.Open(rootQuery(connection.engine(), platform));
    for (; !top.isEOF(); top.MoveNext())
        addNode(top.value("NodeKey").toString(), top.value("nodename").toString(), -1);
    top.Close();
    if (m_nodes.empty())
        automation::raise(100, "", "Error is Building Vux Tree");

    db::Recordset children(connection);
    children.Open(childQuery(connection.engine(), platform));
    for (bool added = true; added;) {
        added = false;
        children.MoveFirst();
        for (; !children.isEOF(); children.MoveNext()) {
            const int parent = indexOfKey(children.value("parentnode").toString());
            if (parent >= 0 &&
                addNode(children.value("NodeKey").toString(), children.value("nodename").toString(), parent))
                added = true;
        }
    }
    children.Close();
}

std::vector<int> TableTree::roots() const {
    std::vector<int> result;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].parent < 0)
            result.push_back(static_cast<int>(i));
    return result;
}

int TableTree::indexOfKey(const std::string& key) const {
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].key == key)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> TableTree::gridTableIds(int nodeIndex, const Tables& tables) const {
    std::vector<int> ids;
    const auto addTableOf = [&](int index) {
        if (const int id = tables.GetTableIDByNodeKey(node(index).key); id > 0)
            ids.push_back(id);
    };
    for (const int child : node(nodeIndex).children) {
        if (node(child).children.empty())
            addTableOf(child);
        else
            for (const int grandChild : node(child).children)
                addTableOf(grandChild);
    }
    return ids;
}

void TableTree::HandleBoldingOfVuxTree(std::int16_t tableId, bool bold, const Tables& tables) {
    if (tableId < 1 || tableId == kMaxTables)
        return;
    const int index = indexOfKey(tables.GetNodeKeyByTableID(tableId));
    if (index < 0)
        automation::raise(35601, "HandleBoldingOfVuxTree", "Element not found");
    m_nodes[static_cast<std::size_t>(index)].bold = bold;
    PropagateBold(index);
}

void TableTree::PropagateBold(int nodeIndex) {
    const Node& current = node(nodeIndex);
    const int parent = current.parent;
    const int grandParent = parent >= 0 ? node(parent).parent : -1;
    const auto setUpward = [&](bool bold) {
        if (parent >= 0)
            m_nodes[static_cast<std::size_t>(parent)].bold = bold;
        if (grandParent >= 0)
            m_nodes[static_cast<std::size_t>(grandParent)].bold = bold;
    };
    if (current.bold) {
        setUpward(true);
        return;
    }
    const std::vector<int> siblings = parent >= 0 ? node(parent).children : roots();
    for (const int sibling : siblings)
        if (node(sibling).bold)
            return;
    setUpward(false);
}

}  // namespace console
