#!/usr/bin/env python3
"""An outside program's walk through the three installed libraries from
Python, through the standard library's ctypes only: the client library
(connect to the demo server, book the tables, read a quote and an order book,
place a sell far above the market and withdraw it, read a one-minute data
line), the chart library (a chart of the line's bars with a moving average and
Bollinger bands) and the margin library (a class, a firm's rules, a portfolio
row's figures); for each library a failure provoked on purpose and its code
read through the installed interface. Beyond the three: the client library's
firm, limit and futures tables, the transport's crypto-provider calls and the
cryptographic library's documented refusals.

    outside_walk.py PREFIX WORK_FOLDER SETTINGS_FILE USER PASSWORD

Exit status 0 when every step did what it should; each failure is named."""

import ctypes
import datetime
import math
import os
import struct
import sys
import threading
import time

KELAPI_OK = 0
KELAPI_E_NOT_INITIALIZED = 0x800403E8
KELAPI_E_ALREADY_CONNECTED = 0x800403EB
KELAPI_E_INVALID_LENGTH, KELAPI_E_NOT_EXIST, KELAPI_E_STRUCT_SIZE = 0x800403F1, 0x800403F6, 0x800403F7
KELAPI_E_INVALIDARG = 0x80070057
EVENT_START, EVENT_NEWORDER, EVENT_NEWQUOTESPRICE, EVENT_NEWQUOTE = 1, 5, 31, 38
EVENT_NEWFIRM, EVENT_NEWMONEYLIMIT, EVENT_NEWFUTURESHOLDING, EVENT_LIMITREPLY = 8, 14, 24, 37
VIZOR_GRAPH_PRICE, VIZOR_GRAPH_MA, VIZOR_GRAPH_BOLLINGER = 1, 3, 7
VIZOR_ERROR_INVALID_HANDLE, VIZOR_ERROR_INVALID_PARAMETER = 6, 87
MARGO_ERROR_SUCCESS, MARGO_ERROR_STATE, MARGO_ERROR_CLASS_PRESENT, MARGO_ERROR_UNKNOWN_FIRM = 0, 1, 4, 5

failures = []


def check(ok, what):
    if not ok:
        print(f"outside_walk.py: FAILED: {what}", file=sys.stderr)
        failures.append(what)
    return ok


class Events:
    """What the library's threads report, read by the main thread."""

    def __init__(self):
        self.condition = threading.Condition()
        self.counts = {}
        self.last = {}
        self.rows = {}  # event code: the lparams raised, in order
        self.bars = []

    def on_event(self, code, wparam, lparam):
        with self.condition:
            self.counts[code] = self.counts.get(code, 0) + 1
            self.last[code] = (wparam, lparam)
            self.rows.setdefault(code, []).append(lparam)
            self.condition.notify_all()
        return 0

    def on_bar(self, line_id, bar, context, registration):
        b = bar.contents
        with self.condition:
            self.bars.append((b.open, b.high, b.low, b.close, b.volume, b.date, b.time))
            self.condition.notify_all()
        return 0

    def count(self, code):
        with self.condition:
            return self.counts.get(code, 0)

    def wait(self, what, predicate, seconds=60.0):
        with self.condition:
            if self.condition.wait_for(predicate, timeout=seconds):
                return True
        return check(False, f"no {what} within {seconds:.0f} s")

    def wait_event(self, code, at_least, what):
        return self.wait(what, lambda: self.counts.get(code, 0) >= at_least)

    def find_row(self, code, since, what, matches, seconds=60.0):
        """The first row of the events of `code` after the first `since` whose record matches; None when
        none does within the time. Records are read outside the lock, which the library's threads take."""
        deadline = time.monotonic() + seconds
        looked = since
        while True:
            with self.condition:
                rows = self.rows.get(code, [])[looked:]
            for row in rows:
                if matches(row):
                    return row
            looked += len(rows)
            left = deadline - time.monotonic()
            if left <= 0:
                check(False, f"no {what} within {seconds:.0f} s")
                return None
            with self.condition:
                self.condition.wait_for(lambda: len(self.rows.get(code, [])) > looked, timeout=left)


class ClientLibrary:
    """The client library, every export answering a 32-bit result code."""

    def __init__(self, path):
        self._library = ctypes.CDLL(path)

    def __getattr__(self, name):
        function = getattr(self._library, name)
        function.restype = ctypes.c_uint32
        return function


