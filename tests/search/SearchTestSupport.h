#pragma once

#include "core/Desktop.h"
#include "documents/DocumentConverter.h"

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace lindora::test {

// The first bytes of a legacy Word file (an OLE2 compound file): the reader
// hands such a file to its converters.
inline constexpr std::string_view kLegacyWordHead{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// A converter for legacy Word files that answers with a fixed text, and that
// can be held: while held, a conversion waits until release() (as a slow
// converter program would), and the test can wait until one has begun.
class GatedConverter final : public DocumentConverter {
public:
    explicit GatedConverter(std::string text) : m_text(std::move(text)) {}

    std::string name() const override { return "gated"; }
    bool isAvailable() const override { return true; }
    bool handles(ConvertedFormat format) const override { return format == ConvertedFormat::LegacyWord; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) override;

    void hold();
    void release();
    // Waits until `count` conversions have begun in all; false after 10 s.
    bool waitForConversions(int count);

private:
    std::string m_text;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_begun = 0;
};

// A desktop that records what it was asked to do.
class RecordingDesktop final : public Desktop {
public:
    struct Call {
        std::string what; // "openFile", "openFolder", "showInFolder", "startProgram"
        std::vector<std::string> arguments;
        bool operator==(const Call&) const = default;
        friend void PrintTo(const Call& call, std::ostream* out)
        {
            *out << call.what;
            for (const std::string& argument : call.arguments) {
                *out << " [" << argument << "]";
            }
        }
    };

    void openFile(const std::string& path, Failure failed) override { answer({"openFile", {path}}, failed); }
    void openFolder(const std::string& directory, Failure failed) override
    {
        answer({"openFolder", {directory}}, failed);
    }
    void showInFolder(const std::string& path, Failure failed) override
    {
        answer({"showInFolder", {path}}, failed);
    }
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override;

    std::vector<Call> calls;
    bool succeed = true;
    // What a request that fails gives as its reason.
    std::string failure = "没有可以打开它的程序";

private:
    bool record(Call call)
    {
        calls.push_back(std::move(call));
        return succeed;
    }
    void answer(Call call, const Failure& failed)
    {
        if (!record(std::move(call)) && failed) {
            failed(failure);
        }
    }
};

} // namespace lindora::test
