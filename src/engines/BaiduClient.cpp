/*
 * Fills the online job's results for one segment from a single Baidu request, all its lines under
 * one drawn label, with the error code and message written instead when the request fails.
 */
#include "engines/BaiduClient.h"

#include "engines/BaiduTranslator.h"
#include "engines/EngineContext.h"
#include "engines/YoudaoWebClient.h"
#include "support/Guarded.h"

namespace lindora {

void BaiduClient::translateSegment()
{
    guarded(
        [this] {
            const int label = m_context.drawLabel();
            const BaiduResult result = m_context.translator().translate(
                m_context.segmentText(), m_context.sourceName(), m_context.targetName(), m_context.stop());
            if (result.errorFlag != 0) {
                m_context.append("错误代码: " + std::to_string(result.errorCode) +
                                 "\r\n错误信息: " + result.errorMessage);
                return;
            }
            for (const auto& [src, dst] : result.pairs) {
                if (!dst.empty()) {
                    m_context.appendResultLine(label, dst);
                } else {
                    // A pair with an empty translation is filled by a Youdao web request that
                    // reads the same context, so it translates the current segment text rather
                    // than that pair's source.
                    m_context.appendResultLine(label, YoudaoWebClient(m_context).translate());
                }
            }
        },
        [] {});
}

} // namespace lindora
