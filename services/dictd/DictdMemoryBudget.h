#pragma once

#include <atomic>
#include <cstddef>

namespace lindora {

// The memory the service holds for its clients (record sets, read replies, messages
// being received), counted against one limit shared by all connections. Room is
// reserved before the memory is taken, so the limit is never passed, and given back
// when it is freed.
class DictdMemoryBudget final {
public:
    explicit DictdMemoryBudget(std::size_t limit) : m_limit(limit) {}
    DictdMemoryBudget(const DictdMemoryBudget&) = delete;
    DictdMemoryBudget& operator=(const DictdMemoryBudget&) = delete;

    // False, reserving nothing, when the bytes do not fit.
    bool reserve(std::size_t bytes)
    {
        std::size_t held = m_held.load();
        do {
            if (bytes > m_limit - held) {
                return false;
            }
        } while (!m_held.compare_exchange_weak(held, held + bytes));
        return true;
    }

    void release(std::size_t bytes) { m_held -= bytes; }

    std::size_t held() const { return m_held.load(); }
    std::size_t limit() const { return m_limit; }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_held{0};
};

} // namespace lindora
