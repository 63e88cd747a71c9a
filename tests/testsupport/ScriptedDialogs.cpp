/*
 * Implements Dialogs for tests by replaying queued answers and logging each question under one
 * mutex. Message boxes and the open-file, folder and save pickers each pop the front of their own
 * queue. With an empty queue they fall back to a default: Cancel or Ok for messages, nullopt for
 * pickers. With holding on, openMessage keeps the box as a shared HeldBox and returns a handle
 * whose close() only lowers its flag, and the test answers the box later. Otherwise openMessage
 * passes the call to the base Dialogs::openMessage.
 */
#include "testsupport/ScriptedDialogs.h"

#include <algorithm>

namespace lindora::test {

MessageAnswer ScriptedDialogs::showMessage(const Message& message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
    if (!m_answers.empty()) {
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // Without a scripted answer, AbortRetryIgnore and YesNo boxes get Cancel and every other
    // button set gets Ok.
    return message.buttons == MessageButtons::AbortRetryIgnore || message.buttons == MessageButtons::YesNo
               ? MessageAnswer::Cancel
               : MessageAnswer::Ok;
}

// The handle given to the caller for a held box. It shares the box with m_held, so close() and
// answerHeldMessage see the same up flag. It holds a reference to its owner, so it must not
// outlive the ScriptedDialogs.
class ScriptedDialogs::HeldHandle final : public OpenMessageBox {
public:
    HeldHandle(ScriptedDialogs& owner, std::shared_ptr<HeldBox> box) : m_owner(owner), m_box(std::move(box))
    {}
    void close() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        // Closing marks the box down without calling its callback, so answerHeldMessage skips it
        // from then on.
        m_box->up = false;
    }

private:
    ScriptedDialogs& m_owner;
    std::shared_ptr<HeldBox> m_box;
};

std::unique_ptr<OpenMessageBox> ScriptedDialogs::openMessage(const Message& message,
                                                             std::function<void(MessageAnswer)> answered)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_hold) {
            // Held boxes are recorded in m_messages just as shown ones are.
            m_messages.push_back(message);
            auto box = std::make_shared<HeldBox>(HeldBox{std::move(answered), true});
            m_held.push_back(box);
            return std::make_unique<HeldHandle>(*this, box);
        }
    }
    // The lock scope has ended, so the mutex is not held across the base call.
    return Dialogs::openMessage(message, std::move(answered));
}

void ScriptedDialogs::holdOpenMessages(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_hold = hold;
}

int ScriptedDialogs::openMessageCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts only boxes still up; answered or closed ones stay in m_held until clear().
    return static_cast<int>(
        std::count_if(m_held.begin(), m_held.end(), [](const auto& box) { return box->up; }));
}

bool ScriptedDialogs::answerHeldMessage(MessageAnswer answer)
{
    std::function<void(MessageAnswer)> answered;
    {
        std::lock_guard lock(m_mutex);
        // Takes the first box in m_held that is still up, so held boxes are answered oldest first.
        for (auto& box : m_held) {
            if (box->up) {
                box->up = false;
                answered = box->answered;
                break;
            }
        }
    }
    if (!answered) {
        return false;
    }
    // The callback runs outside the lock, so it can call back into this object without deadlocking
    // on m_mutex.
    answered(answer);
    return true;
}

std::optional<std::string> ScriptedDialogs::openFile(const std::string&, const std::string& filter)
{
    std::lock_guard lock(m_mutex);
    // The filter is recorded even when the picker is cancelled.
    m_filters.push_back(filter);
    if (m_files.empty()) {
        return std::nullopt;
    }
    // A queued nullopt is returned as it is and counts as a cancel, the same as an empty queue.
    auto path = m_files.front();
    m_files.pop_front();
    return path;
}

std::optional<std::string> ScriptedDialogs::pickFolder(const std::string& title,
                                                       const std::string& startFolder)
{
    std::lock_guard lock(m_mutex);
    m_folderTitles.push_back(title);
    m_folderStarts.push_back(startFolder);
    if (m_folders.empty()) {
        return std::nullopt;
    }
    auto path = m_folders.front();
    m_folders.pop_front();
    return path;
}

std::optional<std::string> ScriptedDialogs::saveFile(const std::string&, const std::string&,
                                                     const std::string& suggestedName)
{
    std::lock_guard lock(m_mutex);
    m_saveNames.push_back(suggestedName);
    if (m_saveFiles.empty()) {
        return std::nullopt;
    }
    auto path = m_saveFiles.front();
    m_saveFiles.pop_front();
    return path;
}

void ScriptedDialogs::answerSaveFile(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_saveFiles.push_back(std::move(path));
}

std::vector<std::string> ScriptedDialogs::saveFileNames() const
{
    std::lock_guard lock(m_mutex);
    return m_saveNames;
}

void ScriptedDialogs::answerMessages(std::vector<MessageAnswer> answers)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

void ScriptedDialogs::answerOpenFile(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_files.push_back(std::move(path));
}

void ScriptedDialogs::answerPickFolder(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_folders.push_back(std::move(path));
}

std::vector<Message> ScriptedDialogs::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> ScriptedDialogs::openFileFilters() const
{
    std::lock_guard lock(m_mutex);
    return m_filters;
}

std::vector<std::string> ScriptedDialogs::pickFolderTitles() const
{
    std::lock_guard lock(m_mutex);
    return m_folderTitles;
}

std::vector<std::string> ScriptedDialogs::pickFolderStarts() const
{
    std::lock_guard lock(m_mutex);
    return m_folderStarts;
}

void ScriptedDialogs::clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    // This drops only this object's share of the held boxes; handles still out keep their box, but
    // it no longer counts. m_hold is not reset.
    m_held.clear();
    m_files.clear();
    m_folders.clear();
    m_saveFiles.clear();
    m_saveNames.clear();
    m_messages.clear();
    m_filters.clear();
    m_folderTitles.clear();
    m_folderStarts.clear();
}

} // namespace lindora::test
