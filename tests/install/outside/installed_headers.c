/* Every installed C header, compiled as C: each stands on its own, in the
 * folder the headers are installed in. */
#include <cipherhub/cipherhub.h>
#include <cipherhub/cpapi.h>
#include <chart/kelda_chart.h>
#include <keldaapi/keldaapi.h>
#include <keldaapi/keldaapi_accounts.h>
#include <keldaapi/keldaapi_feeds.h>
#include <keldaapi/keldaapi_limits.h>
#include <keldaapi/keldaapi_negotiated.h>
#include <keldaapi/keldaapi_news.h>
#include <keldaapi/keldaapi_transactions.h>
#include <margin/kelda_margin.h>
#include <platform/export.h>
#include <platform/win_types.h>
#include <sekura32/sekura32.h>
#include <zn_de/message_layout.h>
#include <zn_de/zn_de.h>
#include <zn_dtcp/zn_dtcp.h>

int installed_headers_compiled(void) { return 1; }
