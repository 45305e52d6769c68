/*
 * Checks the kit library's message and resource lookups against a ResourceTable that SetUp fills
 * and installs with set_library_module. The tests cover texts by id and language with an English
 * fallback, printf-style formatting into a fixed buffer, dialog templates chosen by a
 * language-suffixed name, the fixed English locale, and the platform's or the library's error
 * texts. TearDown calls kit_uninit before uninstalling the table, so each test starts from the
 * five entries SetUp adds and from no earlier kit_init.
 */
#include "kit/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/kit_state.h"

namespace {

using kelda::kit::kLanguageEnglish;
using kelda::kit::kLanguageRussian;
constexpr uint16_t kSub = kelda::kit::kSubLanguageDefault;

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.add_message(100, kLanguageEnglish, kSub, u"Can't load module #%s#. Error %d\r\n");
    table_.add_message(100, kLanguageRussian, kSub, u"Не удалось загрузить модуль #%s#. Ошибка %d\r\n");
    table_.add_message(101, kLanguageEnglish, kSub, u"Only in English");
    table_.add_message(103, kLanguageEnglish, kSub, u"Refused%s%s%s, code %ld\n");
    table_.add_string(200, kLanguageEnglish, kSub, u"From the #string# table\n");
    kelda::kit::set_library_module(&table_);
  }
  void TearDown() override {
    kelda::kit::kit_uninit();
    kelda::kit::set_library_module(nullptr);
  }

  // Pre-fills the buffer with '#' so anything the call did not write stays visible, and returns
  // only up to the first terminator. The return value is checked against expected for every call,
  // with the id streamed to name a failing case.
  std::u16string load(uint32_t id, uint16_t language, int expected, std::size_t capacity = 128) {
    std::u16string out(capacity, u'#');
    EXPECT_EQ(kelda::kit::load_message_text(id, out.data(), capacity, language, kSub), expected) << id;
    return out.c_str();
  }

  kelda::kit::ResourceTable table_;
};

TEST_F(Messages, LoadsByLanguageWithFallbacks) {
  // Message-table texts come back with each '#' turned into a double quote and the trailing "\r\n"
  // cut; the string-table entry below keeps its final line feed.
  EXPECT_EQ(load(100, kLanguageRussian, 1), u"Не удалось загрузить модуль \"%s\". Ошибка %d");
  EXPECT_EQ(load(100, kLanguageEnglish, 1), u"Can't load module \"%s\". Error %d");
  EXPECT_EQ(load(101, kLanguageRussian, 1), u"Only in English");           // default language
  EXPECT_EQ(load(200, kLanguageRussian, 1), u"From the \"string\" table\n");  // string table
  // An unknown id returns 0 but still writes a readable text naming the id.
  EXPECT_EQ(load(300, kLanguageEnglish, 0), u"Unknown resource identifier 300");
  // Capacity 12 holds 11 characters and the terminator, so the text is cut mid-word.
  EXPECT_EQ(load(100, kLanguageEnglish, 1, 12), u"Can't load ");
  EXPECT_EQ(kelda::kit::load_message_text(100, nullptr, 10, kLanguageEnglish, kSub), 0);

  kelda::kit::set_resource_module(nullptr);  // no resources at all
  // With no resource module, even an id that SetUp added is unknown.
  EXPECT_EQ(load(100, kLanguageEnglish, 0), u"Unknown resource identifier 100");
}

