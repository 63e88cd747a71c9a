#pragma once

#include "core/TranslationSettings.h"

#include <optional>
#include <string>

namespace lindora {

// The settings page's choices kept between runs, when the user asks for it
// (settings.remember = true in lindora.ini), in state.ini beside lindora.ini (the
// user's lindora.ini is never written). Only choices that differ from their
// defaults are stored, so a later change of a default (the configured server
// address) reaches every user who has not chosen otherwise.
struct RememberedSettings {
    std::string textExportDirectory;
    std::string summaryExportDirectory;
    std::string fullExportDirectory;
    int previewLength = 800;
    int summaryLength = 3000;
    std::string translationMode = kParagraphMode;
    // nullopt: the configured address (server.address).
    std::optional<std::string> serverAddress;

    bool operator==(const RememberedSettings&) const = default;
};

// state.ini in the folder of the configuration file; empty when configPath is.
std::string StatePathBeside(const std::string& configPath);

// Reads the file. A missing, unreadable or malformed file (a line that is no
// "[section]" or "key = value", a value that no control can show) gives the
// defaults and one line on stderr naming the file and the reason, never a value.
// A directory that no longer exists is dropped, as if it had never been set.
RememberedSettings LoadRememberedSettings(const std::string& path);

// Writes the file whole or not at all (AtomicFile: a failed write leaves the old
// one), creating its folder. Values equal to their defaults are left out; the
// address is left out when it is defaultServerAddress. False, and why, when it
// cannot be written.
bool SaveRememberedSettings(const std::string& path, const RememberedSettings& settings,
                            const std::string& defaultServerAddress, std::string* why = nullptr);

} // namespace lindora
