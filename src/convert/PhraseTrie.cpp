#include "convert/PhraseTrie.h"

namespace lindora {

namespace {

constexpr unsigned kInitialBits = 10;

} // namespace

PhraseTrie::PhraseTrie(std::size_t alphabetSize)
    : m_alphabetSize(static_cast<std::uint32_t>(alphabetSize)), m_root(alphabetSize, kNoNode), m_values(1, kNoValue)
{
    m_edges.assign(std::size_t{1} << kInitialBits, Edge{kEmpty, kNoNode});
    m_mask = m_edges.size() - 1;
    m_shift = 32 - kInitialBits;
}

std::uint32_t PhraseTrie::newNode()
{
    m_values.push_back(kNoValue);
    return static_cast<std::uint32_t>(m_values.size() - 1);
}

void PhraseTrie::insertEdge(std::uint32_t key, std::uint32_t child)
{
    std::size_t slot = slotOf(key);
    while (m_edges[slot].key != kEmpty)
        slot = (slot + 1) & m_mask;
    m_edges[slot] = Edge{key, child};
}

// Doubles the edge table so that at most half of it is in use.
void PhraseTrie::grow()
{
    reserve(m_edges.size() / 2 + 1 - m_edgeCount);
}

void PhraseTrie::reserve(std::size_t edges)
{
    m_values.reserve(m_values.size() + edges);
    std::size_t size = m_edges.size();
    unsigned shift = m_shift;
    while (2 * (m_edgeCount + edges) > size) {
        size *= 2;
        --shift;
    }
    if (size == m_edges.size())
        return;
    // One table of the final size, filled once.
    std::vector<Edge> old(size, Edge{kEmpty, kNoNode});
    old.swap(m_edges);
    m_mask = size - 1;
    m_shift = shift;
    for (const Edge& edge : old) {
        if (edge.key != kEmpty)
            insertEdge(edge.key, edge.child);
    }
}

bool PhraseTrie::add(std::span<const std::uint16_t> key, std::uint32_t value)
{
    if (key.empty())
        return false;
    for (std::uint16_t symbol : key) {
        if (symbol >= m_alphabetSize)
            return false;
    }
    // Every node a key may add must keep its edge keys (node * alphabet + symbol)
    // below the empty mark.
    const std::uint64_t lastNode = m_values.size() + key.size();
    if ((lastNode + 1) * m_alphabetSize >= kEmpty)
        return false;

    // The nodes of the start this key shares with the last one are known.
    std::size_t shared = 0;
    while (shared < key.size() && shared < m_lastKey.size() && key[shared] == m_lastKey[shared])
        ++shared;
    // In order, the nodes below the shared start cannot exist yet: an earlier key
    // with that start would have come after the last one.
    const bool before = shared < m_lastKey.size() && (shared == key.size() || key[shared] < m_lastKey[shared]);
    if (before)
        m_inOrder = false;
    m_lastKey.assign(key.begin(), key.end());
    m_lastPath.resize(shared);

    std::uint32_t node;
    if (shared > 0) {
        node = m_lastPath.back();
    } else {
        node = m_root[key[0]];
        if (node == kNoNode) {
            node = newNode();
            m_root[key[0]] = node;
        }
        m_lastPath.push_back(node);
        shared = 1;
    }
    for (std::size_t i = shared; i < key.size(); ++i) {
        std::uint32_t next = m_inOrder ? kNoNode : child(node, key[i]);
        if (next == kNoNode) {
            next = newNode();
            if (2 * (m_edgeCount + 1) > m_edges.size())
                grow();
            insertEdge(edgeKey(node, key[i]), next);
            ++m_edgeCount;
        }
        node = next;
        m_lastPath.push_back(node);
    }
    if (m_values[node] == kNoValue)
        m_values[node] = value;
    return true;
}

std::size_t PhraseTrie::memoryBytes() const
{
    return m_root.size() * sizeof(std::uint32_t) + m_values.size() * sizeof(std::uint32_t) +
           m_edges.size() * sizeof(Edge);
}

} // namespace lindora