TEST_F(Messages, FormatsWithWideArguments) {
  char16_t out[64];
  EXPECT_EQ(kelda::kit::format_message_text(100, out, 64, kLanguageEnglish, kSub, u"x.so", 126), 1);
  EXPECT_EQ(std::u16string(out), u"Can't load module \"x.so\". Error 126");
  // Capacity 16 keeps 15 characters of the filled text plus the terminator.
  EXPECT_EQ(kelda::kit::format_message_text(100, out, 16, kLanguageEnglish, kSub, u"x.so", 126), 1);
  EXPECT_EQ(std::u16string(out), u"Can't load modu");
  // The filled text is cut to the capacity, not the format: a format longer
  // than its result loses nothing, and a cut never falls inside a placeholder.
  for (const std::size_t capacity : {std::size_t{16}, std::size_t{22}, std::size_t{24}, std::size_t{64}}) {
    std::u16string filled(capacity, u'?');
    // The format is 24 characters long but its result only 15, so capacities 16, 22 and 24, all no
    // larger than the format, still hold the whole result without the trailing line feed.
    EXPECT_EQ(kelda::kit::format_message_text(103, filled.data(), capacity, kLanguageEnglish, kSub, u"", u"", u"", 7L),
              1);
    EXPECT_EQ(std::u16string(filled.c_str()), u"Refused, code 7") << capacity;
  }
  // An id without a text: 0, and the destination keeps what it held.
  EXPECT_EQ(kelda::kit::format_message_text(999, out, 64, kLanguageEnglish, kSub), 0);
  EXPECT_EQ(std::u16string(out), u"Can't load modu");

  const char16_t* text = nullptr;
  // message_text hands back a pointer to the stored text; id 102 was never added, and the out
  // pointer may be omitted.
  EXPECT_EQ(kelda::kit::message_text(101, kLanguageEnglish, kSub, &text), 1);
  EXPECT_EQ(std::u16string(text), u"Only in English");
  EXPECT_EQ(kelda::kit::message_text(102, kLanguageEnglish, kSub), 0);
}

TEST_F(Messages, LanguageChosenDialogTemplates) {
  // The templates' data are the addresses of these ints, so a match is checked by pointer
  // identity.
  static const int en = 1, ru = 2, plain = 3, numbered = 4;
  table_.add_resource(kelda::kit::ResourceType::dialog, u"EN_ONLY_0X09_0X01", &en, sizeof en);
  table_.add_resource(kelda::kit::ResourceType::dialog, u"RU_ONLY_0X19_0X01", &ru, sizeof ru);
  table_.add_resource(kelda::kit::ResourceType::dialog, u"PLAIN", &plain, sizeof plain);
  table_.add_resource(kelda::kit::ResourceType::dialog, 1506u, &numbered, sizeof numbered);

  // The language and sub-language are appended as upper-case hex, giving _0X19_0X01 for Russian.
  EXPECT_EQ(std::u16string(kelda::kit::localized_resource_name(u"CONFIG_DIALOG", kLanguageRussian, kSub)),
            u"CONFIG_DIALOG_0X19_0X01");
  EXPECT_EQ(kelda::kit::localized_resource_name(nullptr, kLanguageRussian, kSub), nullptr);

  struct Case { kelda::kit::ResourceName name; uint16_t language; const int* expected; };
  const Case cases[] = {
      {u"EN_ONLY", kLanguageRussian, &en}, {u"EN_ONLY", kLanguageEnglish, &en},
      {u"RU_ONLY", kLanguageRussian, &ru}, {u"RU_ONLY", kLanguageEnglish, nullptr},
      {u"PLAIN", kLanguageRussian, &plain}, {1506u, kLanguageEnglish, &numbered},
      {1507u, kLanguageEnglish, nullptr},  {u"NONE", kLanguageEnglish, nullptr},
  };
  // A name without a variant for the asked language falls back to the English one (EN_ONLY for
  // Russian) but never the other way (RU_ONLY for English); an unsuffixed name and a numeric id
  // match as they stand.
  for (const Case& c : cases) {
    const kelda::kit::Resource* r = kelda::kit::choose_dialog_template(c.name, c.language, kSub);
    EXPECT_EQ(r == nullptr ? nullptr : r->data, c.expected);
  }

  const char16_t* localized = nullptr;
  EXPECT_EQ(kelda::kit::find_localized_resource(kelda::kit::ResourceType::dialog, u"RU_ONLY", kLanguageRussian, kSub,
                                         &localized),
            1);
  EXPECT_EQ(std::u16string(localized), u"RU_ONLY_0X19_0X01");
  // The same name under another resource type is not found, and a null out pointer is accepted.
  EXPECT_EQ(kelda::kit::find_localized_resource(kelda::kit::ResourceType::message_table, u"RU_ONLY", kLanguageRussian,
                                         kSub, nullptr),
            0);
  EXPECT_EQ(kelda::kit::load_resource(kelda::kit::ResourceType::dialog, u"PLAIN")->size, sizeof plain);
}

