#pragma once

#include "core/JobSink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lindora::test {

// A JobSink for tests: records everything a job reports, from any thread, and
// lets the test wait for the job's end. Message boxes are answered from a script
// (answerNextMessages), then with Ok.
class RecordingSink final : public JobSink {
public:
    void appendText(std::string_view utf8) override;
    void setProgress(int percent) override;
    MessageAnswer showMessage(const Message& message) override;
    void jobFinished() override;

    // Answers for the next message boxes, in order; after them every box gets Ok.
    void answerNextMessages(std::vector<MessageAnswer> answers);

    // Everything appended, concatenated.
    std::string text() const;
    // Each appendText call separately.
    std::vector<std::string> appends() const;
    std::vector<int> progress() const;
    std::vector<Message> messages() const;
    int finishedCount() const;

    // Waits until jobFinished has been called `count` times in all; false on
    // time-out.
    bool waitForFinished(std::chrono::milliseconds timeout = std::chrono::seconds(10), int count = 1);
    // Waits until `count` message boxes have been shown in all; false on time-out.
    bool waitForMessages(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    std::vector<std::string> m_appends;
    std::vector<int> m_progress;
    std::vector<Message> m_messages;
    std::deque<MessageAnswer> m_answers;
    int m_finished = 0;
};

} // namespace lindora::test
