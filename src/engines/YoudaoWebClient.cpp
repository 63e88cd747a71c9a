/*
 * Posts the segment as a form body to the web endpoint and reads the first item of the reply's
 * translation array. The lambda fills the captured result, so an early return, an unparsed reply
 * or a fault leaves it empty.
 */
#include "engines/YoudaoWebClient.h"

#include "engines/EngineContext.h"
#include "engines/EngineHttpExchange.h"
#include "support/Encoding.h"
#include "support/Guarded.h"
#include "support/HttpRequest.h"
#include "support/JsonDocument.h"

namespace lindora {

std::string YoudaoWebClient::translate()
{
    std::string translation;
    guarded(
        [&] {
            // Only the text is encoded; the language codes go as they are.
            const std::string body = "q=" + UriComponentEncode(m_context.segmentText()) +
                                     "&from=" + m_context.sourceCode() + "&to=" + m_context.targetCode();
            const Endpoint endpoint = ParseEndpoint(m_context.settings().youdaoWebUrl, "/trans");
            if (!endpoint.valid() || m_context.stopped()) {
                return;
            }
            HttpRequestArgs args;
            args.url = endpoint.url();
            args.method = HttpMethod::Post;
            args.body = body;
            const HttpResponse response = HttpRequest(args, m_context.stop());
            JsonDocument reply;
            if (reply.parse(ReplyText(response.body))) {
                translation = reply.getScalarText("translation[0]");
            }
        },
        [] {});
    return translation;
}

} // namespace lindora
