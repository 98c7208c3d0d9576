#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace console {

class Tables;

// The tree of tables as the tree-node table describes it, kept apart from the
// tree widget so the rules (levels added pass by pass, bold marks) need no window.
class TableTree {
public:
    struct Node {
        std::string key;
        std::string text;
        int parent = -1;
        std::vector<int> children;
        bool bold = false;
    };

    // Rebuilds the tree: roots (empty parent on platform 1, NULL otherwise),
    // then one level per pass; a row whose parent never appears is left out.
    // Siblings come in the order of the table list, the same on every engine:
    // by the lowest table id beneath them, nodes without a table last by key.
    // No root at all raises error 100 "Error is Building Vux Tree".
    void PopulateTree(db::Connection& connection, std::int16_t platform);

    const std::vector<Node>& nodes() const { return m_nodes; }
    const Node& node(int index) const { return m_nodes.at(static_cast<std::size_t>(index)); }
    std::vector<int> roots() const;
    int indexOfKey(const std::string& key) const;  // -1 when absent
    bool empty() const { return m_nodes.empty(); }

    // The table ids a group node's grid lists: its children's tables and the
    // tables of its direct subgroups. Nodes that are no table's are left out,
    // so a group without tables shows an empty grid instead of failing.
    std::vector<int> gridTableIds(int nodeIndex, const Tables& tables) const;

    // Marks a queued table's node (and up to two groups above it) bold.
    void HandleBoldingOfVuxTree(std::int16_t tableId, bool bold, const Tables& tables);

private:
    bool addNode(const std::string& key, const std::string& text, int parent);
    void PropagateBold(int nodeIndex);

    std::vector<Node> m_nodes;
};

}  // namespace console
