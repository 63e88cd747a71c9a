#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lindora {

// The memory the service holds for its clients (record sets, read replies, messages
// being received), counted against one limit shared by all connections, and shared
// fairly between client addresses:
//   - one address (all its connections together) holds at most a quarter of the limit;
//   - the last eighth of the limit is a reserve that only an address holding little
//     (at most normalBytes(), a sixty-fourth of the limit) may use, so that however
//     the rest is spent, a normal-sized request of another client still fits.
// Room is reserved before the memory is taken, so the limit is never passed, and given
// back when it is freed. Safe from any thread.
class DictdMemoryBudget final {
public:
    // What one client address holds; its connections share it.
    class Account final {
    public:
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // False, reserving nothing, when the bytes do not fit this address's share or the
        // budget.
        bool reserve(std::size_t bytes) { return m_budget.take(*this, bytes); }
        void release(std::size_t bytes) { m_budget.give(*this, bytes); }
        std::size_t held() const;

    private:
        friend class DictdMemoryBudget;
        explicit Account(DictdMemoryBudget& budget) : m_budget(budget) {}

        DictdMemoryBudget& m_budget;
        std::size_t m_held = 0; // guarded by the budget's mutex
    };

    explicit DictdMemoryBudget(std::size_t limit) : m_limit(limit) {}
    DictdMemoryBudget(const DictdMemoryBudget&) = delete;
    DictdMemoryBudget& operator=(const DictdMemoryBudget&) = delete;

    // The account of an address: the same one for as long as anything holds it.
    std::shared_ptr<Account> account(const std::string& address);

    std::size_t held() const;
    std::size_t limit() const { return m_limit; }
    std::size_t addressShare() const { return m_limit / 4; }
    std::size_t reserve() const { return m_limit / 8; }
    std::size_t normalBytes() const { return m_limit / 64; }

private:
    bool take(Account& account, std::size_t bytes);
    void give(Account& account, std::size_t bytes);

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::map<std::string, std::weak_ptr<Account>> m_accounts;
};

} // namespace lindora
