// The server's ISUPPORT announcements (numeric 005): status prefixes, mode
// classes, bans, the bot mode, listing support, history limits, the bound
// bouncer network and the casemapping, under which every table the session
// keeps by folded name is rebuilt.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/irc/casemap.hpp"
#include "core/session/lines/server_line.hpp"

namespace vorn {

boost::asio::awaitable<LineOutcome> handle_isupport(SessionContext& session,
                                                    const Message& message);

// Folds every lasting table again under `mapping`, forgets the away states
// and announces the casemapping.
boost::asio::awaitable<LineOutcome> change_casemapping(SessionContext& session,
                                                       Casemapping mapping);

}  // namespace vorn
