#pragma once

#include <string>
#include <string_view>

namespace lindora {

enum class MessageButtons { Ok, AbortRetryIgnore, YesNo, OkCancel };
enum class MessageAnswer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };
// None leaves the choice to the buttons (a warning sign for Abort/Retry/Ignore).
enum class MessageIcon { None, Question, Error };

// A message box as the user sees it: the text, the caption (empty for none), the
// buttons and the icon.
struct Message {
    std::string text;
    std::string title;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// How a background job reports to its page. The page implements it by queuing
// each call onto the UI thread in order (and dropping the calls of a job that was
// stopped); tests implement it with a recorder. All text is UTF-8.
class JobSink {
public:
    virtual ~JobSink() = default;

    // Appends to the page's output box.
    virtual void appendText(std::string_view utf8) = 0;
    // Job progress 0..100 (larger values are shown as full).
    virtual void setProgress(int percent) = 0;
    // Shows a message box and blocks the job until the user answers, like a
    // modal box on the job's own thread. A stopped job gets Cancel at once.
    virtual MessageAnswer showMessage(const Message& message) = 0;
    // The job's last step: re-enables the start buttons.
    virtual void jobFinished() = 0;
};

} // namespace lindora
