// The news as the library keeps them: the table of items and its mirror
// file, news.log (news_file.h). The news messages are bound to this pair.
//
// Not thread-safe: used under the library lock. Allocation failure throws.
#pragma once

#include "news/news.h"
#include "news/news_file.h"

namespace kelda::kelapi {

struct NewsTables {
  NewsTable items;
  NewsFile file;
};

}  // namespace kelda::kelapi
