// The shell events the page has asked for with "plugin:event|listen". Shell
// events go to the page only while it listens; a new page starts with none.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vorn {

class ShellEvents {
public:
    void listen(std::string_view event) { m_listened.emplace(event); }
    void unlisten(std::string_view event) {
        if (auto found = m_listened.find(event); found != m_listened.end()) {
            m_listened.erase(found);
        }
    }
    bool listening(std::string_view event) const {
        return m_listened.find(event) != m_listened.end();
    }
    void clear() { m_listened.clear(); }

private:
    std::set<std::string, std::less<>> m_listened;
};

inline constexpr std::string_view kQuitRequestedEvent = "quit-requested";
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";

}  // namespace vorn