class DataLineBar(ctypes.Structure):
    _fields_ = [("open", ctypes.c_double), ("high", ctypes.c_double), ("low", ctypes.c_double),
                ("close", ctypes.c_double), ("volume", ctypes.c_double), ("date", ctypes.c_uint32),
                ("time", ctypes.c_uint32)]


class QuotesPriceRecord(ctypes.Structure):
    _fields_ = [("price", ctypes.c_double), ("second_price", ctypes.c_double), ("value", ctypes.c_double),
                ("flags", ctypes.c_uint32), ("quantity", ctypes.c_int32), ("text1", ctypes.c_char * 13),
                ("reserved1", ctypes.c_char * 7), ("text2", ctypes.c_char * 4)]


class FileTime(ctypes.Structure):
    _fields_ = [("low", ctypes.c_uint32), ("high", ctypes.c_uint32)]


class Rect(ctypes.Structure):
    _fields_ = [("left", ctypes.c_int32), ("top", ctypes.c_int32), ("right", ctypes.c_int32),
                ("bottom", ctypes.c_int32)]


class MaParams(ctypes.Structure):
    _fields_ = [("period", ctypes.c_int32), ("method", ctypes.c_int32), ("field", ctypes.c_int32)]


EventCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_size_t)
DataLineCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int32, ctypes.POINTER(DataLineBar), ctypes.c_size_t,
                                    ctypes.c_void_p)


def filetime(date, time_of_day):
    moment = datetime.datetime(date // 10000, date // 100 % 100, date % 100, time_of_day // 10000,
                               time_of_day // 100 % 100, time_of_day % 100)
    ticks = (moment - datetime.datetime(1601, 1, 1)) // datetime.timedelta(microseconds=1) * 10
    return FileTime(ticks & 0xFFFFFFFF, ticks >> 32)


def client_walk(api, transport_path, events, folder, settings, user, password):
    api.KelapiGetErrorDesc.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    text = ctypes.create_string_buffer(256)
    result = api.KelapiBookOrders()
    api.KelapiGetErrorDesc(text, result)
    check(result == KELAPI_E_NOT_INITIALIZED and text.value, "KelapiBookOrders before initialising is refused")

    def ok(result, what):
        if result != KELAPI_OK:
            api.KelapiGetErrorDesc(text, result)
            return check(False, f"{what}: 0x{result:08X} {text.value.decode('cp1251', 'replace')}")
        return True

    callback = EventCallback(events.on_event)
    bar_callback = DataLineCallback(events.on_bar)
    ok(api.KelapiSetEventCallback(callback), "KelapiSetEventCallback")
    api.KelapiInitializeEx3.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
    if not ok(api.KelapiInitializeEx3(0, folder.encode(), settings.encode(), 0), "KelapiInitializeEx3"):
        return []
    error = ctypes.create_string_buffer(256)
    if not ok(api.KelapiConnect(user.encode(), password.encode(), error), "KelapiConnect"):
        print(error.value.decode("cp1251", "replace"), file=sys.stderr)
        api.KelapiUninitialize()
        return []
    if events.wait_event(EVENT_START, 1, "start event"):
        check(api.KelapiConnect(user.encode(), password.encode(), error) == KELAPI_E_ALREADY_CONNECTED,
              "a second connect is refused")
        for name, args in (("KelapiBookQuotes", ()), ("KelapiBookQuotesPriceEx", (1, 2)),
                           ("KelapiBookOrders", ()), ("KelapiBookTrades", ()), ("KelapiBookTransactions", ())):
            ok(getattr(api, name)(*args), name)
        if events.wait_event(EVENT_NEWQUOTE, 1, "quote"):
            quote = ctypes.create_string_buffer(136)
            ok(api.KelapiGetQuoteEx(ctypes.c_uint32(events.last[EVENT_NEWQUOTE][1]), quote, 136), "KelapiGetQuoteEx")
        if events.wait_event(EVENT_NEWQUOTESPRICE, 1, "order book"):
            count = ctypes.c_uint16()
            levels = ctypes.POINTER(QuotesPriceRecord)()
            if ok(api.KelapiGetQuotesPriceEx(1, 2, ctypes.byref(count), ctypes.byref(levels)),
                  "KelapiGetQuotesPriceEx"):
                check(count.value > 0 and levels[0].price > 0, "the order book has priced levels")
                api.KelapiFree(levels)
        before = events.count(EVENT_NEWORDER)
        api.KelapiDoTransactionEx.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p]
        order_text = b"CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=9000|QUANTITY=2"
        order = ctypes.create_string_buffer(264)

        # The demo's day goes on across links: the booking's answer may still be bringing the rows of the
        # orders earlier programs placed (withdrawn or filled), so the new order is the active sell of two.
        def the_new_sell(candidate):
            if api.KelapiGetOrderEx6(ctypes.c_uint32(candidate), order, 264) != 0:
                return False
            balance, flags, _, quantity = struct.unpack_from("<iIii", order, 48)
            return flags & 5 == 5 and quantity == 2 and balance == 2

        row = None
        if ok(api.KelapiDoTransactionEx(17, b"TQBR", 4, order_text), "KelapiDoTransactionEx"):
            row = events.find_row(EVENT_NEWORDER, before, "new order row", the_new_sell)
        if row is not None:
            if ok(api.KelapiGetOrderEx6(ctypes.c_uint32(row), order, 264), "KelapiGetOrderEx6"):
                number, = struct.unpack_from("<d", order, 8)
                balance, flags = struct.unpack_from("<iI", order, 48)
                check(flags & 1 and balance == 2, "the sell rests, active")
                api.KelapiDoTransactionKillOrder.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p]
                placed = events.count(EVENT_NEWORDER)
                ok(api.KelapiDoTransactionKillOrder(18, b"TQBR", b"%d" % int(number)), "KelapiDoTransactionKillOrder")

                def withdrawn(candidate):
                    return candidate == row and api.KelapiGetOrderEx6(ctypes.c_uint32(row), order, 264) == 0 and \
                        struct.unpack_from("<I", order, 52)[0] & 2

                events.find_row(EVENT_NEWORDER, placed, "withdrawn order row (the order is cancelled)", withdrawn)
        line = ctypes.c_int32()
        if ok(api.KelapiRegisterDataLine(1, 2, 1, bar_callback, ctypes.c_size_t(0), ctypes.byref(line)),
              "KelapiRegisterDataLine") and ok(api.KelapiDataLineStart(line), "KelapiDataLineStart"):
            events.wait("five data-line bars", lambda: len(events.bars) >= 5)
            ok(api.KelapiUnregisterDataLine(line), "KelapiUnregisterDataLine")
        accounts_walk(api, events, ok)
        providers_walk(transport_path, settings)
    ok(api.KelapiDisconnect(), "KelapiDisconnect")
    ok(api.KelapiUninitialize(), "KelapiUninitialize")
    with events.condition:
        bars = list(events.bars)
    print(f"outside_walk.py: client library: quotes, order book, an order placed and withdrawn, {len(bars)} bars")
    return bars


