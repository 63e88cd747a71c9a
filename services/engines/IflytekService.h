#pragma once

#include "EngineExchange.h"

#include <optional>

namespace lindora::engines {

// iFlytek machine translation, POST /v2/its. The gateway checks first, answering
// {"message": ...} as iFlytek documents it: no Authorization header 401
// "Unauthorized"; a Date missing or more than the allowed skew away 403 "HMAC
// signature cannot be verified, a valid date or x-date header is required for HMAC
// Authentication"; an Authorization that does not parse, an algorithm other than
// hmac-sha256, a listed header the request lacks or an unknown api_key 401 "HMAC
// signature cannot be verified"; a signature or a Digest that does not match 401
// "HMAC signature does not match". The signature is the Base64 HMAC-SHA256, keyed
// with the API secret, of the listed headers as "name: value" lines joined by LF
// ("request-line" is the request line itself); the Digest is "SHA-256=" and the
// Base64 SHA-256 of the body.
//
// Then the service answers HTTP 200 with {"code", "message", "sid"} and, on
// success (code 0), data.result.trans_result {dst, src}. Codes: 10160 body not
// JSON, 10161 text not Base64, 10163 a missing or unsupported parameter (also an
// unsupported language), 10313 app_id not the one of the api_key.
class IflytekService final : public StandIn {
public:
    using StandIn::StandIn;

    EngineReply handle(const EngineRequest& request) const;

    // The Unix time of an RFC 1123 date ("Wed, 20 Nov 2019 03:14:25 GMT").
    static std::optional<std::int64_t> parseHttpDate(std::string_view text);
};

} // namespace lindora::engines
