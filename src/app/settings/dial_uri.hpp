#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quorvane {

// The "uri" dial method hands a text from the settings to the shell, which opens whatever its
// scheme's handler is: a program path, a share, file: or any other protocol handler would run
// just as readily as a telephone link. So the template must name a telephone scheme (tel:,
// callto: or sip:, in any letter case), hold "{number}", and keep to the characters a URI may
// hold, so that no handler's command line can be broken open by a quote or a space. What it
// holds besides is kept as typed.
[[nodiscard]] std::expected<void, Error> checkUriTemplate(std::string_view uriTemplate);

// The link for one call: the template with every "{number}" replaced by the number. Refused when
// the template fails checkUriTemplate or the number holds anything but digits and "+".
[[nodiscard]] std::expected<std::string, Error> telephoneUri(std::string_view uriTemplate,
                                                             std::string_view number);

}  // namespace quorvane