def accounts_walk(api, events, ok):
    """The firm, money limit and futures tables: rows read by the numbers
    their events carry, a limit change answered by request id, and the
    reads' and requests' refusals."""
    for name in ("KelapiBookFirms", "KelapiBookLimits", "KelapiBookFutures", "KelapiBookNegDeals"):
        ok(getattr(api, name)(), name)
    if events.wait_event(EVENT_NEWFIRM, 1, "firm"):
        firm = ctypes.create_string_buffer(80)
        if ok(api.KelapiGetFirmEx2(ctypes.c_int(events.last[EVENT_NEWFIRM][1]), firm, 80), "KelapiGetFirmEx2"):
            text = ctypes.c_void_p.from_buffer(firm, 8).value
            check(text and ctypes.string_at(text).startswith(b"|"), "the firm's text, its items each after a |")
    firm_code = client_code = b""
    if events.wait_event(EVENT_NEWMONEYLIMIT, 1, "money limit"):
        number = ctypes.c_int(events.last[EVENT_NEWMONEYLIMIT][1])
        limit = ctypes.create_string_buffer(96)
        if ok(api.KelapiGetMoneyLimitEx(number, limit, 96), "KelapiGetMoneyLimitEx"):
            leverage, = struct.unpack_from("<d", limit, 16)
            row, client_code, currency, firm_code = struct.unpack_from("<i13s5s13s", limit, 56)
            client_code, firm_code = client_code.split(b"\0")[0], firm_code.split(b"\0")[0]
            check(row == number.value and currency.startswith(b"SUR\0") and leverage == -1.0,
                  "the money limit: its number, currency and no leverage (-1.0)")
        check(api.KelapiGetMoneyLimitEx(number, limit, 88) == KELAPI_E_STRUCT_SIZE,
              "a money limit read with another record's size is refused")
        check(api.KelapiGetMoneyLimit(ctypes.c_int(number.value + 1000), limit) == KELAPI_E_NOT_EXIST,
              "a number no money limit has is refused")
    set_limit = api.KelapiSetMoneyLimitR
    set_limit.argtypes = [ctypes.c_int] + [ctypes.c_char_p] * 4 + [ctypes.c_double] * 2
    check(set_limit(4, b"RUBLE", b"EQTV", client_code, firm_code, 1.0, 2.0) == KELAPI_E_INVALID_LENGTH,
          "a currency code longer than 4 characters is refused")
    if ok(set_limit(5, b"SUR", b"EQTV", client_code, firm_code, 100.0, 200.0), "KelapiSetMoneyLimitR"):
        events.wait("the limit reply of request 5", lambda: events.last.get(EVENT_LIMITREPLY, (0, 0))[0] == 5)
    if events.wait_event(EVENT_NEWFUTURESHOLDING, 1, "futures holding"):
        correction = api.KelapiFuturesClientHoldingOpenPosCorrection
        correction.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_double]
        check(correction(b"X" * 13, b"ACC", firm_code, 1.0) == KELAPI_E_INVALID_LENGTH,
              "an open-position correction with a 13-character code is refused")
    deal = ctypes.create_string_buffer(304)
    check(api.KelapiGetNegDealEx6(ctypes.c_uint32(1), deal, 304) == KELAPI_E_INVALIDARG,
          "a negotiated deal read before the table has a row is refused")
    print("outside_walk.py: client library: a firm, a money limit changed by request, the futures tables")


