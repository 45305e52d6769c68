// The Qt canvas and font engine.
#include "qt_canvas.h"

#include <QRegion>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kelda::ui::qt {

namespace {
// Red, green and blue are taken from the COLORREF; the QColor keeps its default opaque alpha.
QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
// A RECT's right and bottom edges are exclusive, so they become a width and a height: {10, 20, 30,
// 50} gives QRect(10, 20, 20, 30).
QRect qrect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// The length is passed explicitly, so the view needs no terminator and an embedded zero unit is
// copied like any other unit.
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Mix modes with no case here draw as plain SourceOver. r2::black and r2::white are handled by
// colour in use_line_state(), and r2::nop is handled by line_mode_skips().
QPainter::CompositionMode rop2_mode(int rop2) {
  switch (rop2) {
    case r2::xor_pen: return QPainter::RasterOp_SourceXorDestination;
    case r2::not_xor_pen: return QPainter::RasterOp_NotSourceXorDestination;
    case r2::not_: return QPainter::RasterOp_NotDestination;
    case r2::not_pen: return QPainter::RasterOp_NotSource;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// The callers deal with rop::src_copy before this and choose their own mode for it. Any other code
// not listed here draws as SourceOver.
QPainter::CompositionMode blit_mode(DWORD rop) {
  switch (rop) {
    case rop::src_invert: return QPainter::RasterOp_SourceXorDestination;
    case rop::src_and: return QPainter::RasterOp_SourceAndDestination;
    case rop::src_paint: return QPainter::RasterOp_SourceOrDestination;
    case rop::pat_invert: return QPainter::RasterOp_SourceXorDestination;
    case rop::dst_invert: return QPainter::RasterOp_NotDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// The platform's dash patterns in pixels for one-pixel pens.
void style_pen(QPen& pen, int style) {
  // Qt measures dash patterns in pen widths, so a wider pen stretches these patterns by its width.
  switch (style) {
    case ps::dash: pen.setDashPattern({18, 6}); break;
    case ps::dot: pen.setDashPattern({3, 3}); break;
    case ps::dash_dot: pen.setDashPattern({9, 6, 3, 6}); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
}
}  // namespace

// --- Painter sharing -----------------------------------------------------------------------------
void PainterHost::open() {
  // Only the first user begins the painter, and later users share it. Clearing `last` makes
  // whichever canvas draws next apply all of its state again.
  if (users++ == 0) {
    painter = std::make_unique<QPainter>(image);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    last = nullptr;
  }
}

void PainterHost::close() {
  // The painter ends only when the last user closes. An image is therefore painted by at most one
  // QPainter at a time.
  if (--users == 0) {
    painter->end();
    painter.reset();
    last = nullptr;
  }
}

// --- Fonts -----------------------------------------------------------------------------------------
QtFontData& qt_font(const Font& f) {
  // The font's Qt data is built on the first call and kept in the font's slot, and later calls
  // reuse it. The cast on return relies on the slot having been filled here.
  auto& slot = f.backend_slot();
  if (!slot) {
    auto d = std::make_shared<QtFontData>();
    const LogFont& lf = f.log_font();
    // The first of the families that fontconfig has: a face missing from
    // the machine gives way to the next of the list, never to an unrelated
    // default.
    QStringList families;
    for (const std::u16string& family : f.mapped_families()) families << qstr(family);
    d->font.setFamilies(families);
    // A zero or negative pixel size becomes 1.
    d->font.setPixelSize(std::max(1, f.pixel_size()));
    // Only two weights are kept: 600 and above is bold, so 700 draws bold while 599 and 400 draw
    // normal.
    d->font.setWeight(lf.weight >= 600 ? QFont::Bold : QFont::Normal);
    d->font.setItalic(lf.italic != 0);
    d->font.setUnderline(lf.underline != 0);
    d->font.setStrikeOut(lf.strike_out != 0);
    // With kerning off, the advance of a letter does not change with the letter next to it.
    d->font.setKerning(false);
    d->font.setHintingPreference(QFont::PreferFullHinting);
    d->metrics = QFontMetrics(d->font);
    d->ascent = d->metrics.ascent();
    d->descent = d->metrics.descent();
    TextMetrics& tm = d->tm;
    tm.ascent = d->ascent;
    tm.descent = d->descent;
    tm.height = d->ascent + d->descent;
    // The internal leading is whatever the height has beyond the pixel size. For ascent 13,
    // descent 3 and size 14, the height is 16 and the leading is 2; it never goes below 0.
    tm.internal_leading = std::max(0, tm.height - f.pixel_size());
    tm.external_leading = std::max(0, d->metrics.leading());
    tm.ave_char_width = d->metrics.averageCharWidth();
    tm.max_char_width = d->metrics.maxWidth();
    tm.weight = lf.weight;
    slot = d;
  }
  return *static_cast<QtFontData*>(slot.get());
}

TextMetrics QtFonts::metrics(const Font& font) { return qt_font(font).tm; }

int QtFonts::text_width(const Font& font, std::u16string_view text) {
  // An empty text returns 0 without building the font's data.
  if (text.empty()) return 0;
  return qt_font(font).metrics.horizontalAdvance(qstr(text));
}

void QtFonts::char_extents(const Font& font, std::u16string_view text, std::vector<int>& out) {
  // The output gets one entry per UTF-16 unit, and it is left empty for an empty text.
  out.resize(text.size());
  if (text.empty()) return;
  QtFontData& d = qt_font(font);
  // The places of the shaped text, as it is drawn and as text_width()
  // measures it: ligatures ("fi", "ffi") are narrower than their characters
  // one by one, and a ligature's width is shared among its characters.
  const QString s = qstr(text);
  QTextLayout layout(s, d.font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // A width this large keeps the whole text on one line.
  if (line.isValid()) line.setLineWidth(1e9);
  layout.endLayout();
  const int n = static_cast<int>(text.size());
  // The shaped positions are used only when one line holds every unit of the text.
  if (line.isValid() && layout.lineCount() == 1 && line.textLength() == n) {
    int x = 0;
    for (int i = 0; i < n; ++i) {
      // cursorToX(i + 1) is the x just after unit i, rounded to a pixel: 6.4 and 12.6 become 6 and
      // 13. The running maximum keeps the extents from ever decreasing.
      x = std::max(x, static_cast<int>(std::lround(line.cursorToX(i + 1))));
      out[static_cast<size_t>(i)] = x;
    }
    return;
  }
  // A text the layout breaks (a line separator in it): the advances one by one.
  int x = 0;
  // Each unit is measured alone, with no shaping, and the advances are summed.
  for (size_t i = 0; i < text.size(); ++i) {
    x += d.metrics.horizontalAdvance(QChar(text[i]));
    out[i] = x;
  }
}

// --- Canvas ----------------------------------------------------------------------------------------
QtCanvas::QtCanvas(std::shared_ptr<PainterHost> host, std::function<void(const RECT&)> present)
    : host_(std::move(host)), present_(std::move(present)) {
  // The canvas covers the whole shared image and joins that image's painter.
  set_device_bounds(RECT{0, 0, host_->image->width(), host_->image->height()});
  host_->open();
}

QtCanvas::QtCanvas(int width, int height)
    : owned_(std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32)) {
  owned_->fill(Qt::white);
  host_ = std::make_shared<PainterHost>(owned_.get());
  set_device_bounds(RECT{0, 0, owned_->width(), owned_->height()});
  host_->open();
}

QtCanvas::~QtCanvas() {
  // The pending area is reported before the painter may end.
  flush();
  host_->close();
}

void QtCanvas::flush() {
  // Only canvases given a `present` report anything. Clearing the flag means each drawn area is
  // reported once.
  if (present_ && have_touched_) {
    present_(touched_);
    have_touched_ = false;
  }
}

std::unique_ptr<Canvas> QtCanvas::create_compatible(int width, int height) {
  return std::make_unique<QtCanvas>(width, height);
}

QPainter& QtCanvas::painter() {
  QPainter& p = *host_->painter;
  // When another canvas used the shared painter last, this canvas forgets what it had applied. The
  // checks below and in the use_*_state methods then set everything again.
  if (host_->last != this) {
    host_->last = this;
    applied_clip_ = 0;
    applied_kind_ = -1;
    applied_rop_ = -1;
    applied_pen_ = Pen{-1, -1, 0};
  }
  if (applied_clip_ != clip_version()) {
    applied_clip_ = clip_version();
    if (has_clip()) {
      QRegion region;
      // The painter's clip is the union of the effective clip's rectangles.
      for (const RECT& r : effective_clip().rects()) region += qrect(r);
      p.setClipRegion(region);
    } else {
      p.setClipping(false);
    }
  }
  return p;
}

void QtCanvas::set_mode(QPainter::CompositionMode m) {
  // applied_kind_ is -1 right after another canvas has used the painter. The mode is then set even
  // if the cached value matches, since the painter may hold a different one.
  if (applied_mode_ != m || applied_kind_ == -1) {
    host_->painter->setCompositionMode(m);
    applied_mode_ = m;
  }
}

void QtCanvas::touch(const RECT& r) {
  // The touched area is clipped to the device and grows as a bounding box. {0,0,10,10} followed by
  // {20,5,30,8} gives {0,0,30,10}; an empty result is ignored.
  RECT c = intersect_rects(r, device_bounds());
  if (is_rect_empty(c)) return;
  if (!have_touched_) {
    touched_ = c;
    have_touched_ = true;
    return;
  }
  touched_.left = std::min(touched_.left, c.left);
  touched_.top = std::min(touched_.top, c.top);
  touched_.right = std::max(touched_.right, c.right);
  touched_.bottom = std::max(touched_.bottom, c.bottom);
}

// A nop mix or a null pen draws nothing, so the line calls return before touching the painter.
bool QtCanvas::line_mode_skips() const { return rop2() == r2::nop || pen().style == ps::null; }

void QtCanvas::use_line_state() {
  QPainter& p = painter();
  const Pen& pn = pen();
  const int r = rop2();
  // When the same pen and mix are already set for lines, no painter call is made.
  if (applied_kind_ == 0 && applied_rop_ == r && applied_pen_ == pn) return;
  // Coming from another kind of drawing, or with a new mix, the brush and the composition mode
  // must be set again.
  const bool fresh = applied_kind_ != 0 || applied_rop_ != r;
  if (fresh) {
    p.setBrush(Qt::NoBrush);
    set_mode(rop2_mode(r));
  }
  // Most changes are of colour alone (series, grids): keep the pen's shape.
  if (fresh || pn.style != applied_pen_.style || pn.width != applied_pen_.width) {
    // Widths of 1 or less become Qt's cosmetic width 0. line_pen_ is a member so that a
    // colour-only change keeps its shape.
    line_pen_ = QPen(Qt::black, pn.width <= 1 ? 0 : pn.width);
    line_pen_.setCapStyle(Qt::FlatCap);  // the end pixel is left out
    line_pen_.setJoinStyle(Qt::MiterJoin);
    style_pen(line_pen_, pn.style);
  }
  // The black and white mixes ignore the pen's colour.
  line_pen_.setColor(qcolor(r == r2::black ? 0 : r == r2::white ? 0xFFFFFF : pn.color));
  p.setPen(line_pen_);
  applied_kind_ = 0;
  applied_pen_ = pn;
  applied_rop_ = r;
}

void QtCanvas::use_shape_state() {
  QPainter& p = painter();
  // Shape state is compared in full, and any difference rebuilds both the pen and the brush.
  if (applied_kind_ == 1 && applied_pen_ == pen() && applied_brush_ == brush() && applied_rop_ == rop2()) return;
  if (pen().style == ps::null) {
    p.setPen(Qt::NoPen);
  } else {
    QPen qp(qcolor(pen().color), pen().width <= 1 ? 0 : pen().width);
    qp.setJoinStyle(Qt::MiterJoin);
    style_pen(qp, pen().style);
    p.setPen(qp);
  }
  if (brush().kind == Brush::Kind::null) {
    p.setBrush(Qt::NoBrush);
  } else {
    // Every brush kind other than null fills with its colour alone.
    p.setBrush(qcolor(brush().color));
  }
  set_mode(rop2_mode(rop2()));
  applied_kind_ = 1;
  applied_pen_ = pen();
  applied_brush_ = brush();
  applied_rop_ = rop2();
}

void QtCanvas::use_fill_state() {
  // The call still brings the clip up to date, even when the fill state is already set.
  painter();
  if (applied_kind_ == 2) return;
  set_mode(QPainter::CompositionMode_SourceOver);
  applied_kind_ = 2;
}

void QtCanvas::do_line(POINT a, POINT b) {
  if (line_mode_skips()) return;
  use_line_state();
  host_->painter->drawLine(a.x, a.y, b.x, b.y);
  int w = std::max(1, pen().width);
  // The touched box is padded by the pen width, plus one for the exclusive edges. From (5,5) to
  // (10,2) with width 1 this gives {4,1,12,7}.
  touch(RECT{std::min(a.x, b.x) - w, std::min(a.y, b.y) - w, std::max(a.x, b.x) + w + 1, std::max(a.y, b.y) + w + 1});
}

void QtCanvas::do_polyline(std::span<const POINT> pts) {
  // Fewer than two points draw nothing.
  if (pts.size() < 2 || line_mode_skips()) return;
  use_line_state();
  QPolygon poly;
  poly.reserve(static_cast<qsizetype>(pts.size()));
  RECT b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (POINT p : pts) {
    poly << QPoint(p.x, p.y);
    b = RECT{std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
  }
  host_->painter->drawPolyline(poly);
  // The box is built from inclusive maxima, so inflating it by the width covers the stroke.
  touch(inflate_rect(b, std::max(1, pen().width), std::max(1, pen().width)));
}

void QtCanvas::do_rectangle(const RECT& r) {
  if (is_rect_empty(r)) return;
  use_shape_state();
  QPainter& p = *host_->painter;
  // Without a pen, the whole of r is filled. With a pen, QRect(r.left, r.top, w-1, h-1) keeps the
  // outline inside r: {0,0,10,10} outlines columns 0 to 9.
  if (pen().style == ps::null) {
    if (brush().kind != Brush::Kind::null) p.fillRect(qrect(r), qcolor(brush().color));
  } else {
    p.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  }
  touch(r);
}

void QtCanvas::do_ellipse(const RECT& r) {
  if (is_rect_empty(r)) return;
  use_shape_state();
  host_->painter->drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  touch(r);
}

void QtCanvas::do_polygon(std::span<const POINT> pts) {
  // Two points are accepted, and the interior is filled by the odd-even rule.
  if (pts.size() < 2) return;
  use_shape_state();
  QPolygon poly;
  RECT b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (POINT p : pts) {
    poly << QPoint(p.x, p.y);
    b = RECT{std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
  }
  host_->painter->drawPolygon(poly, Qt::OddEvenFill);
  touch(inflate_rect(b, 1, 1));
}

void QtCanvas::do_fill(const RECT& r, const Brush& b) {
  if (is_rect_empty(r) || b.kind == Brush::Kind::null) return;
  // The direct pixel write is tried first, and the painter is used only when it declines.
  if (!fill_pixels(r, b.color)) {
    use_fill_state();
    host_->painter->fillRect(qrect(r), qcolor(b.color));
  }
  touch(r);
}

// The pixels QPainter's fill of an opaque colour gives, without its set-up
// for every call: a chart fills thousands of runs of rows a pixel wide in a
// paint, where Qt's set-up costs far more than the pixels.
bool QtCanvas::fill_pixels(const RECT& r, COLORREF colour) {
  QImage& image = *host_->image;
  const QImage::Format format = image.format();
  // Only 32-bit formats are written directly. An opaque colour has alpha 255, so its premultiplied
  // value is the same as its plain value.
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    return false;
  }
  // The painter draws into the rows it found when it began: an image shared
  // since would be parted from them by the write below.
  if (!image.isDetached()) return false;
  const RECT inside = intersect_rects(r, RECT{0, 0, image.width(), image.height()});
  // A rectangle wholly outside the image counts as done.
  if (is_rect_empty(inside)) return true;
  const QRgb pixel = qcolor(colour).rgba();
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const auto fill = [&](const RECT& part) {
    if (is_rect_empty(part)) return;
    if (part.right - part.left == 1) {
      // A run of rows a pixel wide, as a chart's mostly are: a store a row.
      uchar* at = bits + part.top * stride + part.left * static_cast<qsizetype>(sizeof(QRgb));
      for (int y = part.top; y < part.bottom; ++y, at += stride) *reinterpret_cast<QRgb*>(at) = pixel;
      return;
    }
    for (int y = part.top; y < part.bottom; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
      std::fill(row + part.left, row + part.right, pixel);
    }
  };
  if (!has_clip()) {
    fill(inside);
  } else {
    // Each clip rectangle gets its own part of the fill.
    for (const RECT& c : effective_clip().rects()) fill(intersect_rects(inside, c));
  }
  return true;
}

void QtCanvas::do_invert(const RECT& r) {
  if (is_rect_empty(r)) return;
  QPainter& p = painter();
  set_mode(QPainter::RasterOp_NotDestination);
  // Kind 3 changes the mode, so the next line, shape or fill state is set in full.
  applied_kind_ = 3;
  p.fillRect(qrect(r), Qt::black);
  touch(r);
}

void QtCanvas::do_set_pixel(int x, int y, COLORREF c) {
  // Points outside the device or the clip are ignored. Inside, the pixel is written straight into
  // the image.
  if (!point_in_rect(device_bounds(), POINT{x, y})) return;
  if (has_clip() && !effective_clip().contains(x, y)) return;
  host_->image->setPixel(x, y, argb_of(c));
  touch(RECT{x, y, x + 1, y + 1});
}

COLORREF Qt_pixel(const QImage& img, int x, int y) { return colorref_of(img.pixel(x, y)); }

COLORREF QtCanvas::do_get_pixel(int x, int y) {
  // Reading outside the device returns 0xFFFFFFFF without touching the image.
  if (!point_in_rect(device_bounds(), POINT{x, y})) return 0xFFFFFFFF;
  return Qt_pixel(*host_->image, x, y);
}

void QtCanvas::do_text(int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  QtFontData& f = qt_font(font());
  QPainter& p = painter();
  QString s = qstr(text);
  // The box is the whole string's advance by ascent plus descent. The text is drawn on the
  // baseline at y + ascent, so y is its top.
  int w = f.metrics.horizontalAdvance(s);
  int h = f.ascent + f.descent;
  set_mode(QPainter::CompositionMode_SourceOver);
  if (bk_mode() == bk::opaque) p.fillRect(QRect(x, y, w, h), qcolor(bk_color()));
  p.setFont(f.font);
  p.setPen(qcolor(text_color()));
  p.drawText(x, y + f.ascent, s);
  // The pen was replaced for the text, so the next state call sets everything again.
  applied_kind_ = 3;
  // The touched area reaches 2 pixels beyond the advance on each side.
  touch(RECT{x - 2, y, x + w + 2, y + h});
}

void QtCanvas::do_blit(const RECT& dst, Canvas& src, POINT sp, DWORD rop) {
  QPainter& p = painter();
  applied_kind_ = 3;
  // Blackness and whiteness ignore the source.
  if (rop == rop::blackness || rop == rop::whiteness) {
    set_mode(QPainter::CompositionMode_SourceOver);
    p.fillRect(qrect(dst), rop == rop::blackness ? Qt::black : Qt::white);
    touch(dst);
    return;
  }
  if (rop == rop::dst_invert) {
    do_invert(dst);
    return;
  }
  auto* q = dynamic_cast<QtCanvas*>(&src);
  if (q == nullptr) return;  // another backend's canvas has no pixels to give
  // The source rectangle has the destination's size, so nothing is stretched.
  QRect from(sp.x, sp.y, dst.right - dst.left, dst.bottom - dst.top);
  // src_copy uses Source, so the source's pixels replace the target's, alpha included.
  set_mode(rop == rop::src_copy ? QPainter::CompositionMode_Source : blit_mode(rop));
  if (q->host_ == host_) {
    // Drawing an image onto itself would read pixels as they are overwritten, so the source part
    // is copied first.
    QImage copy = host_->image->copy(from);  // source and target are one image
    p.drawImage(QPoint(dst.left, dst.top), copy);
  } else {
    p.drawImage(QPoint(dst.left, dst.top), *q->host_->image, from);
  }
  touch(dst);
}

void QtCanvas::do_draw_bitmap(POINT at, const Bitmap& bmp, const RECT& s, DWORD rop) {
  struct Cached {
    QImage image;
    // The version starts at all ones, so the first use converts the bitmap. A changed version
    // converts it again.
    uint64_t version = ~uint64_t{0};
  };
  auto& slot = bmp.backend_slot();
  if (!slot) slot = std::make_shared<Cached>();
  auto* c = static_cast<Cached*>(slot.get());
  if (c->version != bmp.version || c->image.isNull()) {
    // The bitmap's rows are read as width × 4 bytes. copy() gives the cached image pixels of its
    // own rather than a view of the bitmap's.
    c->image = QImage(reinterpret_cast<const uchar*>(bmp.data()), bmp.width(), bmp.height(),
                      bmp.width() * 4, QImage::Format_ARGB32)
                   .copy();
    c->version = bmp.version;
  }
  QPainter& p = painter();
  applied_kind_ = 3;
  // Unlike do_blit, src_copy here blends by the bitmap's alpha.
  set_mode(rop == rop::src_copy ? QPainter::CompositionMode_SourceOver : blit_mode(rop));
  p.drawImage(QPoint(at.x, at.y), c->image, qrect(s));
  touch(RECT{at.x, at.y, at.x + width_of(s), at.y + height_of(s)});
}

void QtCanvas::do_pat_blt(const RECT& r, DWORD rop) {
  QPainter& p = painter();
  applied_kind_ = 3;
  if (rop == rop::dst_invert) {
    do_invert(r);
    return;
  }
  QColor c = rop == rop::blackness ? QColor(Qt::black) : rop == rop::whiteness ? QColor(Qt::white) : qcolor(brush().color);
  // With a null brush, pat_copy and pat_invert draw nothing. Blackness and whiteness still fill.
  if ((rop == rop::pat_copy || rop == rop::pat_invert) && brush().kind == Brush::Kind::null) return;
  // pat_invert XORs the brush colour into the target, and every other code paints opaquely.
  set_mode(rop == rop::pat_invert ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
  p.fillRect(qrect(r), c);
  touch(r);
}

}  // namespace kelda::ui::qt
