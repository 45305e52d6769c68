// The recording canvas and the headless font engine.
#include "ui/recording_canvas.h"

#include <cmath>

#include "core.h"
#include "ui/backend.h"

namespace kelda::ui {

RecordingCanvas::RecordingCanvas(int width, int height)
    : RecordingCanvas(std::make_shared<std::vector<CanvasRecord>>(), width, height) {}

// Every canvas built on the same shared log appends to it, so records from the compatible canvases
// made by create_compatible land in one list, in call order.
RecordingCanvas::RecordingCanvas(std::shared_ptr<std::vector<CanvasRecord>> log, int width, int height)
    : log_(std::move(log)), width_(width), height_(height) {
  recording_ = true;
  set_device_bounds(RECT{0, 0, width, height});
}

RecordingCanvas::~RecordingCanvas() = default;

// The bitmap is made on the first request, filled white at the canvas size, and reused after that,
// so the pointer stays valid for the canvas's lifetime.
const Bitmap* RecordingCanvas::image() {
  if (!image_) image_.emplace(width_, height_, 0xFFFFFFFFu);
  return &*image_;
}

void RecordingCanvas::record(CanvasRecord&& r) { log_->push_back(std::move(r)); }

// Returns copies of the matching records in log order and leaves the log itself unchanged.
std::vector<CanvasRecord> RecordingCanvas::of(CanvasOp op) const {
  std::vector<CanvasRecord> out;
  for (const auto& r : *log_)
    if (r.op == op) out.push_back(r);
  return out;
}

// Collects the text of both text-drawing operations, in the order they were recorded.
std::vector<std::u16string> RecordingCanvas::texts() const {
  std::vector<std::u16string> out;
  for (const auto& r : *log_)
    if (r.op == CanvasOp::text_out || r.op == CanvasOp::draw_text) out.push_back(r.text);
  return out;
}

std::unique_ptr<Canvas> RecordingCanvas::create_compatible(int width, int height) {
  return std::make_unique<RecordingCanvas>(log_, width, height);
}

// --- Font engines ---------------------------------------------------------------------------
FontEngine::~FontEngine() = default;

namespace {
// Fixed metrics that need no backend. For example, a 13-pixel font gives ascent ceil(10.4) = 11,
// descent ceil(2.6) = 3, height 14 and internal leading 1.
class HeadlessFonts final : public FontEngine {
 public:
  TextMetrics metrics(const Font& font) override {
    int px = font.pixel_size();
    TextMetrics tm;
    tm.ascent = static_cast<int>(std::ceil(px * 0.8));
    tm.descent = static_cast<int>(std::ceil(px * 0.2));
    tm.height = tm.ascent + tm.descent;
    tm.internal_leading = tm.height - px;
    tm.ave_char_width = char_width(font);
    tm.max_char_width = tm.ave_char_width;
    tm.weight = font.log_font().weight;
    return tm;
  }
  int text_width(const Font& font, std::u16string_view text) override {
    return char_width(font) * static_cast<int>(text.size());
  }
  // Each entry is the width of the text up to and including that character, so "abc" at width 8
  // gives 8, 16, 24.
  void char_extents(const Font& font, std::u16string_view text, std::vector<int>& out) override {
    out.resize(text.size());
    int w = char_width(font);
    for (size_t i = 0; i < text.size(); ++i) out[i] = w * static_cast<int>(i + 1);
  }

 private:
  // Every character gets the same width: 13 pixels gives ceil(7.15) = 8, or 9 when bold.
  static int char_width(const Font& font) {
    return static_cast<int>(std::ceil(font.pixel_size() * 0.55)) + (font.bold() ? 1 : 0);
  }
};
}  // namespace

FontEngine& headless_font_engine() {
  static HeadlessFonts engine;
  return engine;
}

// The backend's engine is used only when the core exists and the caller is on the UI thread; any
// other caller measures with the headless metrics.
FontEngine& font_engine() {
  if (detail::g_core != nullptr && detail::is_ui_thread()) return detail::g_core->backend->fonts();
  return headless_font_engine();
}

}  // namespace kelda::ui
