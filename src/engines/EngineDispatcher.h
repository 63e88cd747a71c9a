#pragma once

#include <string>
#include <string_view>

namespace lindora {

class EngineContext;
class RandomSource;

// The text the online job cuts into segments.
struct OnlineWorkText {
    std::string text;
    // True for percent-encoded UTF-8, false for the plain text of the Russian
    // and Japanese path.
    bool encoded = true;
};

// The online job: cuts the source text into paragraphs, hands each non-blank
// one to an engine drawn at random (after a 100 ms pause) and ends with the
// completion line. The clients write the result lines; the dispatcher never
// looks at their outcome. A stopped job starts no further request and writes
// nothing more, not even the completion line.
class EngineDispatcher final {
public:
    static constexpr const char* kCompletionLine = "\r\n    ***翻译完成（如显示错误，请检查语种设置）***\r\n";
    static constexpr int kPauseMilliseconds = 100;

    explicit EngineDispatcher(EngineContext& context) : m_context(context) {}

    // source: the text of the source box, line breaks CR LF.
    void run(std::u16string_view source);

private:
    void translate(int engineChoice);

    EngineContext& m_context;
};

// The text with every CR LF CR LF replaced by CR LF until none is left.
std::u16string CollapseBlankLines(std::u16string_view source);

// Blank lines collapsed, then encodeURIComponent with "。" and "！" sent as "."
// and "!" and "？" as "%3F", and a final "%0D%0A"; for "ru" and "ja" the plain
// text instead (not collapsed), with "。！？" as ".!?" and a final CR LF.
OnlineWorkText PrepareOnlineWorkText(std::u16string_view source, std::string_view sourceCode);

// A segment that holds nothing but up to three blanks before its line break.
bool IsBlankSegment(std::string_view segment, bool encoded);

// The engine for a segment: 1 Baidu, 2 Youdao open API, 3 Tencent, 4 iFlytek,
// 5 Youdao web demo, 6 Baidu, 7 Tencent. Automatic detection draws 1..3 (never
// iFlytek), Russian and Japanese 5..7, Korean is always 5, others 1..4.
int DrawEngineChoice(RandomSource& random, std::string_view sourceCode);

} // namespace lindora
