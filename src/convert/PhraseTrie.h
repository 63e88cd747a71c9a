#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lindora {

// The keys of a phrase dictionary as a trie over small integer symbols, for the
// longest match at a position of a text. Nodes are numbered from 1 (0 is "no
// node"); the nodes one symbol deep are found through a table over the alphabet,
// the deeper ones through one hash table of (parent, symbol) edges. Each node
// that ends a key carries the number given with the key.
class PhraseTrie final {
public:
    static constexpr std::uint32_t kNoNode = 0;
    static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

    // symbols are 0 .. alphabetSize - 1.
    explicit PhraseTrie(std::size_t alphabetSize);

    // Adds a key (not empty; every symbol below the alphabet size) that ends with
    // value; a key added again keeps its first value. False when the key cannot
    // be added (empty, a symbol out of range, the trie full).
    // Keys added in order (by their symbols) are added fastest: each shares the
    // nodes of its common start with the key before, and the rest are new.
    bool add(std::span<const std::uint16_t> key, std::uint32_t value);
    // Makes room for edges more edges (keys hold at most one edge per symbol
    // after their first), so that adding them never grows the table.
    void reserve(std::size_t edges);

    std::uint32_t root(std::uint16_t symbol) const { return m_root[symbol]; }

    std::uint32_t child(std::uint32_t node, std::uint16_t symbol) const
    {
        const std::uint32_t key = edgeKey(node, symbol);
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) & m_mask) {
            const Edge& edge = m_edges[slot];
            if (edge.key == key)
                return edge.child;
            if (edge.key == kEmpty)
                return kNoNode;
        }
    }

    std::uint32_t value(std::uint32_t node) const { return m_values[node]; }

    std::size_t nodeCount() const { return m_values.size() - 1; }
    // Bytes the trie holds, for the record.
    std::size_t memoryBytes() const;

private:
    struct Edge {
        std::uint32_t key;
        std::uint32_t child;
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::uint32_t edgeKey(std::uint32_t node, std::uint16_t symbol) const
    {
        return node * m_alphabetSize + symbol;
    }
    std::size_t slotOf(std::uint32_t key) const { return (key * 0x9E3779B1u) >> m_shift; }
    std::uint32_t newNode();
    void insertEdge(std::uint32_t key, std::uint32_t child);
    void grow();

    std::uint32_t m_alphabetSize;
    std::vector<std::uint32_t> m_root;
    std::vector<std::uint32_t> m_values; // by node; [0] unused
    std::vector<Edge> m_edges;
    std::size_t m_mask = 0;
    unsigned m_shift = 32;
    std::size_t m_edgeCount = 0;
    // The last key added and its nodes, one per symbol.
    std::vector<std::uint16_t> m_lastKey;
    std::vector<std::uint32_t> m_lastPath;
    // Whether every key so far came after the one before it.
    bool m_inOrder = true;
};

} // namespace lindora
