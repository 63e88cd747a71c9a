#pragma once

#include "core/JobSink.h"

#include <optional>
#include <string>

namespace lindora {

// Every message box, file dialog and folder picker of the program goes through
// this interface, so widget tests can script the user's answers. Called on the
// UI thread only. Paths are UTF-8.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual MessageAnswer showMessage(const Message& message) = 0;
    // filter in the "caption|*.a;*.b|caption|*.c" form; nullopt when cancelled.
    virtual std::optional<std::string> openFile(const std::string& title, const std::string& filter) = 0;
    // nullopt when cancelled.
    virtual std::optional<std::string> pickFolder(const std::string& title) = 0;
};

} // namespace lindora
