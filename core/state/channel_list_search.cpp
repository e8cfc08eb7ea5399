// Searching the channel list: the short-query filter, the subsequence
// ranking and the formatting removal they share.
#include "core/state/channel_list_search.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/rules/mention_matching.hpp"

namespace vorn {
namespace {

// Below this many characters a query filters by substring instead of ranking.
constexpr std::size_t kRankedQueryLength = 3;

bool is_ascii(unsigned char c) {
    return c < 0x80;
}

// Full Unicode lower-casing into a reused buffer. Runs of ASCII are lowered
// here and only the rest goes through ICU: channel lists are mostly ASCII,
// and an ASCII byte never belongs to a longer UTF-8 sequence.
void lower_case_into(std::string_view text, std::string& out) {
    out.clear();
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto c = static_cast<unsigned char>(text[offset]);
        if (is_ascii(c)) {
            out.push_back(ascii::to_lower(static_cast<char>(c)));
            ++offset;
            continue;
        }
        std::size_t end = offset;
        while (end < text.size() && !is_ascii(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        out += utf8::lower_case(text.substr(offset, end - offset));
        offset = end;
    }
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (const auto cp = utf8::next_code_point(text, offset)) {
            out.push_back(*cp);
        }
    }
    return out;
}

// The byte offset of the character of `text` that completes `query` (not
// empty) as a subsequence, each character taking the first match it can.
std::optional<std::size_t> subsequence_end(std::string_view text, const std::u32string& query) {
    std::size_t matched = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t at = offset;
        const auto cp = utf8::next_code_point(text, offset);
        if (cp && *cp == query[matched] && ++matched == query.size()) {
            return at;
        }
    }
    return std::nullopt;
}

// The same for an ASCII query, byte by byte: the bytes of other characters
// are all above 0x7F and never match.
std::optional<std::size_t> ascii_subsequence_end(std::string_view text, std::string_view query) {
    std::size_t matched = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == query[matched] && ++matched == query.size()) {
            return at;
        }
    }
    return std::nullopt;
}

