/*
 * Parses a policy into directives, adds the hashes of scripts and styles to theirs, and writes the
 * list back as text. Parsing also normalizes: runs of white space shrink to one space and empty
 * directives disappear. Scripts are handled before styles, so when both directives are new,
 * script-src comes first.
 */
#include "app/shell/assets/content_security_policy.hpp"

#include <algorithm>
#include <vector>

namespace vorn {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        std::size_t end = policy.find(';');
        std::vector<std::string> words = split_words(policy.substr(0, end));
        // A part with no words, as after a trailing ";", gives no directive, so every directive
        // has a name.
        if (!words.empty()) {
            Directive directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                                     std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        // Without the check for npos, end + 1 would wrap to 0 and the loop would parse the last
        // part forever.
        policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    }
    return directives;
}

void add_hashes(std::vector<Directive>& directives, std::string_view name, SecurityHashKind kind,
                std::span<const SecurityHash> hashes) {
    bool any = std::any_of(hashes.begin(), hashes.end(),
                           [kind](const SecurityHash& h) { return h.kind == kind; });
    // A new script-src or style-src would replace default-src for its kind, so none is created
    // without a hash to put in it.
    if (!any) {
        return;
    }
    // When a name occurs twice, the first one gets the hashes, which is also the one browsers
    // apply.
    auto it = std::find_if(directives.begin(), directives.end(),
                           [name](const Directive& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back(Directive{std::string(name), {}});
        // push_back may move the elements, so the iterator is taken again.
        it = directives.end() - 1;
    }
    auto& sources = it->sources;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
        sources.emplace_back("'self'");
    }
    for (const SecurityHash& hash : hashes) {
        if (hash.kind == kind) {
            sources.emplace_back(hash.source);
        }
    }
}

}  // namespace

std::string complete_content_security_policy(std::string_view policy,
                                             std::span<const SecurityHash> hashes) {
    std::vector<Directive> directives = parse(policy);
    add_hashes(directives, "script-src", SecurityHashKind::script, hashes);
    add_hashes(directives, "style-src", SecurityHashKind::style, hashes);
    std::string text;
    for (const Directive& directive : directives) {
        // Names are not empty, so empty text means that this is the first directive.
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        for (const std::string& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

}  // namespace vorn
