#pragma once

#include "EngineExchange.h"

namespace lindora::engines {

// Youdao's text translation open API (GET or POST /api, form fields) and its web
// demo (POST /trans). The open API checks the request as Youdao's documentation
// gives it: the fields q, from, to, appKey, salt and sign; with signType "v3" the
// SHA-256 of appKey + input + salt + curtime + secret (input: q, or for more than
// 20 characters its first 10, its length and its last 10) and a curtime within
// the allowed skew; without signType the older MD5 of appKey + q + salt + secret.
// Digests compare without regard to letter case. Every answer is HTTP 200 with
// JSON whose errorCode is "0" or the documented code: 101 missing field, 102
// unsupported language, 103 text too long, 105 unsupported signType, 108 unknown
// appKey, 113 empty q, 202 wrong signature, 206 time stamp out of range.
//
// The web demo has no public definition: it takes the form fields q, from and to
// and answers {"errorCode":"0","translation":[...]} in the same style.
class YoudaoService final : public StandIn {
public:
    using StandIn::StandIn;

    EngineReply handleApi(const EngineRequest& request) const;
    EngineReply handleWeb(const EngineRequest& request) const;

    // The documented "input" of a v3 signature: q itself up to 20 characters (code
    // points), else its first 10, its length in decimal and its last 10.
    static std::string signatureInput(std::string_view q);
};

} // namespace lindora::engines
