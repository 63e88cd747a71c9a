#pragma once

#include <string>

namespace lindora {

enum class SeedResult {
    Existing, // the target was there already and was left alone
    Copied,   // the target was missing and is now a copy of the seed
    Failed,   // the target is missing and could not be made (reason given)
};

// Makes target a copy of seed unless something already has target's name. An
// existing target is never replaced, also when several processes seed the same
// target at once, and only a complete copy that reached the disk takes the name:
// a copy cut short by a crash or a full disk never passes for the real file.
// The copy is readable by everyone and writable by its owner (less the umask).
SeedResult SeedFileIfMissing(const std::string& seed, const std::string& target, std::string& error);

} // namespace lindora
