// The rule records' field tables, shared by their readers and writers.
#include "core/rules/rules_json.hpp"

#include "core/json/document.hpp"
#include "core/json/record.hpp"

namespace vorn {
namespace {

// Each table ties a JSON key to a member, and its order is part of the format: it sets the order
// of keys written and the meaning of each position in the array form. A renamed key would make the
// old one unknown in stored documents, so its value would be skipped and the default used.
constexpr std::array kCriterionFields{
    json::field<&Criterion::users>("users"),
    json::field<&Criterion::channels>("channels"),
    json::field<&Criterion::server>("server"),
};

constexpr std::array kInclusivitiesFields{
    json::field<&Inclusivities::channels>("channels"),
    json::field<&Inclusivities::servers>("servers"),
    json::field<&Inclusivities::criteria>("criteria"),
};

// The flag comes last here but second in kWordRuleFields, so the array forms of the two rules are
// not interchangeable.
constexpr std::array kNicknameRuleFields{
    json::field<&NicknameRule::include>("include"),
    json::field<&NicknameRule::exclude>("exclude"),
    json::field<&NicknameRule::case_insensitive>("caseInsensitive"),
};

constexpr std::array kWordRuleFields{
    json::field<&WordRule::words>("words"),
    json::field<&WordRule::case_insensitive>("caseInsensitive"),
    json::field<&WordRule::include>("include"),
    json::field<&WordRule::exclude>("exclude"),
};

// As nickname comes first, the document [{"caseInsensitive":false}] changes the nickname rule and
// leaves the word rules empty.
constexpr std::array kMentionRulesFields{
    json::field<&MentionRules::nickname>("nickname"),
    json::field<&MentionRules::matches>("matches"),
};

// Two fields allow at most two array items; a third is refused, even an empty object.
constexpr std::array kMonitorRulesFields{
    json::field<&MonitorRules::include>("include"),
    json::field<&MonitorRules::exclude>("exclude"),
};

}  // namespace

// The document writer reaches the write_json overloads defined further down; their declarations in
// the header make them visible here.
std::string serialize_mention_rules(const MentionRules& rules) {
    return json::write_document(rules);
}

std::string serialize_monitor_rules(const MonitorRules& rules) {
    return json::write_document(rules);
}

// Absent parts are no error: {} gives the default rules. Malformed text, a wrong type or a null
// for a known field gives a ReadError instead of partly filled rules.
Result<MentionRules, json::ReadError> read_mention_rules(std::string_view text) {
    return json::read_document<MentionRules>(text);
}

Result<MonitorRules, json::ReadError> read_monitor_rules(std::string_view text) {
    return json::read_document<MonitorRules>(text);
}

// The readers nest by type: rules read their scopes through the Inclusivities overload, which
// reads its criteria through this one. A new record type inside a rule needs its own table and
// overload pair.
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Criterion& out) {
    return json::read_record(value, reader, out, kCriterionFields, "Criterion");
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Inclusivities& out) {
    return json::read_record(value, reader, out, kInclusivitiesFields, "Inclusivities");
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NicknameRule& out) {
    return json::read_record(value, reader, out, kNicknameRuleFields, "NicknameRule");
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, WordRule& out) {
    return json::read_record(value, reader, out, kWordRuleFields, "WordRule");
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, MentionRules& out) {
    return json::read_record(value, reader, out, kMentionRulesFields, "MentionRules");
}
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, MonitorRules& out) {
    return json::read_record(value, reader, out, kMonitorRulesFields, "MonitorRules");
}

// The writers use the same tables as the readers, so a field added to a table is both written and
// read. One missing from its table would be lost on a round trip.
void write_json(json::Writer& writer, const Criterion& criterion) {
    json::write_record(writer, criterion, kCriterionFields);
}
void write_json(json::Writer& writer, const Inclusivities& scope) {
    json::write_record(writer, scope, kInclusivitiesFields);
}
void write_json(json::Writer& writer, const NicknameRule& rule) {
    json::write_record(writer, rule, kNicknameRuleFields);
}
void write_json(json::Writer& writer, const WordRule& rule) {
    json::write_record(writer, rule, kWordRuleFields);
}
void write_json(json::Writer& writer, const MentionRules& rules) {
    json::write_record(writer, rules, kMentionRulesFields);
}
void write_json(json::Writer& writer, const MonitorRules& rules) {
    json::write_record(writer, rules, kMonitorRulesFields);
}

}  // namespace vorn
