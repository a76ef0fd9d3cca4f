#pragma once

#include <string>

// `brevast-cli dissector`: the Wireshark dissector for the central's protocol, in Lua for
// Wireshark 4.0. Its tables (commands, lengths, names, the reassembler's limits and reasons,
// the code tables of event reports and records, the status messages) are generated here
// from the command table and the decoders, so the table stays the one place a command is
// described; its code (dissector.lua) mirrors the reassembler and the decoders.
namespace brevast::cli {

std::string wiresharkDissector();

} // namespace brevast::cli
