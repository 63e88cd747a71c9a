#pragma once

#include "EngineExchange.h"

namespace lindora::engines {

// Baidu general translation, GET or POST /api/trans/vip/translate with the form
// fields q, from, to, appid, salt and sign, where sign is the lower-case MD5 of
// appid + q + salt + secret key (q decoded, as UTF-8), as Baidu documents it.
// Every answer is HTTP 200 with JSON: on success from, to and trans_result, one
// {src, dst} pair for each non-empty line of q; else {"error_code", "error_msg"}
// with the codes as strings: 54000 a field missing or empty, 52003 unknown appid,
// 54001 wrong sign, 58001 a language it does not offer. Text outside ASCII is
// written as \u escapes, as Baidu writes it.
class BaiduService final : public StandIn {
public:
    using StandIn::StandIn;

    EngineReply handle(const EngineRequest& request) const;
};

} // namespace lindora::engines
