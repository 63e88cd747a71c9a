/*
 * Turns arbitrary bytes into valid UTF-8: Utf8SequenceLength() measures one well-formed sequence
 * at the front of the bytes, or gives 0, and RepairUtf8() copies each such sequence and replaces
 * every other byte with U+FFFD.
 */
#include "Utf8Repair.h"

namespace lindora::translated {

std::size_t Utf8SequenceLength(std::string_view bytes)
{
    if (bytes.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the else branch and never start a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) {
            low = 0xA0; // no overlong forms
        } else if (b0 == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input is invalid rather than waited for.
    if (bytes.size() < length) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b1 < low || b1 > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80 || b > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string RepairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        // One byte is replaced and the scan resumes at the next: "\xE0\x80\x80" gives three
        // U+FFFD, since E0 needs a second byte of at least A0.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace lindora::translated
