// The configuration-text parser over the stream line reader.
#include "config_parser.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "stream.h"

namespace kelda::sekura32 {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Builds one entry at a time. Text before the first assign character and the value after it are
// gathered in gathered_; the name moves to name_ at the assign. The entry is delivered to the
// handler when a line that is not a continuation starts, and at the end of input. Quote and group
// state carry over from line to line.
class ConfigParser {
 public:
  ConfigParser(const ConfigBuffers& buffers, SkCfgHandler handler, void* context, const ConfigSyntax& syntax)
      : buffers_(buffers), handler_(handler), context_(context), syntax_(syntax) {}

  int run(SkStream* stream) {
    bool first = true;
    bool next_is_continuation = false;
    for (;;) {
      // The stream's count before the read is where this line starts; it becomes the entry's
      // offset if the line opens a new entry.
      uint32_t offset = stream->count;
      bool ended = false;
      uint32_t consumed = stream_read_line(stream, buffers_.line, buffers_.line_size, &ended);
      if (consumed == 0 && ended) break;
      // The line, the gathered name and value and every piece taken from them
      // may hold key text: all of it lives in wiping strings.
      SecretString line(buffers_.line);
      // A blank line neither ends an entry nor clears next_is_continuation, so a trailing
      // continuation mark still joins the next non-blank line across blank lines.
      if (line.find_first_not_of(" \t") == SecretString::npos) {
        if (ended) break;
        continue;
      }
      bool continuation = !first && next_is_continuation;
      next_is_continuation = false;
      if (syntax_.continuation_tail != 0 && line.back() == syntax_.continuation_tail) {
        line.pop_back();
        next_is_continuation = true;
      }
      // The lead is tested before leading blanks are stripped, so indentation can mark a
      // continuation. When the lead is set to a space, a tab counts too. The first line is never a
      // continuation.
      char lead = line.front();
      if (!first && syntax_.continuation_lead != 0 &&
          (lead == syntax_.continuation_lead || (syntax_.continuation_lead == ' ' && lead == '\t')))
        continuation = true;
      first = false;
      std::size_t start = line.find_first_not_of(" \t");
      int answer = start == SecretString::npos ? 0 : take_line(line.substr(start), continuation, offset);
      if (answer != 0) return answer;
      if (ended) break;
    }
    // End of input flushes the last entry, so an unclosed quote or group is reported here.
    return deliver_pending();
  }

 private:
  int take_line(const SecretString& text, bool continuation, uint32_t offset) {
    if (continuation) {
      // Continuation pieces are joined by the joiner character, when one is set, instead of a line
      // break.
      if (syntax_.joiner != 0 && !gather(syntax_.joiner)) return kCfgLineTooLong;
    } else {
      // The previous entry is delivered before this line's offset is recorded, so each offset
      // belongs to the entry it starts.
      if (int answer = deliver_pending(); answer != 0) return answer;
      entry_offset_ = offset;
      if (syntax_.section_open != 0 && text.front() == syntax_.section_open) return take_section(text);
    }
    return take_characters(text);
  }

