#pragma once

namespace lindora {

class EngineContext;

// Engine choices 1 and 6, and the Tencent client's fallback: the current segment
// through Baidu's general translation API. Every line of one call carries the
// one label drawn when it starts; a pair that Baidu leaves untranslated gets
// the Youdao web demo's translation; a failed request writes the two error lines
// ("错误代码: ..." and "错误信息: ..." without a line break after it).
class BaiduClient final {
public:
    explicit BaiduClient(EngineContext& context) : m_context(context) {}

    // Runs in a guarded block: a fault inside ends this segment's work silently.
    void translateSegment();

private:
    EngineContext& m_context;
};

} // namespace lindora
