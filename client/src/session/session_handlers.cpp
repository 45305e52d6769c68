// The session messages the library receives, as rows: each hands the
// decoded record to the library.
#include "core/message_rows.h"
#include "market/market.h"
#include "messages/records_session.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

// Shared by the old (0x0021) and new (0x803D) session-info records, which both carry
// head.session_id, two head texts and text.
template <typename SessionInfo>
void take_session_info(TableContext&, Library& lib, const SessionInfo& m) {
  lib.on_session_info(m.head.session_id, m.head.first_text, m.head.second_text, m.text);
}

void take_trading_session(TableContext&, Library& lib, const Msg0022_TradingSession& m) {
  lib.on_trading_session(m.key, m.trade_date);
}

void take_character_mode(TableContext&, Library& lib, const Msg0085_CharacterMode& m) {
  lib.on_character_mode(static_cast<uint32_t>(m.value));
}

// Runs for 0x004A even when no record came, because its row is WithoutRecord::run.
void take_class_lists_end(TableContext&, Library& lib) { on_class_lists_end(lib); }

void take_request_complete(TableContext&, Library& lib, const Msg0002_RequestComplete& m) {
  // The request number travels in 16 bits; ours never pass 65535.
  on_request_complete(lib, static_cast<uint16_t>(m.value));
}

using SessionRows = RowsOf<Library>;
// Each row pairs a message id with its record type and handler. session_messages hands this array
// to MessageDispatch::bind, which throws on an id bound twice.
constexpr MessageRow kSessionMessages[] = {
    SessionRows::received<Msg0021_SessionInfoOld, take_session_info<Msg0021_SessionInfoOld>>(0x0021),
    SessionRows::received<Msg803D_SessionInfo, take_session_info<Msg803D_SessionInfo>>(0x803D),
    SessionRows::received<Msg0022_TradingSession, take_trading_session>(0x0022),
    SessionRows::received<Msg0085_CharacterMode, take_character_mode>(0x0085),
    SessionRows::signal<take_class_lists_end, WithoutRecord::run>(0x004A),
    SessionRows::received<Msg0002_RequestComplete, take_request_complete>(0x0002),
};

}  // namespace

TableMessages<Library> session_messages() { return {kSessionMessages}; }

}  // namespace kelda::kelapi
