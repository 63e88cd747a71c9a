#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora::translated {

// An application/x-www-form-urlencoded request body: "name=value" pairs joined
// by "&", "+" for a blank, "%XY" for a byte. The decoder never fails: a "%" that
// is not followed by two hexadecimal digits stands for itself.
class FormBody final {
public:
    explicit FormBody(std::string_view body);

    // The decoded value of the first field with this name, or nothing when the
    // body has no such field. A name without "=" has the empty value.
    std::optional<std::string> field(std::string_view name) const;

    // Every decoded field in the order of the body, repeated names included.
    const std::vector<std::pair<std::string, std::string>>& fields() const { return m_fields; }

    static std::string decode(std::string_view encoded);

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

} // namespace lindora::translated
