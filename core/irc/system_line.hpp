// A line the client writes itself into a conversation: who joined, left, was
// kicked or quit, who changed nickname or set a mode, and what happened to
// the connection. The journal stores such lines with the sender "*" and
// publishes each as a message, in the order they were made.
#pragma once

#include <string>

namespace vorn {

struct SystemLine {
    std::string buffer;  // a channel as the state or the event spells it, or "*"
    std::string text;    // the whole line as shown and stored

    bool operator==(const SystemLine&) const = default;
};

}  // namespace vorn
