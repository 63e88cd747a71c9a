#pragma once

#include "core/Dialogs.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lindora::test {

// Dialogs for widget tests: answers come from scripts, every question is recorded.
// Message boxes without a scripted answer get Ok (or Cancel when Ok is not one of
// their buttons); file and folder pickers without one are cancelled.
class ScriptedDialogs final : public Dialogs {
public:
    MessageAnswer showMessage(const Message& message) override;
    // Answers at once like showMessage, unless holdOpenMessages(true): then the box
    // stays up until answerHeldMessage() or its close().
    std::unique_ptr<OpenMessageBox> openMessage(const Message& message,
                                                std::function<void(MessageAnswer)> answered) override;
    std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> pickFolder(const std::string& title,
                                          const std::string& startFolder = {}) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                        const std::string& suggestedName) override;

    void answerMessages(std::vector<MessageAnswer> answers);
    void holdOpenMessages(bool hold);
    // How many held boxes are up (neither answered nor closed).
    int openMessageCount() const;
    // Answers the oldest held box that is still up; false when there is none.
    bool answerHeldMessage(MessageAnswer answer);
    // nullopt stands for the user cancelling.
    void answerOpenFile(std::optional<std::string> path);
    void answerPickFolder(std::optional<std::string> path);
    void answerSaveFile(std::optional<std::string> path);

    std::vector<Message> messages() const;
    std::vector<std::string> openFileFilters() const;
    std::vector<std::string> pickFolderTitles() const;
    // The folders the pickers were asked to open at, in order.
    std::vector<std::string> pickFolderStarts() const;
    // The suggested names the save boxes were opened with.
    std::vector<std::string> saveFileNames() const;
    void clear();

private:
    struct HeldBox {
        std::function<void(MessageAnswer)> answered;
        bool up = true;
    };
    class HeldHandle;

    mutable std::mutex m_mutex;
    bool m_hold = false;
    std::vector<std::shared_ptr<HeldBox>> m_held;
    std::deque<MessageAnswer> m_answers;
    std::deque<std::optional<std::string>> m_files;
    std::deque<std::optional<std::string>> m_folders;
    std::deque<std::optional<std::string>> m_saveFiles;
    std::vector<std::string> m_saveNames;
    std::vector<Message> m_messages;
    std::vector<std::string> m_filters;
    std::vector<std::string> m_folderTitles;
    std::vector<std::string> m_folderStarts;
};

} // namespace lindora::test
