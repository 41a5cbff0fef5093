// Diagnostic lines on standard error. A line is "<tag><text>": the bracketed tag of the
// module that writes it, with its trailing blank, then the message. Each line is written
// whole and flushed at once, so that it keeps its place among the output of child
// processes that share the stream.
//
// Every line is made safe here, whoever writes it: the text goes through `one_line`, so that
// whatever outside text it quotes (a page's address, a platform's agent id or channel name, a
// child's output) stays on its line as text, and a terminal that shows the log is never driven
// by it. A text without control characters is written unchanged.
//
// No secret (token, JWT, password, key) is ever formatted into a line.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// The gateway library's tags. The program's own modules keep theirs beside their code.
inline constexpr std::string_view kOpenclawTag = "[openclaw] ";
inline constexpr std::string_view kSpawnTag = "[openclaw spawn] ";
inline constexpr std::string_view kMigrateTag = "[openclaw migrate] ";
inline constexpr std::string_view kAgentSyncTag = "[agent_sync] ";
inline constexpr std::string_view kSkillSyncTag = "[skill_sync] ";
inline constexpr std::string_view kChannelsSyncTag = "[channels_sync] ";
inline constexpr std::string_view kChannelsTag = "[channels] ";
inline constexpr std::string_view kPluginInstallTag = "[plugin_install] ";
// For a line that is already whole (a line a caller's sink received), or one of the few
// start-up failures the program reports in its own words.
inline constexpr std::string_view kNoTag = "";

// "<tag><one_line(text)>", the line without its line end (for a caller's own sink).
std::string tagged_line(std::string_view tag, std::string_view text);

// Writes tagged_line(tag, text) and a line end to standard error.
void log_line(std::string_view tag, std::string_view text);

}  // namespace velmor
