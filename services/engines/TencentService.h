#pragma once

#include "EngineExchange.h"

namespace lindora::engines {

// Tencent Cloud machine translation, action TextTranslate of version 2018-03-21,
// signed with signature method v1 as Tencent documents it: the request's fields
// (POST form body, or the query of a GET) are decoded, sorted by name, written
// "name=value" joined by "&" with the raw values, behind method + Host + path +
// "?"; the Base64 HMAC-SHA1 of that, keyed with the SecretKey of the SecretId
// (HMAC-SHA256 when SignatureMethod is "HmacSHA256"), is the Signature.
//
// Every answer is HTTP 200 with {"Response": {...}}: TargetText, Source, Target,
// RequestId on success, else Error {Code, Message} and RequestId. Codes:
// MissingParameter, InvalidAction, NoSuchVersion, UnsupportedRegion,
// InvalidParameter (a Timestamp that is not a number),
// AuthFailure.SecretIdNotFound, AuthFailure.SignatureExpire (more than the allowed
// skew away), AuthFailure.SignatureFailure,
// UnsupportedOperation.UnsupportedSourceLanguage,
// UnsupportedOperation.UnSupportedTargetLanguage, UnsupportedOperation.TextTooLong.
// Messages are Chinese when the request asks for Language zh-CN, else English.
class TencentService final : public StandIn {
public:
    using StandIn::StandIn;

    EngineReply handle(const EngineRequest& request) const;
};

} // namespace lindora::engines
