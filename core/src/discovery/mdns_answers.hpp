#pragma once

// The responder's side of multicast DNS as pure functions over records.

#include <vector>

#include "discovery/dns_message.hpp"

namespace velmoranth_core::discovery {

// Whether two records are the same record (name, type and data), whatever their lifetimes.
bool same_record(const dns::Record& left, const dns::Record& right);

// What a query asks of `ours`: the records each question names (its type, or any type), less those that the
// query lists among its known answers with at least half their lifetime left; then, as additional records,
// the SRV, TXT and addresses that go with an answered PTR and the addresses that go with an answered SRV.
// No answer gives a message without records.
dns::Message response_to(const dns::Message& query, const std::vector<dns::Record>& ours);

// An unsolicited response with `records`, as announcements and goodbyes are sent.
dns::Message announcement(std::vector<dns::Record> records);

// Goodbyes (lifetime 0) for the records of `before` that `after` no longer holds.
std::vector<dns::Record> goodbyes(const std::vector<dns::Record>& before,
                                  const std::vector<dns::Record>& after);

}  // namespace velmoranth_core::discovery
