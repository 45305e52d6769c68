// The fixture of the transaction tests: a connected library with one class
// (server id 5, code "CLS", securities AAA and BBB) whose transaction kinds
// the tests describe, and readers of what went out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_access.h"
#include "library_fixture.h"
#include "transactions/transaction_table.h"

namespace kelda::kelapi::test {

// The server id of the fixture's single class; kind() and field() stamp it into every description,
// so the kinds they build belong to that class.
constexpr int16_t kClassId = 5;

class TransactionsTest : public LibraryTest {
 protected:
  // The order matters: signing mode is set before connect(), and table flags go on only after the
  // class lists end and the class exists. An ASSERT failing here returns from this helper alone,
  // not from the calling test.
  void start(uint32_t flags = 0, uint32_t table_flags = 0, bool signing = false, const char* class_code = "CLS") {
    ASSERT_EQ(init(flags, 1), KELAPI_OK);
    if (signing) {
      ASSERT_EQ(KelapiSetTransSignMode(1, nullptr), KELAPI_OK);
    }
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(kClassId, class_code, {"AAA", "BBB"}, {"last"});
    end_class_lists();
    set_table_flags(table_flags);
  }
  // A new connection to the same market.
  void reconnect() {
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    relist_class(kClassId, "CLS", {1000, 1001});
    end_class_lists();
    // Right after the class lists end on a new connection, kind 1 must not be available yet.
    ASSERT_EQ(KelapiIsTransactionAvailable(1), KELAPI_E_TRANS_NOT_AVAILABLE) << "the start event has fired";
  }
  void set_table_flags(uint32_t flags) {
    LibraryLock lock(*lib);
    // at(0) is the class that start() listed; it throws std::out_of_range if no class is listed
    // yet.
    lib->classes.at(0).d.table_flags = flags;
  }
  void set_class_flags(uint32_t flags) {
    LibraryLock lock(*lib);
    lib->classes.at(0).d.flags = flags;
  }

  static Msg8095_TransactionKind kind(int16_t id, const char* name, uint32_t code, int16_t fields, int32_t revision = 1) {
    // Value-initialized, so every field not set below is zero; snprintf cuts the name to fit and
    // always ends it with a nul.
    Msg8095_TransactionKind k{};
    k.kind_id = id;
    std::snprintf(k.name, sizeof k.name, "%s", name);
    k.class_server_id = kClassId;
    k.field_count = fields;
    k.kind_code = code;
    k.revision = revision;
    k.extra1 = 11;
    k.extra2 = 22;
    return k;
  }
  static Msg8096_TransactionField field(int16_t kind_id, const char* key, int16_t type, int16_t width, uint32_t roles = 0,
                                        const char* default_value = "") {
    Msg8096_TransactionField f{};
    f.class_server_id = kClassId;
    f.kind_id = kind_id;
    // For example, "PRICE" becomes "PRICE" followed by five blanks.
    std::snprintf(f.key, sizeof f.key, "%-10s", key);  // the server pads with blanks
    std::snprintf(f.description, sizeof f.description, "About %s", key);
    std::snprintf(f.default_value, sizeof f.default_value, "%s", default_value);
    f.roles = roles;
    f.width = width;
    f.type = type;
    f.field_code = 7;
    f.extra4 = 8;
    return f;
  }
  // A kind with its fields, ended.
  void describe_kind(const Msg8095_TransactionKind& k, const std::vector<Msg8096_TransactionField>& fields) {
    // The kind goes first, then its fields, then message 0x49 carrying the kind id to end it. The
    // wait makes sure the library has handled all of them before the test reads anything.
    net->deliver(0x8095, k);
    for (const auto& f : fields) net->deliver(0x8096, f);
    net->deliver(0x49, Word16{k.kind_id});
    ASSERT_TRUE(net->wait_handled());
  }
  // The standard new-order kind: number 3.
  void describe_new_order(uint32_t code = 4) {
    // Kind id 2, with a field count of 5 to match the five fields delivered; COMMENT is optional
    // and defaults to "none".
    describe_kind(kind(2, "New order", code, 5),
                  {field(2, "SECCODE", 0, 12, kRoleSecurity), field(2, "PRICE", 3, 10, 0x10000),
                   field(2, "QUANTITY", 1, 6, 0x20000), field(2, "SIDE", 4, 1, 0x40000),
                   field(2, "COMMENT", 0, 8, kRoleOptional, "none")});
  }
  std::vector<Msg00FA_TransactionChunk> chunks() const {
    std::vector<Msg00FA_TransactionChunk> out;
    // Each 0xFA message the library sent, in the order it went out.
    for (const auto& m : net->sent(0xFA)) out.push_back(m.as<Msg00FA_TransactionChunk>());
    return out;
  }
  static std::string last_result_text() {
    KelapiLastTransDescEx last;
    KelapiGetLastTransDescEx(&last, sizeof last);
    return last.result_text;
  }
  static std::string data_of(const Msg00FA_TransactionChunk& c) {
    // Exactly data_count bytes, so embedded zeros are kept and there is no need for a terminating
    // nul.
    return std::string(reinterpret_cast<const char*>(c.data), c.data_count);
  }
};

}  // namespace kelda::kelapi::test
