#pragma once

#include "core/JobSink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lindora {

// A message box shown by Dialogs::openMessage while it is up.
class OpenMessageBox {
public:
    virtual ~OpenMessageBox() = default;
    // Takes the box away unanswered: its answer callback is not called.
    virtual void close() = 0;
};

// Every message box, file dialog and folder picker of the program goes through
// this interface, so widget tests can script the user's answers. Called on the
// UI thread only. Paths are UTF-8.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual MessageAnswer showMessage(const Message& message) = 0;
    // A box that keeps the rest of the window usable: it returns at once and
    // calls answered, once and on the UI thread, when the user answers. Jobs ask
    // their questions this way, so that a box blocks only the job that waits for
    // it and "stop" can still be pressed. The default shows showMessage's box and
    // answers before it returns (nullptr: nothing left to close).
    virtual std::unique_ptr<OpenMessageBox> openMessage(const Message& message,
                                                        std::function<void(MessageAnswer)> answered)
    {
        answered(showMessage(message));
        return nullptr;
    }
    // filter in the "caption|*.a;*.b|caption|*.c" form; nullopt when cancelled.
    virtual std::optional<std::string> openFile(const std::string& title, const std::string& filter) = 0;
    // nullopt when cancelled. The picker opens at startFolder (the value of the box it
    // fills) when that names a folder, else at the user's home folder.
    virtual std::optional<std::string> pickFolder(const std::string& title,
                                                  const std::string& startFolder = {}) = 0;
    // The name of a file to write, starting at suggestedName; a box that asks before
    // an existing file is replaced. nullopt when cancelled (and where no such box
    // exists).
    virtual std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                                const std::string& suggestedName)
    {
        (void)title;
        (void)filter;
        (void)suggestedName;
        return std::nullopt;
    }
};

} // namespace lindora
