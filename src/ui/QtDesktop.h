#pragma once

#include "core/Desktop.h"

namespace lindora {

// The real desktop: Qt's desktop services (the desktop's own opener), the
// freedesktop file-manager interface on the session bus to select a file, and
// detached processes.
class QtDesktop final : public Desktop {
public:
    bool openFile(const std::string& path) override;
    bool openFolder(const std::string& directory) override;
    bool showInFolder(const std::string& path) override;
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override;
};

} // namespace lindora
