#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lindora {

// What the program asks of the desktop: opening files and folders the way the
// user's desktop does, and starting programs. Pages take it as an interface so
// widget tests see the requests instead of starting a file manager. Paths are
// UTF-8.
class Desktop {
public:
    // Told, on the UI thread, that a request failed, with the reason in the user's
    // words: at once when it cannot be made (no opener installed), or later when the
    // opener gives up (nothing on the desktop opens folders).
    using Failure = std::function<void(const std::string& reason)>;

    virtual ~Desktop() = default;

    // Each returns at once.
    // Opens the file with the application the desktop associates with it.
    virtual void openFile(const std::string& path, Failure failed) = 0;
    // Opens the folder in the desktop's file manager.
    virtual void openFolder(const std::string& directory, Failure failed) = 0;
    // Shows the file in the file manager, selected where the desktop supports
    // that (else its folder is opened).
    virtual void showInFolder(const std::string& path, Failure failed) = 0;
    // Starts the program with the arguments, each passed whole (no shell reads
    // them), without waiting for it. False when it could not be started.
    virtual bool startProgram(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// "无法打开：" and the path, with the reason in brackets: what a page shows when the
// desktop could not open something.
inline std::string CannotOpenMessage(const std::string& path, const std::string& reason)
{
    return "无法打开：" + path + (reason.empty() ? std::string() : "（" + reason + "）");
}

} // namespace lindora
