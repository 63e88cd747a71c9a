#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lindora::engines {

struct StandInCredentials;
class EngineTranslator;

// Header names compare without regard to ASCII case, as HTTP has them.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// One HTTP request as a stand-in sees it, independent of the server library, so
// the checks of each service can be driven directly in tests.
struct EngineRequest {
    std::string method; // "GET", "POST"
    std::string path;   // "/v2/its", without the query
    std::string query;  // the raw text after "?", still percent-encoded
    std::string version = "HTTP/1.1";
    HeaderMap headers; // the first value of each header
    std::string body;
    std::int64_t now = 0; // Unix seconds when the request arrived

    std::string header(std::string_view name) const;
    // "POST /v2/its HTTP/1.1": method, path with its query, version.
    std::string requestLine() const;
};

// The reply of a stand-in, and one word about it for the log (never request text).
struct EngineReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::string outcome; // "ok", or the error code the service answered
};

// What every stand-in holds: the credentials it accepts and the translator it
// answers with, both owned by the program and living longer than the stand-in.
class StandIn {
public:
    StandIn(const StandInCredentials& credentials, const EngineTranslator& translator)
        : m_credentials(credentials), m_translator(translator)
    {}

protected:
    const StandInCredentials& m_credentials;
    const EngineTranslator& m_translator;
};

// Fields of an application/x-www-form-urlencoded text ("+" is a blank, "%XY" a
// byte), in their order; a repeated name keeps its first value for value().
class FormFields final {
public:
    FormFields() = default;
    explicit FormFields(std::string_view encoded);
    // Appends the fields of another text after these.
    void append(std::string_view encoded);

    bool has(std::string_view name) const;
    std::string value(std::string_view name) const; // empty when absent
    // Every distinct name with its first value, sorted by name in byte order.
    std::map<std::string, std::string> sorted() const;

private:
    std::map<std::string, std::string> m_first;
};

// The text as a JSON string literal, quotes included, characters outside ASCII
// written as \uXXXX escapes (surrogate pairs above U+FFFF), as some services send
// them. The text must be UTF-8; broken sequences become U+FFFD.
std::string JsonQuoteAscii(std::string_view utf8);

// A random text of lower-case hex digits, for request ids.
std::string RandomHex(std::size_t digits);
// A random RFC 4122 version 4 identifier ("ed93f3cb-f35e-473f-b9f3-0d451b8b79c6").
std::string RandomUuid();

} // namespace lindora::engines
