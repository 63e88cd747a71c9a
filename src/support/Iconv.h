#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// The program's one wrapper of an iconv conversion descriptor, for every code page
// it converts (GBK and GB18030 of the wire and the exports, the charsets of
// documents and term files). A descriptor keeps state between calls, so one object
// must not be used by two threads at once.
class IconvConverter final {
public:
    // onInvalid's answer that ends the conversion at the sequence instead of
    // replacing it.
    static constexpr std::size_t kStop = static_cast<std::size_t>(-1);

    struct Result {
        std::size_t replaced = 0; // sequences that did not convert and were replaced
        // Input bytes left unconverted at the end: a sequence cut off at the end
        // (with keepCutEnd), or everything from a stop or an error of iconv on.
        std::size_t left = 0;
    };

    IconvConverter(std::string_view to, std::string_view from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // False when iconv knows no conversion between the two charsets; every call
    // then converts nothing.
    bool ok() const;

    // Converts input and appends the result to out. At each sequence that does not
    // convert (and at a sequence cut off at the end, unless keepCutEnd), onInvalid
    // gets its position in input and answers how many bytes to drop (at least one
    // is dropped; no onInvalid drops one) or kStop; a dropped sequence is replaced
    // by `replacement`, and the conversion goes on from a fresh state. With
    // keepCutEnd a sequence cut off at the end stays in input (Result::left) for the
    // next piece.
    Result append(std::string_view input, std::string& out, std::string_view replacement,
                  const std::function<std::size_t(std::size_t position)>& onInvalid = {},
                  bool keepCutEnd = false);

    // Appends what a stateful charset still holds back (its return to the initial
    // shift state) after the last piece.
    void finish(std::string& out);
    // Forgets the state of an earlier conversion.
    void reset();

private:
    void* m_cd;
};

} // namespace lindora
