// The extra-parameter forms, kind by kind.
#include "indicator_forms.h"

namespace kelda::terminal {
namespace {

using W = Widget;

// A period field on page 0, with no heading, whose caption also serves as its error title.
ParamField period(const char16_t* caption, uint16_t offset) { return {caption, W::period, offset}; }

// Each form is a dialog id, the kinds that share it and its fields in display order. Offsets are
// byte positions in the kind's parameter block, so display order need not follow block order: the
// 186 form shows the period at 4 before the real at 0. Only the tabbed form puts fields on page 1.
std::vector<ParamForm> make_forms() {
  const ParamField short_period = period(u"Короткий период", 0);
  const ParamField long_period = period(u"Длинный период", 4);
  // Shared by the 189 and 192 forms: a period at 0 and a price field at 4.
  const std::vector<ParamField> period_and_field = {period(u"Кол-во периодов", 0), {u"Поле цены", W::price, 4}};
  return {
      {179, {3, 30, 31, 35}, {period(u"Число периодов", 0), {u"Метод", W::method, 4}, {u"Поле цены", W::price, 8}}},
      {196,
       {4},
       {short_period, long_period, {u"Метод", W::method, 8}, {u"Поле цены", W::price, 12}, {u"", W::percent, 16}}},
      {227,
       {5, 28},
       {short_period,
        long_period,
        {u"Метод", W::method2, 8},
        {u"Поле цены", W::price, 12},
        {u"", W::percent, 16},
        {u"Кол-во периодов", W::period, 20, 1},
        {u"Метод", W::method2, 32, 1},
        {u"Вид графика", W::chart_kind, 28, 1},
        {u"Цвет", W::colour, 24, 1}},
       true},
      {189, {6, 9, 13, 26, 33}, period_and_field},
      {192, {12}, period_and_field},
      {186,
       {7},
       {period(u"Количество периодов", 4),
        {u"Отклонения", W::real32, 0},
        {u"Метод", W::method, 12},
        {u"Поле цены", W::price, 8}}},
      {198,
       {8},
       {{u"Кол-во периодов", W::period, 0, 0, u"Параметры %K"},
        period(u"Сглаживание", 4),
        {u"Кол-во периодов", W::period, 8, 0, u"Параметры %D"},
        {u"Метод", W::method, 12},
        {u"Вид графика", W::chart_kind, 20},
        {u"Цвет линии", W::colour, 16}}},
      {195, {10}, {{u"Шаг", W::real64, 0}, {u"Макс.шаг", W::real64, 8}}},
      {191,
       {11},
       {period(u"Количество периодов", 4),
        period(u"Коэффициент", 0),
        {u"Метод", W::method, 8},
        {u"Поле цены", W::price, 12}}},
      {191,
       {18},
       {period(u"Количество периодов", 4),
        {u"Коэффициент", W::real32, 0},
        {u"Метод", W::method, 12},
        {u"Поле цены", W::price, 8}}},
      {193, {16, 17}, {period(u"Кол-во периодов", 0)}},
      {194, {20}, {{u"Поле цены", W::price, 0}}},
      {197,
       {19},
       {short_period, {u"Длинный период", W::period, 4, 0, nullptr, u"Длинныйй период"}, {u"Метод", W::method, 8}}},
      {187, {22}, {short_period, long_period, {u"Метод", W::method, 8}, {u"Поле цены", W::price, 12}}},
      {190, {24}, {period(u"Кол-во периодов", 4), {u"Метод", W::method, 8}, {u"Поле цены", W::price, 12}}},
      {188, {27}, {period(u"Кол-во периодов", 0), {u"Метод", W::method, 4}}},
      {199,
       {29},
       {{u"Периоды", W::period, 8, 0, u"Челюсть"},
        period(u"Сдвиг", 20),
        {u"Цвет", W::colour, 32},
        {u"Периоды", W::period, 12, 0, u"Зубы"},
        period(u"Сдвиг", 24),
        {u"Цвет", W::colour, 36},
        {u"Периоды", W::period, 16, 0, u"Губы"},
        period(u"Сдвиг", 28),
        {u"Цвет", W::colour, 40}}},
      {185,
       {36, 37},
       {short_period,
        long_period,
        {u"Метод", W::method, 8},
        {u"на возрастание", W::colour, 16, 0, u"Цвет графика"},
        {u"на убывание", W::colour, 20}}},
      {200,
       {38},
       {period(u"Tenkan", 0),
        period(u"Kijun", 4),
        period(u"Senkou", 8),
        period(u"Chinkou", 12),
        period(u"Сдвиг", 16),
        {u"Tenkan", W::colour, 1020, 0, u"Цвета"},
        {u"Kijun", W::colour, 1024},
        {u"Senkou Span 1", W::colour, 1028},
        {u"Senkou Span 2", W::colour, 1032},
        {u"Chinkou", W::colour, 1036}}},
  };
}

// Each value is the code stored in the parameter block; the text is what the list shows.
constexpr Choice kPriceFields[] = {{1, u"Open"}, {2, u"High"}, {3, u"Low"}, {4, u"Close"}, {5, u"Median"},
                                   {6, u"Typical"}};
constexpr Choice kMethods[] = {{1, u"Simple"}, {2, u"Exponential"}, {3, u"Vol. Adjusted"}, {4, u"Smoothed"}};
constexpr Choice kChartKinds[] = {{1, u"Линии"}, {2, u"Гистограммы"}, {3, u"Свечи"}, {4, u"Бары"}, {5, u"Точки"}};

}  // namespace

std::span<const Choice> choices(Widget w) {
  switch (w) {
    case Widget::price: return kPriceFields;
    case Widget::method: return kMethods;
    // Offers only the first two methods, Simple and Exponential.
    case Widget::method2: return std::span<const Choice>(kMethods, 2);
    case Widget::chart_kind: return kChartKinds;
    // Other widgets get an empty span, which marks them as edit, colour or percent fields rather
    // than lists.
    default: return {};
  }
}

const std::vector<ParamForm>& param_forms() {
  // Built once, on the first call (a function-local static is initialised thread-safely), and kept
  // for the whole program, so the pointers param_form returns stay valid.
  static const std::vector<ParamForm> forms = make_forms();
  return forms;
}

// The first form that lists the kind wins; nullptr means the kind has no form, which
// indicator_params_dialog_id turns into 0.
const ParamForm* param_form(int32_t kind) {
  for (const ParamForm& form : param_forms()) {
    for (int32_t k : form.kinds) {
      if (k == kind) return &form;
    }
  }
  return nullptr;
}

// Kinds 30 and 35 grey every price field; kind 28 greys its chart-kind and colour fields, which
// sit on page 1 of the tabbed form. Every other kind and field stays enabled.
bool field_disabled(int32_t kind, const ParamField& field) {
  if ((kind == 30 || kind == 35) && field.widget == W::price) return true;
  return kind == 28 && (field.widget == W::chart_kind || field.widget == W::colour);
}

}  // namespace kelda::terminal
