// The escaping of IRCv3 message-tag values ("\:" for ";", "\s" for a space,
// "\\", "\r", "\n"). Message tags use it both ways; bouncer network
// attributes read with the same rules.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Replaces `out` with the plain value. Unknown escapes stand for the escaped
// character itself and a lone trailing backslash is dropped.
void unescape_tag_value(std::string_view raw, std::string& out);

// The same, appended to `out`; it never adds more bytes than `raw` holds.
void append_unescaped_tag_value(std::string_view raw, std::string& out);

// Appends the escaped form of `value` to `out`.
void escape_tag_value(std::string_view value, std::string& out);

}  // namespace vorn
