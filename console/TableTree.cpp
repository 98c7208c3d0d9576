#include "console/TableTree.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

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

// One row of the tree-node table.
struct NodeRow {
    std::string key;
    std::string text;
    std::string parent;
};

std::vector<NodeRow> rowsOf(db::Connection& connection, const char* query, bool withParent) {
    std::vector<NodeRow> rows;
    db::Recordset recordset(connection);
    recordset.Open(query);
    for (; !recordset.isEOF(); recordset.MoveNext())
        rows.push_back({recordset.value("NodeKey").toString(), recordset.value("nodename").toString(),
                        withParent ? recordset.value("parentnode").toString() : std::string()});
    recordset.Close();
    return rows;
}

// The lowest table id under each node (its own, its groups' tables),
// following the parent keys of `children` a bounded number of levels up.
std::map<std::string, std::int32_t> lowestTableIds(db::Connection& connection, const std::vector<NodeRow>& children) {
    std::map<std::string, std::string> parentOf;
    for (const NodeRow& child : children)
        parentOf.emplace(child.key, child.parent);
    std::map<std::string, std::int32_t> lowest;
    db::Recordset tables(connection);
    tables.Open("select tableid, nodekey from tstables");
    for (; !tables.isEOF(); tables.MoveNext()) {
        const automation::Variant id = tables.value("tableid");
        const automation::Variant key = tables.value("nodekey");
        if (id.isNull() || key.isNull())
            continue;
        std::string node = key.toString();
        for (std::size_t level = 0; level <= parentOf.size() && !node.empty(); ++level) {
            const auto [entry, added] = lowest.emplace(node, id.toInt32());
            if (!added)
                entry->second = std::min(entry->second, id.toInt32());
            const auto parent = parentOf.find(node);
            node = parent == parentOf.end() ? std::string() : parent->second;
        }
    }
    tables.Close();
    return lowest;
}

// Siblings in the order of the table list (by table id, as the catalogue is
// read): a group where its first table is, nodes without a table after them
// by key. The same on every engine, where rows read without an order come as
// each engine happens to keep them (PostgreSQL moves a row it updates).
void sortSiblings(std::vector<NodeRow>& rows, const std::map<std::string, std::int32_t>& lowest) {
    const auto rank = [&](const NodeRow& row) {
        const auto found = lowest.find(row.key);
        return std::make_pair(found == lowest.end() ? std::numeric_limits<std::int32_t>::max() : found->second,
                              std::string_view(row.key));
    };
    std::sort(rows.begin(), rows.end(), [&](const NodeRow& a, const NodeRow& b) { return rank(a) < rank(b); });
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
    std::vector<NodeRow> roots = rowsOf(connection, rootQuery(connection.engine(), platform), false);
    if (roots.empty())
        automation::raise(100, "", "Error is Building Vux Tree");
    std::vector<NodeRow> children = rowsOf(connection, childQuery(connection.engine(), platform), true);
    const auto lowest = lowestTableIds(connection, children);
    sortSiblings(roots, lowest);
    sortSiblings(children, lowest);

    for (const NodeRow& root : roots)
        addNode(root.key, root.text, -1);
    // Each pass adds the next level, under the nodes there before it, so that
    // siblings all come in one pass, in their order.
    for (bool added = true; added;) {
        added = false;
        const int before = static_cast<int>(m_nodes.size());
        for (const NodeRow& child : children) {
            const int parent = indexOfKey(child.parent);
            if (parent >= 0 && parent < before && addNode(child.key, child.text, parent))
                added = true;
        }
    }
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