std::string_view without_leading_types(std::string_view name, const std::u32string& types) {
    std::size_t offset = 0;
    while (offset < name.size()) {
        std::size_t next = offset;
        const auto cp = utf8::next_code_point(name, next);
        if (!cp || types.find(*cp) == std::u32string::npos) {
            break;
        }
        offset = next;
    }
    return name.substr(offset);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// One entry that passed the filter, with its score. `index` (the place in
// the input) makes the order total, so keeping the best few is stable.
struct Candidate {
    const ListedChannel* channel = nullptr;
    std::size_t index = 0;
    bool exact = false;
    bool prefix = false;
    bool contains = false;
    std::size_t position = 0;
};

// Most users first, then channel name in byte order, then input order.
bool busier(const Candidate& a, const Candidate& b) {
    if (a.channel->users() != b.channel->users()) {
        return a.channel->users() > b.channel->users();
    }
    if (a.channel->channel() != b.channel->channel()) {
        return a.channel->channel() < b.channel->channel();
    }
    return a.index < b.index;
}

bool better_match(const Candidate& a, const Candidate& b) {
    if (a.exact != b.exact) {
        return a.exact;
    }
    if (a.prefix != b.prefix) {
        return a.prefix;
    }
    if (a.contains != b.contains) {
        return a.contains;
    }
    if (a.position != b.position) {
        return a.position < b.position;
    }
    return busier(a, b);
}

using Order = bool (*)(const Candidate&, const Candidate&);

// The best `limit` candidates seen so far, in a heap whose top is the worst
// of them: a search writes only what it may return instead of a candidate
// for every match, which for a short query is most of the list. The order is
// total, so the result is the one a stable sort of all matches gives.
class BestCandidates {
public:
    BestCandidates(std::size_t limit, Order better) : m_limit(limit), m_better(better) {}

    void offer(const Candidate& candidate) {
        if (m_kept.size() < m_limit) {
            m_kept.push_back(candidate);
            std::push_heap(m_kept.begin(), m_kept.end(), m_better);
            return;
        }
        if (m_limit == 0 || !m_better(candidate, m_kept.front())) {
            return;
        }
        std::pop_heap(m_kept.begin(), m_kept.end(), m_better);
        m_kept.back() = candidate;
        std::push_heap(m_kept.begin(), m_kept.end(), m_better);
    }

    // Best first.
    std::vector<Candidate> take() && {
        std::sort_heap(m_kept.begin(), m_kept.end(), m_better);
        return std::move(m_kept);
    }

private:
    std::size_t m_limit;
    Order m_better;
    std::vector<Candidate> m_kept;
};

void substring_matches(std::span<const ChannelRun> runs, const std::string& query,
                       BestCandidates& best) {
    std::size_t index = 0;
    for (const ChannelRun run : runs) {
        for (const ListedChannel& listed : run) {
            if (query.empty() || contains(listed.folded_name(), query) ||
                contains(listed.folded_topic(), query)) {
                best.offer(Candidate{&listed, index});
            }
            ++index;
        }
    }
}

// A ranked query with what the test of every entry needs, worked out once.
struct RankedQuery {
    std::string query;
    std::u32string wanted;
    std::u32string types;
    bool skip_types = false;
    bool ascii = false;
};

void ranked_matches(std::span<const ChannelRun> runs, const RankedQuery& ranked,
                    BestCandidates& best) {
    const std::string& query = ranked.query;
    std::size_t index = 0;
    for (const ChannelRun run : runs) {
        for (const ListedChannel& listed : run) {
            const std::size_t i = index++;
            const std::string_view name = listed.folded_name();
            const std::string_view topic = listed.folded_topic();
            const auto in_name = ranked.ascii ? ascii_subsequence_end(name, query)
                                              : subsequence_end(name, ranked.wanted);
            const auto in_topic = ranked.ascii ? ascii_subsequence_end(topic, query)
                                               : subsequence_end(topic, ranked.wanted);
            if (!in_name && !in_topic) {
                continue;
            }
            const std::string_view base =
                ranked.skip_types ? without_leading_types(name, ranked.types) : name;
            Candidate candidate{&listed, i};
            candidate.exact = base == query;
            candidate.prefix = base.starts_with(query);
            candidate.contains = contains(name, query) || contains(topic, query);
            candidate.position = in_name && in_topic ? std::min(*in_name, *in_topic)
                                 : in_name           ? *in_name
                                                     : *in_topic;
            best.offer(candidate);
        }
    }
}

RankedQuery ranked_query(std::string query, std::string_view channel_types) {
    RankedQuery out;
    out.wanted = code_points(query);
    out.types = code_points(channel_types);
    out.skip_types = out.types.find(out.wanted.front()) == std::u32string::npos;
    out.ascii = std::all_of(query.begin(), query.end(),
                            [](char c) { return is_ascii(static_cast<unsigned char>(c)); });
    out.query = std::move(query);
    return out;
}

}  // namespace

ListedChannel::ListedChannel(const ChannelListEntry& entry) : m_users(entry.users) {
    std::string name;
    lower_case_into(entry.channel, name);
    // 0x04 and its hexadecimal digits stay: only the mention test reads them
    // as a colour.
    std::string stripped;
    strip_formatting_into(entry.topic, HexColours::Keep, stripped);
    std::string topic;
    lower_case_into(stripped, topic);
    m_name_folded = name != entry.channel;
    m_topic_folded = topic != entry.topic;
    m_texts.reserve(entry.channel.size() + entry.topic.size() + (m_name_folded ? name.size() : 0) +
                    (m_topic_folded ? topic.size() : 0));
    m_texts += entry.channel;
    m_topic_at = static_cast<std::uint32_t>(m_texts.size());
    m_texts += entry.topic;
    m_folded_at = static_cast<std::uint32_t>(m_texts.size());
    if (m_name_folded) {
        m_texts += name;
    }
    m_folded_topic_at = static_cast<std::uint32_t>(m_texts.size());
    if (m_topic_folded) {
        m_texts += topic;
    }
}

std::vector<ChannelListEntry> filter_channel_entries(std::span<const ChannelRun> runs,
                                                     std::string_view query,
                                                     std::string_view channel_types,
                                                     std::size_t limit) {
    const std::string folded = utf8::lower_case(utf8::trim(query));
    const bool ranked = utf8::code_point_count(folded) >= kRankedQueryLength;
    BestCandidates best(limit, ranked ? better_match : busier);
    if (ranked) {
        ranked_matches(runs, ranked_query(folded, channel_types), best);
    } else {
        substring_matches(runs, folded, best);
    }
    const std::vector<Candidate> kept = std::move(best).take();
    std::vector<ChannelListEntry> out;
    out.reserve(kept.size());
    for (const Candidate& candidate : kept) {
        out.push_back(candidate.channel->entry());
    }
    return out;
}

}  // namespace vorn