def providers_walk(transport_path, settings):
    """The transport's crypto-provider calls, on the providers the client
    library's connection registered from its settings file."""
    transport = ctypes.CDLL(transport_path)
    name = ctypes.create_string_buffer(64)
    error = ctypes.create_string_buffer(256)
    getter = transport.zn_tcp_get_cipher_crypto_provider
    getter.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
    check(getter(name, 64, settings.encode(), error, 256) == 1 and name.value == b"NullCipher",
          "the settings file's cipher provider is NullCipher")
    initialised = ctypes.c_int32(-1)
    supported = transport.zn_tcp_is_crypto_provider_supported
    supported.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), ctypes.c_size_t]
    check(supported(b"NullCipher", ctypes.byref(initialised), 0) == 1 and initialised.value == 1,
          "NullCipher is supported and initialised")
    info = transport.zn_tcp_get_crypto_provider_info
    info.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32,
                     ctypes.c_void_p, ctypes.c_void_p] + [ctypes.c_size_t] * 4 + [ctypes.c_char_p, ctypes.c_uint32]
    module = ctypes.create_string_buffer(512)
    initialised, configurable = ctypes.c_int32(-1), ctypes.c_int32(0)  # left alone unless configurable
    check(info(b"NullCipher", None, 0, module, 512, ctypes.byref(initialised), ctypes.byref(configurable),
               0, 0, 0, 0, error, 256) == 1 and module.value.endswith(b"NullCipher.DLL") and
          initialised.value == 1 and configurable.value == 0,
          "NullCipher's module file: initialised, without a settings dialog")
    check(info(b"NoSuchProvider", None, 0, module, 512, None, None, 0, 0, 0, 0, error, 256) == 0 and
          b"NoSuchProvider" in error.value, "an unknown provider is refused with a text naming it")
    print("outside_walk.py: transport: the configured cipher provider and its information")


