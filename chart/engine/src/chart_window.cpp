// The chart window: the off-screen picture, paint, size and stylus routing.
#include <algorithm>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "ui/controls.h"
#include "chart/controller.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "ui/screen.h"

namespace kelda::chart {

namespace {

constexpr std::u16string_view kChartWindowClass = u"KeldaChartWindow";

// The low 16 bits of lparam are read as signed, so a point left of the window comes out negative:
// 0xFFFF gives -1.
int32_t stylusX(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
int32_t stylusY(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }

// Every message code from mouse_move through lbutton_dblclk, both ends included, counts.
bool isMouseMessage(UINT msg) { return msg >= ui::wm::mouse_move && msg <= ui::wm::lbutton_dblclk; }

}  // namespace

CChartWnd::CChartWnd(CChart& chart, CChartController& controller) : chart_(&chart), controller_(&controller) {
  // The thickness goes into the chart's view, where the layout, paintTo and onSize read it.
  chart.view().scrollBarThickness = scrollBarThickness();
}

CChartWnd::~CChartWnd() {
  toolTip_.reset();
  scrollBar_.reset();
  backBuffer_.reset();
  destroy();
}

bool CChartWnd::create(ui::Hwnd parent, const RECT& rect) {
  // The class is registered only when not yet known; its dblclks style is what lets lbutton_dblclk
  // reach onDoubleTap.
  if (!ui::is_class_registered(kChartWindowClass)) {
    ui::WindowClass cls;
    cls.name = std::u16string(kChartWindowClass);
    cls.style = ui::cs::dblclks;
    ui::register_class(std::move(cls));
  }
  ui::CreateParams p;
  p.class_name = kChartWindowClass;
  p.text = u"Chart Window";
  p.style = ui::ws::child | ui::ws::visible;
  p.rect = rect;
  p.parent = parent;
  p.id = kControlId;
  if (!Window::create(p)) return false;
  invalidateChart(true);
  return true;
}

// Marks the picture for re-rendering and, with relayout, for a new layout; the repaint erases the
// background.
void CChartWnd::invalidateChart(bool relayout) {
  // A lesser request never gives up a layout asked for before the paint.
  stale_ = true;
  relayout_ = relayout_ || relayout;
  if (hwnd()) ui::invalidate_rect(hwnd(), nullptr, true);
}

// Re-renders at the next paint without a new layout and without erasing the background; onSize
// uses it after it has laid out the chart itself.
void CChartWnd::invalidateBackBuffer() {
  stale_ = true;
  if (hwnd()) ui::invalidate_rect(hwnd(), nullptr, false);
}

// Repaints only: the back buffer is blitted as it is, and the overlay and crosshair are drawn over
// it.
void CChartWnd::invalidateOverlay() {
  if (hwnd()) ui::invalidate_rect(hwnd(), nullptr, false);
}

void CChartWnd::paintTo(ui::Canvas& canvas) {
  const RECT client = client_rect();
  // The host's callbacks run inside the layout and the render and may change
  // the chart: the request such a change makes is kept for the next paint,
  // so the flags are taken before the work and not cleared after it.
  const bool relayout = relayout_;
  const bool stale = stale_;
  relayout_ = stale_ = false;
  if (relayout) chart_->layoutChart(&canvas, &client);
  const int w = ui::width_of(client);
  const int h = ui::height_of(client);
  // With no area nothing is rendered. The stale request is put back so that the first paint with a
  // size renders, while the layout request is not put back.
  if (w <= 0 || h <= 0) {
    stale_ = stale_ || stale;
    return;
  }
  if (stale || backBuffer_ == nullptr) {
    // The buffer is reallocated only when it is missing or of another size than the client area.
    const bool fits = backBuffer_ != nullptr && backBuffer_->image() != nullptr &&
                      backBuffer_->image()->width() == w && backBuffer_->image()->height() == h;
    if (!fits) backBuffer_ = canvas.create_compatible(w, h);
    chart_->renderChart(*backBuffer_, client);
    ++renders_;
  }
  RECT target = client;
  // The strip of a shown scroll bar is left out of the blit, and so are the scroll bar rectangles
  // of price-zoomed panes, so the picture is not painted over them.
  if (chart_->scroll().shown) target.bottom -= chart_->view().scrollBarThickness;
  ui::Region clip(target);
  for (const auto& pane : chart_->panes()) {
    if (pane->isPriceZoomed()) clip.subtract(pane->scrollBarRect());
  }
  canvas.select_clip_region(&clip);
  canvas.bit_blt(target.left, target.top, ui::width_of(target), ui::height_of(target), *backBuffer_, 0, 0,
                 ui::rop::src_copy);
  // Overlay and crosshair go onto the window canvas inside the same clip after the blit, so they
  // never reach the back buffer.
  controller_->drawTrendOverlay(canvas);
  controller_->drawCrosshair(canvas);
  canvas.select_clip_region(nullptr);
  controller_->reportPendingCursor();
}

void CChartWnd::syncTimeScrollBar() {
  if (scrollBar_ == nullptr) return;
  const ScrollState& s = chart_->scroll();
  if (s.shown) {
    ui::ScrollInfo info;
    info.min = s.minimum;
    info.max = s.maximum;
    // A negative page is clamped to 0 before the cast to UINT, which would otherwise wrap it to a
    // huge value.
    info.page = static_cast<UINT>(std::max(s.page, 0));
    info.pos = s.position;
    ui::set_scroll_info(scrollBar_->hwnd(), ui::sb::ctl, info, true);
  }
  ui::show_window(scrollBar_->hwnd(), s.shown ? ui::sw::show : ui::sw::hide);
}

void CChartWnd::readTimeScrollBar() {
  if (scrollBar_ == nullptr || !chart_->scroll().shown) return;
  ui::ScrollInfo info;
  if (ui::get_scroll_info(scrollBar_->hwnd(), ui::sb::ctl, info)) chart_->setScrollFromBar(info.pos);
}

LRESULT CChartWnd::onCreate() {
  const RECT client = client_rect();
  const int thickness = chart_->view().scrollBarThickness;
  auto bar = std::make_unique<CMyScrollBar>(*chart_);
  // A child that fails to create leaves its member null; each use of scrollBar_ and toolTip_
  // checks for that.
  if (bar->create(hwnd(), ui::sbs::horz | ui::sbs::bottom_align,
                  RECT{client.left, client.bottom - thickness, client.right, client.bottom}, kScrollBarId)) {
    scrollBar_ = std::move(bar);
  }
  auto tip = std::make_unique<CToolTipWnd>(*chart_);
  if (tip->create(hwnd())) toolTip_ = std::move(tip);
  return 0;
}

void CChartWnd::onSize() {
  const RECT client = client_rect();
  const int thickness = chart_->view().scrollBarThickness;
  if (scrollBar_ != nullptr) {
    ui::move_window(scrollBar_->hwnd(), client.left, client.bottom - thickness, ui::width_of(client), thickness, true);
  }
  std::unique_ptr<ui::Canvas> canvas = ui::get_dc(hwnd());
  // Layout runs at once with a window canvas, so the paint that follows only re-renders.
  chart_->layoutChart(canvas.get(), &client);
  invalidateBackBuffer();
}

void CChartWnd::onDoubleTap(WPARAM wparam, LPARAM lparam) {
  VizorHitInfo hit{};
  chart_->hitTest(POINT{stylusX(lparam), stylusY(lparam)}, &hit);
  // A positive hit series id is replaced by its outermost owner before the host is told; notify
  // gets 2 when inChartOnly is set, else 0.
  if (hit.seriesId > 0) hit.seriesId = chart_->outermostOwner(hit.seriesId);
  chart_->notify(hit.inChartOnly != 0 ? 2 : 0, ui::wm::lbutton_dblclk, wparam, lparam, &hit, sizeof(hit));
}

void CChartWnd::onTap(LPARAM lparam) {
  if (toolTipShown_) {
    // The capture change that follows hides the tip.
    ui::release_capture();
    return;
  }
  // Tips show only while the controller is idle; the first graph in series-list order whose
  // formatCandleTip answers wins.
  if (!controller_->idle() || toolTip_ == nullptr) return;
  const POINT point{stylusX(lparam), stylusY(lparam)};
  for (const CData* series : chart_->seriesList()) {
    const CGraph* graph = series->getGraph();
    if (graph == nullptr) continue;
    std::u16string text;
    RECT item{};
    if (!graph->formatCandleTip(point, nullptr, &text, &item, 1, 2)) continue;
    toolTipItem_ = item;
    toolTip_->show(text.c_str(), point, true);
    // Capture sends the next tap here wherever it lands, and losing it by any means hides the tip
    // through capture_changed.
    ui::set_capture(hwnd());
    toolTipShown_ = true;
    return;
  }
}

void CChartWnd::hideToolTip() {
  if (!toolTipShown_) return;
  if (toolTip_ != nullptr) toolTip_->show(nullptr, POINT{}, false);
  toolTipShown_ = false;
}

LRESULT CChartWnd::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The host may destroy the chart from inside an event of this message: it
  // goes, with this window, only after the message is through.
  CChart* chart = chart_;
  // Entry and leave are paired on the normal path and on the exception path.
  chart->enterDispatch();
  LRESULT result = 0;
  try {
    result = dispatch(msg, wparam, lparam);
  } catch (...) {
    chart->leaveDispatch();
    throw;
  }
  chart->leaveDispatch();
  return result;
}

LRESULT CChartWnd::dispatch(UINT msg, WPARAM wparam, LPARAM lparam) {
  // A press that became a hold ends with a lift that is no tap: its menu,
  // and what the menu opens, may run before the lift arrives, and a tip
  // shown then would take the next tap.
  bool liftOfHold = false;
  // A press starts as no hold; a context menu that arrives while pressed marks it as a hold, and
  // the lift reads and clears both flags.
  if (msg == ui::wm::lbutton_down) {
    pressed_ = true;
    pressHeld_ = false;
  } else if (msg == ui::wm::context_menu) {
    pressHeld_ = pressed_;
  } else if (msg == ui::wm::lbutton_up) {
    liftOfHold = pressHeld_;
    pressed_ = pressHeld_ = false;
  }
  // A hold comes back as wm::context_menu: the trend tools may take it.
  if (isMouseMessage(msg) || msg == ui::wm::context_menu) {
    for (const auto& pane : chart_->panes()) {
      // An axis handler of any pane, then the controller, may consume the message: it then answers
      // 1 and skips the switch, so a consumed lift shows no tip even when it ends no hold.
      if (pane->onAxisMouse(msg, wparam, lparam)) return 1;
    }
    if (controller_->onMouse(msg, wparam, lparam) != 0) return 1;
  }
  switch (msg) {
    case ui::wm::create: {
      const LRESULT r = default_proc(msg, wparam, lparam);
      return r == -1 ? -1 : onCreate();
    }
    case ui::wm::paint: {
      ui::PaintSession paint(hwnd());
      paintTo(paint.canvas());
      return 0;
    }
    case ui::wm::size:
      default_proc(msg, wparam, lparam);
      onSize();
      return 0;
    case ui::wm::lbutton_dblclk:
      onDoubleTap(wparam, lparam);
      break;
    case ui::wm::lbutton_up:
      if (!liftOfHold) onTap(lparam);
      break;
    case ui::wm::lbutton_down:
      // A press that the gesture check turns into a context menu returns 0 at once, without the
      // default procedure.
      if (ui::recognize_gesture(hwnd(), POINT{stylusX(lparam), stylusY(lparam)}, 0) == ui::gn::context_menu) {
        return 0;
      }
      break;
    case ui::wm::capture_changed:
      hideToolTip();
      break;
    default:
      break;
  }
  return default_proc(msg, wparam, lparam);
}

}  // namespace kelda::chart
