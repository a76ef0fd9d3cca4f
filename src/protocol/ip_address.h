#pragma once

#include <string_view>

namespace brevast::protocol {

// True when the text is not an acceptable dotted-quad IPv4 address: four octets of
// decimal digits, the first 1 to 255 without a leading zero, the others 0 to 255 with no
// leading zero unless the octet is zero, at most three digits in octets 1 to 3.
bool IPInvalido(std::string_view text);

} // namespace brevast::protocol
