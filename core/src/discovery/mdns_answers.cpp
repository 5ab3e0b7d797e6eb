/*
 * Builds the messages a multicast DNS responder sends from the records it owns. A response takes
 * two passes: the questions select the answers, then the answers pull in the records a querier
 * would otherwise ask for next. Announcements and goodbyes need no query. Nothing is kept between
 * calls, and one test of sameness, which ignores lifetimes, decides duplicates, known answers and
 * removals alike.
 */
#include "discovery/mdns_answers.hpp"

#include <algorithm>

namespace velmoranth_core::discovery {

namespace {

bool listed(const std::vector<dns::Record>& records, const dns::Record& record) {
  return std::any_of(records.begin(), records.end(),
                     [&](const dns::Record& entry) { return same_record(entry, record); });
}

bool known_to_querier(const dns::Message& query, const dns::Record& record) {
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const dns::Record& known) {
    // Widened to 64 bits so that doubling cannot overflow. With our lifetime at 120, a known 60
    // holds the record back (120 >= 120) and a known 59 does not (118).
    return same_record(known, record) && std::uint64_t{known.ttl} * 2 >= record.ttl;
  });
}

void add_named(const std::vector<dns::Record>& ours, std::string_view name,
               std::initializer_list<std::uint16_t> types, const dns::Message& response,
               std::vector<dns::Record>& into) {
  for (const auto& record : ours) {
    if (!dns::same_name(record.name, name)) continue;
    if (std::find(types.begin(), types.end(), record.type) == types.end()) continue;
    // Checks both lists, so two instances on one host add its addresses once.
    if (!listed(response.answers, record) && !listed(into, record)) into.push_back(record);
  }
}

}  // namespace

bool same_record(const dns::Record& left, const dns::Record& right) {
  return left.type == right.type && dns::same_name(left.name, right.name) && left.data == right.data;
}

dns::Message response_to(const dns::Message& query, const std::vector<dns::Record>& ours) {
  dns::Message response;
  response.flags = dns::flags_response;
  for (const auto& question : query.questions) {
    for (const auto& record : ours) {
      if (!dns::same_name(question.name, record.name)) continue;
      if (question.type != dns::ANY && question.type != record.type) continue;
      if (known_to_querier(query, record) || listed(response.answers, record)) continue;
      response.answers.push_back(record);
    }
  }
  std::vector<dns::Record> extra;
  for (const auto& answer : response.answers) {
    if (const auto* pointer = std::get_if<dns::PtrData>(&answer.data)) {
      add_named(ours, pointer->target, {dns::SRV, dns::TXT}, response, extra);
      // Searches `ours` rather than `extra`, so the addresses follow even when the SRV is already
      // an answer. A record typed SRV must hold Srv data, or std::get throws.
      for (const auto& record : ours) {
        if (record.type != dns::SRV || !dns::same_name(record.name, pointer->target)) continue;
        add_named(ours, std::get<dns::Srv>(record.data).target, {dns::A, dns::AAAA}, response, extra);
      }
    } else if (const auto* srv = std::get_if<dns::Srv>(&answer.data)) {
      add_named(ours, srv->target, {dns::A, dns::AAAA}, response, extra);
    }
  }
  response.additionals = std::move(extra);
  return response;
}

dns::Message announcement(std::vector<dns::Record> records) {
  dns::Message message;
  message.flags = dns::flags_response;
  message.answers = std::move(records);
  return message;
}

std::vector<dns::Record> goodbyes(const std::vector<dns::Record>& before,
                                  const std::vector<dns::Record>& after) {
  std::vector<dns::Record> gone;
  for (const auto& record : before) {
    // Changed data counts as gone: an SRV moved from port 4000 to 4001 yields a goodbye for 4000,
    // while a new lifetime alone yields none.
    if (listed(after, record)) continue;
    gone.push_back(record);
    gone.back().ttl = 0;
  }
  return gone;
}

}  // namespace velmoranth_core::discovery
