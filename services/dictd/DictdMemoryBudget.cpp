/*
 * The total and every account change only inside take() and give(), under the one mutex, so an
 * account's held bytes and the total always move together.
 */
#include "DictdMemoryBudget.h"

namespace lindora {

std::size_t DictdMemoryBudget::Account::held() const
{
    std::lock_guard lock(m_budget.m_mutex);
    return m_held;
}

std::shared_ptr<DictdMemoryBudget::Account> DictdMemoryBudget::account(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    // Expired entries are dropped on each lookup, so the map holds only addresses that still have
    // a live account.
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        it = it->second.expired() ? m_accounts.erase(it) : std::next(it);
    }
    std::weak_ptr<Account>& entry = m_accounts[address];
    std::shared_ptr<Account> account = entry.lock();
    if (!account) {
        account.reset(new Account(*this));
        entry = account;
    }
    return account;
}

std::size_t DictdMemoryBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool DictdMemoryBudget::take(Account& account, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    // Written as subtractions so the sums cannot wrap; an account never holds more than
    // addressShare(), so the second subtraction stays in range.
    if (bytes > m_limit - m_held || bytes > addressShare() - account.m_held) {
        return false;
    }
    const std::size_t total = m_held + bytes;
    const std::size_t mine = account.m_held + bytes;
    // Example with a 64 MiB limit: the share is 16, the reserve 8 and normal 1. With 57 MiB held
    // in all, an address holding 0.5 MiB may take 0.4 more (0.9 ≤ 1), but one holding 2 MiB may
    // not (59.4 > 56 and 2.4 > 1).
    if (total > m_limit - reserve() && mine > normalBytes()) {
        return false;
    }
    account.m_held = mine;
    m_held = total;
    return true;
}

void DictdMemoryBudget::give(Account& account, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    account.m_held -= bytes;
    m_held -= bytes;
}

} // namespace lindora
