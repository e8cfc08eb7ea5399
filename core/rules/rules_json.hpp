// The JSON form of the mention and monitor rules: the stored settings
// documents and what the interface sends and receives.
//
// Each record is an object with its keys in declared order (caseInsensitive
// spelt so), lists as arrays; reading also takes the array form, skips
// unknown keys, refuses a field named twice or given as null, and fills what
// is missing with the defaults, level by level.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/rules/rules.hpp"

namespace vorn {

std::string serialize_mention_rules(const MentionRules& rules);
std::string serialize_monitor_rules(const MonitorRules& rules);

Result<MentionRules, json::ReadError> read_mention_rules(std::string_view text);
Result<MonitorRules, json::ReadError> read_monitor_rules(std::string_view text);

// The nested readers and writers, also found by lists and documents.
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Criterion& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, Inclusivities& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, NicknameRule& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, WordRule& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, MentionRules& out);
json::ReadStatus read_json(const json::Value& value, json::Reader& reader, MonitorRules& out);

void write_json(json::Writer& writer, const Criterion& criterion);
void write_json(json::Writer& writer, const Inclusivities& scope);
void write_json(json::Writer& writer, const NicknameRule& rule);
void write_json(json::Writer& writer, const WordRule& rule);
void write_json(json::Writer& writer, const MentionRules& rules);
void write_json(json::Writer& writer, const MonitorRules& rules);

}  // namespace vorn
