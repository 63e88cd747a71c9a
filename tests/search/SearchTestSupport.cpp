/*
 * Each convert() counts itself as begun and wakes any waiter, then blocks while hold() is in
 * force, and returns the fixed text once release() clears it. waitForConversions() lets a test
 * wait for that count.
 */
#include "SearchTestSupport.h"

#include <chrono>

namespace lindora::test {

DocumentText GatedConverter::convert(const std::string&, ConvertedFormat, std::stop_token)
{
    std::unique_lock lock(m_mutex);
    ++m_begun;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_held; });
    return DocumentText{m_text, {}};
}

void GatedConverter::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void GatedConverter::release()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
}

bool GatedConverter::waitForConversions(int count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_begun >= count; });
}

bool RecordingDesktop::startProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    // The program goes first, so a recorded call reads as the program followed by its arguments.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return record({"startProgram", all});
}

} // namespace lindora::test
