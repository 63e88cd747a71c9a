// TranslationMemory in-process, over a store that lets a test decide when the
// writer's work lands relative to a look-up.

#include "MemoryStore.h"
#include "TranslationMemory.h"

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

using namespace lindora::translated;
using lindora::storage::MemoryMatch;
using lindora::storage::MemoryOrigin;
using lindora::storage::MemoryWrite;

namespace {

// Machine and reviewed entries in a map; afterLookUp runs between reading the map
// and returning what was read, as a slow disk read would leave a gap.
class MapStore final : public lindora::storage::MemoryStore {
public:
    // Runs once per find, after the map has been read and before the result is returned.
    std::function<void()> afterLookUp;

    // A reviewed entry wins over a machine one; a machine entry is returned only when machineToo
    // is set.
    std::optional<MemoryMatch> find(std::string_view language, std::string_view source, bool machineToo,
                                    std::string*) override
    {
        std::optional<MemoryMatch> found;
        {
            std::lock_guard lock(m_mutex);
            const std::string key = std::string(language) + '|' + std::string(source);
            if (auto r = m_reviewed.find(key); r != m_reviewed.end()) {
                found = MemoryMatch{2, r->second, MemoryOrigin::Reviewed};
            } else if (auto m = m_machine.find(key); machineToo && m != m_machine.end()) {
                found = MemoryMatch{1, m->second, MemoryOrigin::Machine};
            }
        }
        // Called outside the lock, so the hook can wait on apply, which needs the same mutex,
        // without deadlocking.
        if (afterLookUp) {
            afterLookUp();
        }
        return found;
    }
    // Learn writes go to the machine map and Review writes to the reviewed map; other kinds are
    // ignored. The count rises once per call, not once per write.
    bool apply(const std::vector<MemoryWrite>& writes, std::string*, bool*) override
    {
        std::lock_guard lock(m_mutex);
        for (const auto& w : writes) {
            const std::string key = w.language + '|' + w.source;
            if (w.kind == MemoryWrite::Kind::Learn) {
                m_machine[key] = w.target;
            } else if (w.kind == MemoryWrite::Kind::Review) {
                m_reviewed[key] = w.target;
            }
        }
        ++m_applied;
        m_changed.notify_all();
        return true;
    }
    // Blocks until apply has been called at least `count` times.
    void waitForApplied(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_applied >= count; });
    }
    // The remaining overrides return empty results; the tests here use only find and apply.
    bool entries(std::optional<MemoryOrigin>, const std::function<bool(const lindora::storage::MemoryEntry&)>&,
                 std::string*) override
    {
        return true;
    }
    std::optional<std::vector<std::string>> languages(std::optional<MemoryOrigin>, std::string*) override
    {
        return std::vector<std::string>{};
    }
    std::unique_ptr<lindora::storage::MemoryImport> beginImport(std::string*) override { return nullptr; }
    std::optional<lindora::storage::MemoryCounts> counts(std::string*) override
    {
        return lindora::storage::MemoryCounts{};
    }
    std::string describe() const override { return "map"; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_applied = 0;
    std::map<std::string, std::string> m_machine;
    std::map<std::string, std::string> m_reviewed;
};

} // namespace

TEST(TranslationMemoryTest, ASegmentLearnedIsFoundWhileItsWriteLandsDuringTheLookUp)
{
    MapStore store;
    TranslationMemory memory(store, [](std::string_view) {});
    // learn only queues the write; the store is not touched yet.
    memory.learn("lienzh", "Hello.", "你好。");
    // the store is read before the write lands and answers only after the writer
    // has written it and forgotten it from its queue
    store.afterLookUp = [&] {
        // Cleared first, so only the first look-up waits.
        store.afterLookUp = nullptr;
        store.waitForApplied(1);
        memory.flush();
    };
    const auto found = memory.find("lienzh", "Hello.", true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->target, "你好。");
}

TEST(TranslationMemoryTest, AReviewedEntryWinsOverAnAnswerStillQueued)
{
    MapStore store;
    TranslationMemory memory(store, [](std::string_view) {});
    std::string error;
    ASSERT_TRUE(memory.review("lienzh", "Hello.", "您好。", &error)) << error;
    // The learned answer is still queued when find runs, while the review returns a result of its
    // own.
    memory.learn("lienzh", "Hello.", "你好。");
    const auto found = memory.find("lienzh", "Hello.", true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->target, "您好。");
    EXPECT_EQ(found->origin, MemoryOrigin::Reviewed);
}
