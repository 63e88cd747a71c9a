#pragma once

#include <string>

namespace lindora {

// The text of one document as a reader gives it: UTF-8 with CR LF line breaks.
// On failure the text is empty and `reason` says why, in words for the user.
struct DocumentText {
    std::string text;
    std::string reason;

    bool ok() const { return reason.empty(); }

    static DocumentText Failure(std::string why) { return DocumentText{{}, std::move(why)}; }
};

} // namespace lindora