  // "[name]": the heading entry; brackets nest, inner ones are kept.
  int take_section(const SecretString& text) {
    // The name is the heading marker and the bracket text is the value. For "[a[b]c]x" depth goes
    // 1,2,1,0, giving the value "a[b]c"; the text after the closing bracket is ignored.
    has_name_ = true;
    name_ = skCfgHeading;
    int depth = 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == syntax_.section_open) ++depth;
      if (c == syntax_.section_close && --depth == 0) break;
      if (!gather(c)) return kCfgLineTooLong;
    }
    return 0;
  }

  int take_characters(const SecretString& text) {
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // The escape character is never gathered. The character after it is taken literally, even
      // inside quotes, unless a dropped group encloses it.
      if (escaped) {
        escaped = false;
        if (!dropped() && !gather(c)) return kCfgLineTooLong;
      } else if (syntax_.escape != 0 && c == syntax_.escape) {
        escaped = true;
      } else if (quote_ != 0) {
        // Both quote characters are gathered here; tidy removes one surrounding pair later.
        if (c == quote_) quote_ = 0;
        if (!dropped() && !gather(c)) return kCfgLineTooLong;
      } else if (syntax_.group_open != 0 && c == syntax_.group_open) {
        // With group_open '(' and kept_group '+', "(+ab)" gathers "ab" while "(ab)" gathers
        // nothing. The group markers themselves are never gathered.
        bool kept = syntax_.kept_group != 0 && i + 1 < text.size() && text[i + 1] == syntax_.kept_group;
        if (kept) ++i;
        groups_.push_back(kept);
      } else if (syntax_.group_close != 0 && c == syntax_.group_close) {
        if (groups_.empty()) return kCfgGroupMismatch;
        groups_.pop_back();
      } else if (dropped()) {
        continue;
      } else if (syntax_.comment != 0 && c == syntax_.comment) {
        break;
      } else if (syntax_.assign != 0 && c == syntax_.assign && !has_name_) {
        has_name_ = true;
        // Only the first assign outside quotes and groups splits the entry, and later ones stay in
        // the value. The name is cut to name_size - 1 characters, and the blanks after the assign
        // are skipped.
        name_ = gathered_.substr(0, buffers_.name_size - 1);
        gathered_.clear();
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      } else {
        if (c == '\'' || c == '"') quote_ = c;
        if (!gather(c)) return kCfgLineTooLong;
      }
    }
    return 0;
  }

  bool dropped() const {
    // Any enclosing dropped group drops the text, even when an inner group is kept.
    for (bool kept : groups_)
      if (!kept) return true;
    return false;
  }

  bool gather(char c) {
    // This leaves room for the terminating NUL. With value_size 4 at most 3 characters are
    // gathered. The name is gathered here too, so it is bounded by value_size until the assign.
    if (gathered_.size() + 1 >= buffers_.value_size) return false;
    gathered_.push_back(c);
    return true;
  }

  bool pending() const { return has_name_ || !gathered_.empty() || !groups_.empty() || quote_ != 0; }

  int deliver_pending() {
    if (!pending()) return 0;
    if (quote_ != 0) return kCfgUnclosedQuote;
    if (!groups_.empty()) return kCfgGroupMismatch;
    // A heading is recognised by name_ holding the heading marker text, and it is not tidied. The
    // names and values of other entries lose their trailing blanks and one pair of surrounding
    // quotes.
    bool heading = has_name_ && name_ == skCfgHeading;
    if (has_name_ && !heading) tidy(name_);
    if (!heading) tidy(gathered_);
    if (has_name_ && name_.size() + 1 > buffers_.name_size) return kCfgTooLong;
    if (gathered_.size() + 1 > buffers_.value_size) return kCfgTooLong;
    if (has_name_) std::memcpy(buffers_.name, name_.c_str(), name_.size() + 1);
    std::memcpy(buffers_.value, gathered_.c_str(), gathered_.size() + 1);
    // The name is null when the entry had no assign. The state is reset whatever the handler
    // answers, and a non-zero answer ends the parse.
    int answer = handler_(entry_offset_, has_name_ ? buffers_.name : nullptr, buffers_.value, context_);
    has_name_ = false;
    name_.clear();
    gathered_.clear();
    return answer;
  }

  // Drops trailing blanks and tabs and one pair of surrounding quotes.
  static void tidy(SecretString& text) {
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    // For example, "'ab'  " becomes ab. Leading blanks never reach this point because run strips
    // them.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
      text = text.substr(1, text.size() - 2);
  }

  const ConfigBuffers& buffers_;
  SkCfgHandler handler_;
  void* context_;
  const ConfigSyntax& syntax_;
  uint32_t entry_offset_ = 0;
  bool has_name_ = false;
  SecretString name_;
  SecretString gathered_;
  std::vector<bool> groups_;  // one entry per open group: kept or dropped
  char quote_ = 0;
};

}  // namespace

int parse_config(SkStream* stream, const ConfigBuffers& buffers, SkCfgHandler handler, void* context,
                 const ConfigSyntax& syntax) noexcept {
  if (stream == nullptr || handler == nullptr || buffers.line == nullptr || buffers.line_size == 0 ||
      buffers.name == nullptr || buffers.name_size == 0 || buffers.value == nullptr || buffers.value_size == 0)
    return kCfgBadArgument;
  try {
    // The parser holds references to buffers and syntax, which outlive it because it lives only
    // for this expression. Any exception, such as a failed allocation, becomes kCfgBadArgument.
    return ConfigParser(buffers, handler, context, syntax).run(stream);
  } catch (...) {
    return kCfgBadArgument;
  }
}

}  // namespace kelda::sekura32

using namespace kelda::sekura32;

extern "C" SK_API int skParseCfg(SkStream* stream, char* line, uint32_t line_size, char* name, uint32_t name_size,
                                 char* value, uint32_t value_size, SkCfgHandler handler, void* context, char assign,
                                 char comment, char group_open, char group_close, char kept_group,
                                 char continuation_lead, char continuation_tail, char escape, char joiner,
                                 char section_open, char section_close) {
  ConfigBuffers buffers{line, line_size, name, name_size, value, value_size};
  // A zero character switches its feature off, because every syntax test first checks that the
  // character is non-zero.
  ConfigSyntax syntax{assign,      comment,           group_open, group_close,  kept_group,   continuation_lead,
                      continuation_tail, escape,      joiner,     section_open, section_close};
  return parse_config(stream, buffers, handler, context, syntax);
}
