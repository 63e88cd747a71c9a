#pragma once

#include <optional>
#include <stop_token>

namespace lindora {

// One stop token that is stopped when either of two is: a read that must end on
// "停 止" as well as when its page goes hands this token to the converter.
class StopEither final {
public:
    StopEither(std::stop_token first, std::stop_token second)
    {
        m_first.emplace(std::move(first), Requester{m_source});
        m_second.emplace(std::move(second), Requester{m_source});
    }
    StopEither(const StopEither&) = delete;
    StopEither& operator=(const StopEither&) = delete;

    std::stop_token token() const { return m_source.get_token(); }

private:
    struct Requester {
        std::stop_source& source;
        void operator()() const { source.request_stop(); }
    };

    std::stop_source m_source;
    // Declared after the source they stop; they go first.
    std::optional<std::stop_callback<Requester>> m_first;
    std::optional<std::stop_callback<Requester>> m_second;
};

} // namespace lindora
