/*
 * Builds the whole prefixed, newline-ended line first and writes it under one process-wide mutex,
 * looping over partial writes; a failed or zero-byte write drops the rest of the line.
 */
#include "DictdLog.h"

#include <mutex>
#include <string>
#include <unistd.h>

namespace lindora {

void DictdLog(std::string_view line)
{
    static std::mutex mutex;
    std::string text = "lindora-dictd: ";
    text.append(line);
    text.push_back('\n');
    std::lock_guard lock(mutex);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace lindora