TEST_F(Messages, LocaleStaysEnglish) {
  // Whatever language kit_init gets, get_locale_info reports English 0x09/0x01 and
  // kit_locale_override is refused; the owner value is kept as given.
  kelda::kit::kit_init(kLanguageRussian, kSub, 1, 0x1234);
  kelda::kit::LocaleInfo info{};
  EXPECT_EQ(kelda::kit::get_locale_info(&info), 1);
  EXPECT_EQ(info.version, 1u);
  EXPECT_EQ(info.language, 0x09);
  EXPECT_EQ(info.sub_language, 0x01);
  EXPECT_EQ(info.dialect, 0x01);
  EXPECT_EQ(kelda::kit::get_locale_info(nullptr), 0);
  EXPECT_EQ(kelda::kit::kit_locale_override(kLanguageRussian, kSub, 1), 0);
  EXPECT_EQ(kelda::kit::kit_owner(), 0x1234u);
}

TEST_F(Messages, ResourceLanguageSearch) {
  struct Case { uint16_t language_id, wanted; int answer, found; };
  const Case cases[] = {
      {0x0409, 0x0409, 0, 1},  // English, wanted: stop
      {0x0419, 0x0409, 1, 0},  // Russian, not wanted: go on
      {0x0407, 0x0407, 1, 0},  // wanted but the system has no German texts
  };
  for (const Case& c : cases) {
    kelda::kit::ResourceLanguageSearch search{c.wanted, 0};
    // The callback answers 0, which ends the enumeration, only for a language that is both the
    // wanted one and English; otherwise it answers 1 and found stays 0.
    EXPECT_EQ(kelda::kit::on_enum_resource_language(c.language_id, &search), c.answer);
    EXPECT_EQ(search.found, c.found);
  }
}

TEST_F(Messages, SystemAndModuleErrorTexts) {
  char16_t out[128];
  EXPECT_EQ(kelda::kit::system_error_text(2, out, 128), 1);  // the wording is the platform's
  const std::u16string known(out);
  EXPECT_FALSE(known.empty());
  EXPECT_NE(known.back(), u'\n');
  // An id without platform wording returns 0 with a fallback text of at least four lower-case hex
  // digits, and that fallback is cut to the capacity too: capacity 8 gives 7 characters.
  EXPECT_EQ(kelda::kit::system_error_text(7, out, 128), 0);
  EXPECT_EQ(std::u16string(out), u"System error 0x0007");
  EXPECT_EQ(kelda::kit::system_error_text(0xDEAD1234, out, 128), 0);
  EXPECT_EQ(std::u16string(out), u"System error 0xdead1234");
  EXPECT_EQ(kelda::kit::system_error_text(7, out, 8), 0);
  EXPECT_EQ(std::u16string(out), u"System ");

  // An id of the library's own messages or strings is none of the system's:
  // 0, with the library's own text (never what the buffer held). Other ids
  // get the system's text.
  for (uint32_t own : {100u, 101u, 200u}) {
    std::u16string kept(u"kept");
    kept.resize(128);
    // Comparing with load() ties error_text to the same lookup, including the quote replacement.
    EXPECT_EQ(kelda::kit::error_text(own, kept.data(), kept.size()), 0) << own;
    EXPECT_EQ(std::u16string(kept.c_str()), load(own, kLanguageEnglish, 1)) << own;
  }
  EXPECT_EQ(kelda::kit::error_text(2, out, 128), 1);
  EXPECT_EQ(std::u16string(out), known);
  EXPECT_EQ(kelda::kit::error_text(7, out, 128), 0);
  EXPECT_EQ(std::u16string(out), u"System error 0x0007");
  // A null buffer gives 0.
  EXPECT_EQ(kelda::kit::error_text(7, nullptr, 128), 0);
}

}  // namespace