def crypto_walk(lib):
    """The cryptographic library's documented special values."""
    sekura = ctypes.CDLL(os.path.join(lib, "libsekura32.so"))
    # Loading it filled the settings' default paths: no seed file is written
    # into the user's folder when this walk ends.
    settings = ctypes.POINTER(ctypes.c_void_p).in_dll(sekura, "skSettings")
    sekura.skFree.argtypes = [ctypes.c_void_p]
    sekura.skFree(settings[7])
    settings[7] = None
    for name in ("skGenKey", "skFngPrint", "LogOut", "Login", "skGetKeyId", "skMakeArgV"):
        getattr(sekura, name).restype = ctypes.c_uint32
    sekura.HaveSystemMessage.restype = ctypes.c_int32
    sekura.skTempMemStream.restype = ctypes.c_void_p
    streams = [sekura.skTempMemStream(), sekura.skTempMemStream()]
    key_id, stamp = ctypes.create_string_buffer(8), ctypes.c_uint32()
    for bits in (129, 126, 1282):
        size = ctypes.c_uint32(bits)
        check(sekura.skGenKey(key_id, ctypes.byref(stamp), ctypes.byref(size), ctypes.c_void_p(streams[0]),
                              ctypes.c_void_p(streams[1]), b"x", None) == 272,
              f"a key of {bits} bits is refused with 272")
    close = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
    for stream in streams:  # through the record's close slot (offset 64 on 64-bit)
        close(ctypes.c_void_p.from_address(stream + 64).value)(stream)
    digest = ctypes.create_string_buffer(16)
    check(sekura.skFngPrint(digest, 15, b"\x99", 1) == 263, "a digest room below 16 bytes is refused with 263")
    check(sekura.LogOut(None) == 0 and sekura.HaveSystemMessage(None) == -1,
          "a null session: LogOut answers 0, HaveSystemMessage -1")
    session = ctypes.c_void_p()
    if check(sekura.Login(ctypes.byref(session), None) < 16, "Login"):
        text = ctypes.create_string_buffer(b"#" * 17)
        check(sekura.skGetKeyId(session, text) < 16 and text.raw[:16] == b"0" * 16 and text.raw[16:17] == b"#",
              "a session's key id: 16 digits, no NUL")
        check(sekura.LogOut(session) == 0 and sekura.LogOut(session) == 262, "a closed session answers 262")
    vector = (ctypes.c_char_p * 2)()
    check(sekura.skMakeArgV(None, vector, 2, ctypes.create_string_buffer(b"a b")) == 272,
          "an argument vector too small is refused with 272")
    print("outside_walk.py: cryptographic library: keys, digests, sessions and arguments refused as documented")


def chart_walk(chart, bars):
    chart.VizorCreateChart.restype = ctypes.c_void_p
    chart.VizorCreateChart.argtypes = [ctypes.c_size_t, ctypes.POINTER(Rect), ctypes.c_void_p, ctypes.c_void_p]
    chart.VizorAddOHLCV.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(FileTime)] + \
        [ctypes.c_double] * 5 + [ctypes.c_int32]
    chart.VizorGetLastError.restype = ctypes.c_uint32
    chart.VizorSetLastError.argtypes = [ctypes.c_uint32]
    handle = chart.VizorCreateChart(0, ctypes.byref(Rect(0, 0, 640, 480)), None, None)
    if not check(handle, "VizorCreateChart"):
        return
    handle = ctypes.c_void_p(handle)
    security = chart.VizorAddGraphData(handle)
    pane = chart.VizorAddPane(handle)
    for i, (o, h, l, c, v, date, tod) in enumerate(bars):
        check(chart.VizorAddOHLCV(handle, security, ctypes.byref(filetime(date, tod)), o, h, l, c, v,
                                  int(i + 1 == len(bars))), "VizorAddOHLCV")
    graphs = [chart.VizorAddGraph(handle, security, kind, pane)
              for kind in (VIZOR_GRAPH_PRICE, VIZOR_GRAPH_MA, VIZOR_GRAPH_BOLLINGER)]
    check(all(g > 0 for g in graphs), "price, moving average and Bollinger graphs")
    graph = ctypes.create_string_buffer(192)
    ma = MaParams()
    if check(chart.VizorGetGraphParams(handle, graphs[1], graph, ctypes.byref(ma), ctypes.sizeof(ma)),
             "VizorGetGraphParams"):
        check((ma.period, ma.method, ma.field) == (9, 2, 4), "the moving average's defaults")
        ma.period, ma.method = 3, 1
        struct.pack_into("<Qi", graph, 180, 0, 0)  # no level lines
        check(chart.VizorSetGraphParams(handle, graphs[1], graph, ctypes.byref(ma), ctypes.sizeof(ma)),
              "VizorSetGraphParams")
    lines = ctypes.c_int32()
    check(chart.VizorGetLineCount(handle, graphs[2], ctypes.byref(lines)) and lines.value == 3,
          "the bands have three lines")
    chart.VizorSetLastError(0)
    check(chart.VizorAddGraph(handle, security, 14, pane) == 0 and
          chart.VizorGetLastError() == VIZOR_ERROR_INVALID_PARAMETER, "an unknown graph type is refused with 87")
    chart.VizorSetLastError(0)
    check(chart.VizorAddPane(None) == 0 and chart.VizorGetLastError() == VIZOR_ERROR_INVALID_HANDLE,
          "a null chart is refused with 6")
    check(chart.VizorDestroyChart(handle), "VizorDestroyChart")
    print(f"outside_walk.py: chart of {len(bars)} bars with a moving average and Bollinger bands")


