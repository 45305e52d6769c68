// Layouts of all trades, the price-bar archive, minute bars, multi-part
// server messages and named data blocks, news and rule files.
#include "layout_tables.h"

namespace kelda::kelapi {
namespace {

using namespace layout_codes;

// TEXT(n) expands to the two codes array(n) and kChar, so one TEXT(13) adds two elements to a
// layout array. It is undefined again after the last layout, so it never reaches the entry table
// or any code that follows.
#define TEXT(n) array(n), kChar

// These three layouts are shared by several ids in kFeedsEntries. For example, layout_feeds_word32
// serves 0x0075, 0x802F, 0x802E and 0x8030, so editing one of these arrays changes every id that
// points at it. Like every layout here, each starts with 0 and ends with kEnd.
MessageLayout layout_feeds_empty[] = {0, kEnd};
MessageLayout layout_feeds_word16[] = {0, kI16, kEnd};
MessageLayout layout_feeds_word32[] = {0, kI32, kEnd};

// All trades.
MessageLayout layout_8025[] = {0, kI32, kI64, kI32, kI32, kI16, kI32, kI32, kI32, kI64, kI64, kI32,
    TEXT(13), kI32, kI64, kI64, kI16, kEnd};
// layout_8024 is layout_8025 without the second kI32 that follows the first kI64. The same
// one-word difference separates layout_8023 from layout_8022, and layout_8021 from layout_8020.
MessageLayout layout_8024[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, kI32, kI64, kI64, kI32,
    TEXT(13), kI32, kI64, kI64, kI16, kEnd};
// layout_8023 keeps layout_8025 up to the kI32 after the two kI64 fields. There it ends with
// TEXT(4) instead of TEXT(13) and the kI32, kI64, kI64, kI16 that follow it.
MessageLayout layout_8023[] = {0, kI32, kI64, kI32, kI32, kI16, kI32, kI32, kI32, kI64, kI64, kI32,
    TEXT(4), kEnd};
MessageLayout layout_8022[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, kI32, kI64, kI64, kI32,
    TEXT(4), kEnd};
// Compared with layout_8023, this layout also drops the kI64 pair and the kI32 after it, so
// TEXT(4) follows the third kI32 directly.
MessageLayout layout_8021[] = {0, kI32, kI64, kI32, kI32, kI16, kI32, kI32, kI32, TEXT(4), kEnd};
MessageLayout layout_8020[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, kI32, TEXT(4), kEnd};
// layout_00E1 is layout_8024 with one fewer kI32 before the kI64 pair. layout_00E0 and layout_00E9
// shorten layout_00E1 the same way layout_8022 and layout_8020 shorten layout_8024.
MessageLayout layout_00E1[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, kI64, kI64, kI32, TEXT(13),
    kI32, kI64, kI64, kI16, kEnd};
MessageLayout layout_00E0[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, kI64, kI64, kI32, TEXT(4),
    kEnd};
MessageLayout layout_00E9[] = {0, kI32, kI64, kI32, kI16, kI32, kI32, TEXT(4), kEnd};

// Price-bar archive and minute bars.
MessageLayout layout_8031[] = {0, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_802D[] = {0, kI32, kI32, kEnd};
MessageLayout layout_8063[] = {0, kI32, kI32, kI32, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_802B[] = {0, kI32, kI32, kI32, kI32, kI32, kI32, kI32, kEnd};
// layout_00E3 has the seven-word shape of layout_802B with its leading kI32 narrowed to kI16.
// layout_00E4 relates to layout_802C in the same way.
MessageLayout layout_00E3[] = {0, kI16, kI32, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_8064[] = {0, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_802C[] = {0, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_00E4[] = {0, kI16, kI32, kI32, kI32, kEnd};

// Multi-part server messages and named data blocks.
MessageLayout layout_00EE[] = {0, kI32, kI16, counted(650), kByte, kEnd};
// Each counted(n) is followed by the code of its element, here kByte. This layout and layout_8084
// carry two such blocks, and layout_8090 is layout_8084 with one more leading kI32.
MessageLayout layout_8090[] = {0, kI32, kI32, kI16, counted(650), kByte, counted(39), kByte, kEnd};
// layout_8091 lists the same codes as layout_00EE but is a separate array, so either can change
// without touching the other.
MessageLayout layout_8091[] = {0, kI32, kI16, counted(650), kByte, kEnd};
MessageLayout layout_8084[] = {0, kI32, kI16, counted(650), kByte, counted(39), kByte, kEnd};
MessageLayout layout_8085[] = {0, kI32, kI32, counted(39), kByte, kEnd};

// News.
MessageLayout layout_0057[] = {0, kI32, kI32, TEXT(13), TEXT(65), kI32, kI32, kI32, kI32, TEXT(129),
    kEnd};
MessageLayout layout_0058[] = {0, kI32, kI32, counted(500), kByte, kEnd};
// layout_news_key serves both 0x005A and 0x0059. layout_0078 is the same sequence with one more
// kI32 in front.
MessageLayout layout_news_key[] = {0, kI32, TEXT(13), kI32, kI32, kEnd};
MessageLayout layout_0078[] = {0, kI32, kI32, TEXT(13), kI32, kI32, kEnd};

// Rule files.
MessageLayout layout_00BB[] = {0, kI32, kI16, TEXT(13), counted(64), kByte, counted(650), kByte,
    kEnd};
// layout_00BA repeats the leading kI32 and TEXT(13) of layout_00BB, without layout_00BB's kI16 and
// its two counted blocks of kByte.
MessageLayout layout_00BA[] = {0, kI32, TEXT(13), kEnd};

#undef TEXT

// Each entry maps a message id to a layout array and a number. The mapping runs from id to layout,
// so one array may sit under several ids. For example, 0x8093 reuses layout_8063 and 0x8092 reuses
// layout_802B, both with 64 where 0x8063 has 59 and 0x802B has 58.
const MessageLayoutEntry kFeedsEntries[] = {
    // All trades.
    {0x8025, layout_8025, 58},
    {0x8024, layout_8024, 58},
    {0x8023, layout_8023, 58},
    {0x8022, layout_8022, 58},
    {0x8021, layout_8021, 58},
    {0x8020, layout_8020, 58},
    {0x00E1, layout_00E1, 50},
    {0x00E0, layout_00E0, 50},
    {0x00E9, layout_00E9, 50},
    {0x0075, layout_feeds_word32, 30},
    {0x0076, layout_feeds_empty, 30},
    // Price-bar archive and minute bars.
    {0x8031, layout_8031, 59},
    {0x802D, layout_802D, 59},
    {0x802F, layout_feeds_word32, 59},
    {0x802E, layout_feeds_word32, 59},
    {0x00E6, layout_feeds_word16, 50},
    {0x8030, layout_feeds_word32, 59},
    {0x00E8, layout_feeds_word16, 50},
    {0x8063, layout_8063, 59},
    {0x802B, layout_802B, 58},
    {0x00E3, layout_00E3, 50},
    {0x8064, layout_8064, 59},
    {0x802C, layout_802C, 58},
    {0x00E4, layout_00E4, 50},
    {0x8093, layout_8063, 64},
    {0x8092, layout_802B, 64},
    // Multi-part server messages and named data blocks.
    {0x00EE, layout_00EE, 50},
    {0x8090, layout_8090, 64},
    {0x8091, layout_8091, 64},
    {0x8084, layout_8084, 61},
    {0x8085, layout_8085, 61},
    // News.
    {0x0057, layout_0057, 23},
    {0x0058, layout_0058, 23},
    {0x005A, layout_news_key, 23},
    {0x0059, layout_news_key, 23},
    {0x0078, layout_0078, 30},
    // Rule files.
    {0x00BB, layout_00BB, 47},
    {0x00BA, layout_00BA, 47},
};

}  // namespace

// The span takes its size from the array itself, so an entry added to kFeedsEntries is returned
// with no other change. It refers to an array with static storage and stays valid for the life of
// the program.
std::span<const MessageLayoutEntry> feeds_layouts() { return kFeedsEntries; }

}  // namespace kelda::kelapi
