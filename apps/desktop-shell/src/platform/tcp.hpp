#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyd::platform {

// One request/response exchange over plain TCP: resolves host and port and
// takes the first address, connects within connectMs, sends the request and
// receives until the peer closes, a receive waits longer than receiveMs, or
// a receive fails. Absent when resolving, connecting or sending fails;
// otherwise the bytes received so far (possibly none).
std::optional<std::string> tcpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                       int connectMs, int receiveMs);

}  // namespace kyd::platform
