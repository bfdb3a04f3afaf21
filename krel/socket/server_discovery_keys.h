#pragma once

#include <string_view>

namespace krel::socket
{

// The elements of the three server discovery messages (each line ends with a
// line break; a child is its opening tag, its value and its closing tag on
// three lines):
// - request: recipients (only when named), ports (the sender's four);
// - reply: server name, then recipients and ports copied from the request;
// - removal notice: the server to remove, recipients.
// A message with recipients concerns only the servers whose name occurs in
// them (a plain substring search).
inline constexpr std::string_view TAG_SERVER_DISCOVERY_REQUEST = "server_discovery_request";
inline constexpr std::string_view TAG_SERVER_DISCOVERY_REPLY = "server_discovery_reply";
inline constexpr std::string_view TAG_RECIPIENTS = "recipients";
inline constexpr std::string_view TAG_SERVER_NAME = "server_name";
inline constexpr std::string_view TAG_PORTS = "ports";
inline constexpr std::string_view TAG_REMOVE_SERVER = "remove_server_from_ring";

// Between the names of the recipients and between the port numbers.
inline constexpr char server_discovery_separator = '|';

} // namespace krel::socket
