// Layouts of classes, securities, parameter descriptions, current values,
// price lists, quotes and order books.
#include "layout_tables.h"

namespace kelda::kelapi {
namespace {

using namespace layout_codes;

// Same two-code expansion as in the other layout files, undefined before the entry table.
#define TEXT(n) array(n), kChar

// These layouts are shared across many ids. For example, layout_market_word32 serves 0x8045,
// 0x8046, 0x8094, 0x8049, 0x804A, 0x00C0, 0x00C1, 0x804D, 0x804E, 0x804B and 0x804C, so editing it
// changes all of them.
MessageLayout layout_market_empty[] = {0, kEnd};
MessageLayout layout_market_word16[] = {0, kI16, kEnd};
MessageLayout layout_market_word32[] = {0, kI32, kEnd};
MessageLayout layout_market_word32_pair[] = {0, kI32, kI32, kEnd};
// layout_mask lists the same codes as layout_pair in the legacy layouts but is a separate array.
// layout_805F, layout_8013 and layout_0007 nest it, so editing it also changes ids 0x8060, 0x8061,
// 0x8014 and 0x8015.
MessageLayout layout_mask[] = {0, kI32, kI32, kEnd};

// Classes and securities.
MessageLayout layout_803C[] = {0, kI32, TEXT(13), TEXT(129), kI32, kI32, kI32, kI32, TEXT(13), kI32,
    kI32, kI32, counted(225), kI32, kEnd};
// This layout is the legacy layout_8033 with TEXT(21) appended.
MessageLayout layout_8081[] = {0, kI32, kI32, TEXT(13), TEXT(31), TEXT(17), kI32, kI64, TEXT(5),
    kI16, kI32, kI32, TEXT(13), TEXT(21), kEnd};
MessageLayout layout_803B[] = {0, kI32, kI32, TEXT(13), TEXT(31), TEXT(17), kI32, TEXT(5), kI16,
    kI32, kI32, kI32, kI16, TEXT(13), TEXT(13), TEXT(13), kEnd};
MessageLayout layout_8038[] = {0, kI32, kI16, kI32, counted(225), kI32, kEnd};
// Here counted(450) is followed by kI16, while layout_8038 pairs counted(225) with kI32.
// layout_803C uses the same counted(225), kI32 pair.
MessageLayout layout_00D0[] = {0, kI16, kI16, kI16, counted(450), kI16, kEnd};
MessageLayout layout_8037[] = {0, kI32, TEXT(257), TEXT(257), TEXT(257), TEXT(257), kI32, kEnd};
MessageLayout layout_8051[] = {0, kI32, kI32, kI32, kEnd};

// Parameter descriptions.
MessageLayout layout_0024[] = {0, kI16, kByte, kI16, kI16, TEXT(17), TEXT(17), TEXT(257), TEXT(129),
    kEnd};

// Current values.
MessageLayout layout_805F[] = {0, kI32, kI32, kI32, nested(layout_mask), counted(64), kI32,
    counted(64), kI64, kEnd};
// layout_8013 is layout_805F with its first kI32 narrowed to kI16. layout_0007 adds a third kI32
// before the nested mask.
MessageLayout layout_8013[] = {0, kI16, kI32, kI32, nested(layout_mask), counted(64), kI32,
    counted(64), kI64, kEnd};
MessageLayout layout_0007[] = {0, kI16, kI32, kI32, kI32, nested(layout_mask), counted(64), kI32,
    counted(64), kI64, kEnd};
MessageLayout layout_002A[] = {0, kI16, kI32, kEnd};
MessageLayout layout_8047[] = {0, kI32, kI32, kI32, kEnd};

// Price lists.
MessageLayout layout_8052[] = {0, kI32, kI32, kI32, kI32, kEnd};
// layout_0010, layout_0077 and layout_00D9 have the shapes of layout_8052, layout_8053 and
// layout_8055 with the first kI32 narrowed to kI16.
MessageLayout layout_0010[] = {0, kI16, kI32, kI32, kI32, kEnd};
MessageLayout layout_8053[] = {0, kI32, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_0077[] = {0, kI16, kI32, kI32, kI32, kI32, kI32, kEnd};
MessageLayout layout_8055[] = {0, kI32, kI32, kI32, kEnd};
MessageLayout layout_00D9[] = {0, kI16, kI32, kI32, kEnd};
MessageLayout layout_00DA[] = {0, kI16, kI32, kEnd};
MessageLayout layout_808A[] = {0, kI16, kI16, kI16, counted(240), kI32, kEnd};
// layout_808E is layout_808A with its first kI16 widened to kI32, keeping the counted(240) block
// followed by kI32.
MessageLayout layout_808E[] = {0, kI32, kI16, kI16, counted(240), kI32, kEnd};

// Quotes and order books.
MessageLayout layout_804F[] = {0, kI32, kI64, kI32, kI32, TEXT(13), TEXT(13), kI32, kI32, kI32,
    TEXT(4), kI32, kI32, kI64, kI16, kI64, kI32, kI16, kI64, kI32, kI32, kEnd};
// layout_00BF repeats layout_804F's first twelve groups, except that the kI32 after the two
// TEXT(13) is narrowed to kI16. It stops after the two kI32 that follow TEXT(4).
MessageLayout layout_00BF[] = {0, kI32, kI64, kI32, kI32, TEXT(13), TEXT(13), kI16, kI32, kI32,
    TEXT(4), kI32, kI32, kEnd};
MessageLayout layout_8050[] = {0, kI32, TEXT(13), kI32, kI32, kI32, TEXT(13), kI32, kI32, kI64,
    kI64, kI16, kI32, kEnd};
// layout_00C7 has the kI32, TEXT(13) opening of layout_8050, but then has kI16, two kI32, TEXT(4)
// and two kI32.
MessageLayout layout_00C7[] = {0, kI32, TEXT(13), kI16, kI32, kI32, TEXT(4), kI32, kI32, kEnd};

#undef TEXT

// Several ids share one array here. layout_805F serves 0x805F, 0x8060 and 0x8061, and layout_8013
// serves 0x8013, 0x8014 and 0x8015, each with the same number.
const MessageLayoutEntry kMarketEntries[] = {
    // Classes and securities.
    {0x803C, layout_803C, 59},
    {0x8081, layout_8081, 61},
    {0x803B, layout_803B, 59},
    {0x8038, layout_8038, 59},
    {0x00D0, layout_00D0, 49},
    {0x8037, layout_8037, 59},
    {0x8034, layout_market_word32_pair, 59},
    {0x8039, layout_market_word32_pair, 59},
    {0x8045, layout_market_word32, 59},
    {0x8046, layout_market_word32, 59},
    {0x8051, layout_8051, 59},
    // Parameter descriptions.
    {0x0024, layout_0024, 12},
    {0x8032, layout_market_word32_pair, 59},
    // Current values.
    {0x805F, layout_805F, 59},
    {0x8060, layout_805F, 59},
    {0x8061, layout_805F, 59},
    {0x8013, layout_8013, 56},
    {0x8014, layout_8013, 56},
    {0x8015, layout_8013, 56},
    {0x0007, layout_0007, 1},
    {0x8048, layout_market_word32_pair, 59},
    {0x002A, layout_002A, 13},
    {0x8047, layout_8047, 59},
    // Price lists.
    {0x8052, layout_8052, 59},
    {0x0010, layout_0010, 5},
    {0x8053, layout_8053, 59},
    {0x0077, layout_0077, 30},
    {0x8055, layout_8055, 59},
    {0x00D9, layout_00D9, 49},
    {0x8056, layout_market_word32_pair, 59},
    {0x00DA, layout_00DA, 49},
    {0x808A, layout_808A, 62},
    {0x808E, layout_808E, 62},
    {0x8094, layout_market_word32, 64},
    {0x8049, layout_market_word32, 59},
    {0x804A, layout_market_word32, 59},
    // Quotes and order books.
    {0x00C0, layout_market_word32, 47},
    {0x00C1, layout_market_word32, 47},
    {0x804F, layout_804F, 59},
    {0x00BF, layout_00BF, 47},
    {0x00C2, layout_market_empty, 47},
    {0x804D, layout_market_word32, 59},
    {0x00C5, layout_market_word16, 48},
    {0x8050, layout_8050, 59},
    {0x00C7, layout_00C7, 48},
    {0x804E, layout_market_word32, 59},
    {0x00C6, layout_market_word16, 48},
    {0x804B, layout_market_word32, 59},
    {0x804C, layout_market_word32, 59},
};

}  // namespace

// The returned span views kMarketEntries directly and takes its length from the array, so it stays
// valid for the program's lifetime.
std::span<const MessageLayoutEntry> market_layouts() { return kMarketEntries; }

}  // namespace kelda::kelapi
