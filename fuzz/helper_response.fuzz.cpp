// One line from the automation helper, as any bytes. Decoding never throws; the record passed on
// to the page re-encodes and decodes to itself, and the request text built from the same strings
// stays pure ASCII.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/helper/uia_protocol.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const quorvane::uiaResp resp = quorvane::decodeUiaResp(line);

    const std::string forPage = quorvane::toJson(resp).dump();
    FUZZ_CHECK(quorvane::decodeUiaResp(forPage) == resp);

    // What the helper said can come back in a request (an element's name); the request line is
    // ASCII and the same value whatever bytes came in, malformed UTF-8 included.
    nlohmann::json request{{"cmd", "settext"}, {"name", resp.Error}, {"text", line}};
    const std::string ascii = quorvane::asciiJSON(request);
    for (const char c : ascii) {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80 && c != '\n');
    }
    const auto back = nlohmann::json::parse(ascii, nullptr, false);
    FUZZ_CHECK(!back.is_discarded() && back.at("name") == resp.Error);
    return 0;
}