def margin_walk(margin):
    margin.MargoGetLastError.restype = ctypes.c_uint32
    margin.MargoSetLastError.argtypes = [ctypes.c_uint32]
    row = ctypes.create_string_buffer(280)
    struct.pack_into("<i", row, 0, 280)
    margin.MargoSetLastError(0)
    check(not margin.MargoCalcMarginalRow(row) and margin.MargoGetLastError() == MARGO_ERROR_STATE,
          "a calculation before initialising is refused with 1")

    money = ctypes.create_string_buffer(96)
    struct.pack_into("<13s13s", money, 14, b"F1", b"C1")
    struct.pack_into("<dd", money, 40, 100000.0 * 100, 0.0)
    struct.pack_into("<d", money, 56, 100000.0 * 100)
    struct.pack_into("<i", money, 88, -1)
    find = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                            ctypes.POINTER(ctypes.c_int32))
    get = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_int32)

    def find_money(firm, client, tag, currency, position):
        position[0] = 0
        return 0

    def find_depo(firm, client, code, account, position):
        position[0] = 0
        return -1

    callbacks = [find(find_money), get(lambda i: ctypes.addressof(money) if i == 0 else None), find(find_depo),
                 get(lambda i: None), ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_char_p)(lambda name: 1),
                 ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32)(
                     lambda c, s, i: 250.0)]
    check(margin.MargoSetLimitCallbacks(*callbacks[:4]), "MargoSetLimitCallbacks")
    check(margin.MargoSetParamCallbacks(*callbacks[4:]), "MargoSetParamCallbacks")
    check(margin.MargoInitEx(2, 96, 96), "MargoInitEx")
    cls = ctypes.create_string_buffer(32)
    struct.pack_into("<iii13s", cls, 0, 1, 1, 0, b"TQBR")
    security = ctypes.create_string_buffer(40)
    struct.pack_into("<diii20s", security, 0, 0.0, 2, 0, 10, b"SBER")
    margin.MargoSetLastError(0)
    check(margin.MargoAddClass(cls, security) and margin.MargoGetLastError() == MARGO_ERROR_SUCCESS,
          "MargoAddClass")
    check(margin.MargoAddClass(cls, security) and margin.MargoGetLastError() == MARGO_ERROR_CLASS_PRESENT,
          "a class added twice reports error 4")
    check(margin.MargoSetDliniFile(b"F1", b"[GENERAL]\nLIMITSINLOTS=1\n"), "MargoSetDliniFile")
    check(margin.MargoIsLimitsInLots(b"NOFIRM") and margin.MargoGetLastError() == MARGO_ERROR_UNKNOWN_FIRM,
          "an unknown firm answers 1 with error 5")
    struct.pack_into("<13s13s", row, 8, b"F1", b"C1")
    check(margin.MargoInitMarginalRow(row), "MargoInitMarginalRow")
    check(margin.MargoCalcMarginalRow(row) and margin.MargoGetLastError() == MARGO_ERROR_SUCCESS,
          "MargoCalcMarginalRow")
    free_money, = struct.unpack_from("<d", row, 40)
    buying_power, = struct.unpack_from("<d", row, 120)
    check(math.isfinite(free_money) and math.isfinite(buying_power), "the row's figures are numbers")
    print(f"outside_walk.py: margin row: free money {free_money!r}, buying power {buying_power!r}")


def main():
    if len(sys.argv) != 6:
        print("usage: outside_walk.py PREFIX WORK_FOLDER SETTINGS_FILE USER PASSWORD", file=sys.stderr)
        return 2
    prefix, folder, settings, user, password = sys.argv[1:]
    lib = os.path.join(prefix, "lib")
    api = ClientLibrary(os.path.join(lib, "libKeldaApi.so"))
    chart = ctypes.CDLL(os.path.join(lib, "libKeldaChart.so"))
    margin = ctypes.CDLL(os.path.join(lib, "libKeldaMargin.so"))
    events = Events()
    bars = client_walk(api, os.path.join(lib, "libzn_dtcp.so"), events, folder, settings, user, password)
    chart_walk(chart, bars)
    margin_walk(margin)
    crypto_walk(lib)
    if failures:
        print(f"outside_walk.py: {len(failures)} step(s) failed", file=sys.stderr)
        return 1
    print("outside_walk.py: the walk through the three libraries passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
