// The class, security and parameter messages the library receives, as rows:
// each turns the decoded record into the table's own record.
#include <cstring>
#include <span>

#include "core/diag.h"
#include "core/text_util.h"
#include "market/market.h"
#include "messages/records_classes.h"
#include "core/message_rows.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

// The fields both layouts of a security description share.
template <typename Description>
SecurityHead common_head(const Description& m) {
  SecurityHead h;
  // Zeroed first, so padding and the fields that neither layout sets start at 0.
  std::memset(&h, 0, sizeof h);
  h.request = m.request;
  h.server_id = m.server_id;
  copy_field(h.code, m.code);
  copy_field(h.name, m.name);
  copy_field(h.short_name, m.short_name);
  h.value1 = m.value1;
  copy_field(h.text4ch, m.four_chars);
  h.scale = m.scale;
  h.value3 = m.value3;
  h.trading_unit = m.trading_unit;
  copy_field(h.text3, m.text3);
  return h;
}


void take_class_description(TableContext&, Library& lib, const ClassDescription& m) { on_class_description(lib, m); }

void take_security_description(TableContext&, Library& lib, const Msg8081_SecurityDescription& m) {
  SecurityHead h = common_head(m);
  h.value2 = m.value2;
  // The current layout carries no step, so step is 0 and value4 is -1; text4 comes from the
  // message.
  h.step = 0;
  h.value4 = -1;
  copy_field(h.text4, m.text4);
  on_security_description(lib, h);
}

void take_security_description_old(TableContext&, Library& lib, const Msg803B_SecurityDescriptionOld& m) {
  SecurityHead h = common_head(m);
  // The old layout has no value2, so it is 0; it supplies step, value4, text1 and text2 instead.
  h.value2 = 0;
  h.step = m.scaled_step;
  h.value4 = m.value4;
  copy_field(h.text1, m.text1);
  copy_field(h.text2, m.text2);
  on_security_description(lib, h);
}

void take_server_ids(TableContext&, Library& lib, const Msg8038_ServerIds& m) {
  // m.count comes from the message and is clamped to the array's capacity, so the copy never reads
  // past server_ids.
  const std::size_t count = std::min<std::size_t>(m.count, std::size(m.server_ids));
  int32_t ids[std::size(m.server_ids)];
  // Copied into a local array that backs the span passed to on_server_ids.
  std::memcpy(ids, m.server_ids, count * sizeof ids[0]);
  on_server_ids(lib, static_cast<uint32_t>(m.request), m.flags, m.first_position, std::span(ids, count));
}

void take_server_ids_old(TableContext&, Library& lib, const Msg00D0_ServerIdsOld& m) {
  const std::size_t count = std::min<std::size_t>(m.count, std::size(m.server_ids));
  int32_t ids[std::size(m.server_ids)];
  // The old ids are converted one by one into int32_t.
  for (std::size_t k = 0; k < count; ++k) ids[k] = m.server_ids[k];
  // The old form's request is narrowed to uint16_t before it is passed on.
  on_server_ids(lib, static_cast<uint16_t>(m.request), m.flags, m.first_position, std::span(ids, count));
}

void take_class_texts(TableContext&, Library& lib, const Msg8037_ClassTexts& m) {
  // The four texts are passed as pointers into the message itself.
  const char* const texts[4] = {m.text1, m.text2, m.text3, m.text4};
  on_class_texts(lib, static_cast<uint32_t>(m.request), texts);
}

void take_param_description(TableContext&, Library& lib, const ParamDescription& m) { on_param_description(lib, m); }

using MarketRows = RowsOf<Library>;
// One row per received id, each binding a decoded record type to its take_ function. The two
// security descriptions also name their last field through KELAPI_RECORD_END.
constexpr MessageRow kMarketMessages[] = {
    MarketRows::received<ClassDescription, take_class_description>(0x803C),
    MarketRows::received<Msg8081_SecurityDescription, take_security_description,
                         KELAPI_RECORD_END(Msg8081_SecurityDescription, text4)>(0x8081),
    MarketRows::received<Msg803B_SecurityDescriptionOld, take_security_description_old,
                         KELAPI_RECORD_END(Msg803B_SecurityDescriptionOld, text3)>(0x803B),
    MarketRows::received<Msg8038_ServerIds, take_server_ids>(0x8038),
    MarketRows::received<Msg00D0_ServerIdsOld, take_server_ids_old>(0x00D0),
    MarketRows::received<Msg8037_ClassTexts, take_class_texts>(0x8037),
    MarketRows::received<ParamDescription, take_param_description>(0x0024),
};

}  // namespace

// Returns the rows as a TableMessages over kMarketMessages.
TableMessages<Library> market_messages() { return {kMarketMessages}; }

}  // namespace kelda::kelapi
