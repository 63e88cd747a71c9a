#pragma once

#include <string>
#include <vector>

namespace lindora {

// What the program asks of the desktop: opening files and folders the way the
// user's desktop does, and starting programs. Pages take it as an interface so
// widget tests see the requests instead of starting a file manager. Paths are
// UTF-8. Each call returns at once; false when the request could not be made.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens the file with the application the desktop associates with it.
    virtual bool openFile(const std::string& path) = 0;
    // Opens the folder in the desktop's file manager.
    virtual bool openFolder(const std::string& directory) = 0;
    // Shows the file in the file manager, selected where the desktop supports
    // that (else its folder is opened).
    virtual bool showInFolder(const std::string& path) = 0;
    // Starts the program with the arguments, each passed whole (no shell reads
    // them), without waiting for it.
    virtual bool startProgram(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

} // namespace lindora
