/*
 * Implements a JobSink that stores every report from a job under one mutex. The test thread reads
 * copies and can block on a condition variable until enough messages or finish calls have arrived.
 * Text, message and finish reports wake waiters; progress does not, since no wait here looks at
 * it. Message answers come from a queue filled by answerNextMessages and fall back to Ok once it
 * is empty.
 */
#include "testsupport/RecordingSink.h"

namespace lindora::test {

void RecordingSink::appendText(std::string_view utf8)
{
    std::lock_guard lock(m_mutex);
    m_text += utf8;
    // Each call is also kept separately, so a test can check how the text was split.
    m_appends.emplace_back(utf8);
    m_changed.notify_all();
}

void RecordingSink::setProgress(int percent)
{
    std::lock_guard lock(m_mutex);
    m_progress.push_back(percent);
}

MessageAnswer RecordingSink::showMessage(const Message& message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
    m_changed.notify_all();
    if (m_answers.empty())
        return MessageAnswer::Ok;
    // Answers are used first in, first out, and each message consumes one.
    const MessageAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void RecordingSink::jobFinished()
{
    std::lock_guard lock(m_mutex);
    ++m_finished;
    m_changed.notify_all();
}

void RecordingSink::answerNextMessages(std::vector<MessageAnswer> answers)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::string RecordingSink::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::vector<std::string> RecordingSink::appends() const
{
    std::lock_guard lock(m_mutex);
    return m_appends;
}

std::vector<int> RecordingSink::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::vector<Message> RecordingSink::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int RecordingSink::finishedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool RecordingSink::waitForFinished(std::chrono::milliseconds timeout, int count)
{
    std::unique_lock lock(m_mutex);
    // True at once if `count` was already reached before the call.
    return m_changed.wait_for(lock, timeout, [&] { return m_finished >= count; });
}

bool RecordingSink::waitForMessages(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return static_cast<int>(m_messages.size()) >= count; });
}

} // namespace lindora::test
