// The C exports of news, rule files and the trade date: thin wrappers over
// news.h and rule_files.h given the library's tables.
#include "exports/export_guard.h"
#include "keldaapi/keldaapi.h"
#include "news/news.h"
#include "platform/export.h"
#include "rules/rule_files.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;
namespace k = kelda::kelapi;

extern "C" {

// Books the news list from which get_news reads rows in l.news.
KELDA_EXPORT KelapiResult KelapiBookNews(void) {
  return guarded([](Library& l) { return k::book_news(l); });
}

KELDA_EXPORT KelapiResult KelapiGetNews(int number, KelapiNewsRecord* record) {
  return guarded([&](Library& l) { return k::get_news(l, l.news, number, record); });
}

// The body is booked per news number, the same number that KelapiGetNewsBody and KelapiKillNews
// take.
KELDA_EXPORT KelapiResult KelapiBookNewsBody(int number) {
  return guarded([&](Library& l) { return k::book_news_body(l, l.news, number); });
}

// text is an out-pointer passed to get_news_body unchanged; that function decides what buffer it
// points at.
KELDA_EXPORT KelapiResult KelapiGetNewsBody(int number, char** text) {
  return guarded([&](Library& l) { return k::get_news_body(l, l.news, number, text); });
}

KELDA_EXPORT KelapiResult KelapiKillNews(int number) {
  return guarded([&](Library& l) { return k::kill_news(l, l.news, number); });
}

// request is an out-parameter of the same uint16_t type that KelapiGetDliFile takes as its
// request.
KELDA_EXPORT KelapiResult KelapiBookDliFile(const char* firm_id, uint16_t* request) {
  return guarded([&](Library& l) { return k::book_rule_file(l, l.rule_files, firm_id, request); });
}

KELDA_EXPORT KelapiResult KelapiGetDliFile(uint16_t request, char* firm_id, char** name, char** text) {
  return guarded([&](Library& l) { return k::get_rule_file(l, l.rule_files, request, firm_id, name, text); });
}

// Reads the date from the library itself; no table is passed.
KELDA_EXPORT KelapiResult KelapiGetTradeDate(uint32_t* date) {
  return guarded([&](Library& l) { return k::get_trade_date(l, date); });
}

}  // extern "C"
