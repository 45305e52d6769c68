// The shared library as the terminal loads it: exactly the Vizor* names of
// the chart interface, no Qt pulled in, and a first call through them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <set>
#include <string>

#include "chart/kelda_chart.h"
#include "platform/last_error.h"

// Compiles three size functions as C and compares their results with the C++ record sizes. Opens
// the built library with dlopen and reads the function names it exports from the dynamic section
// of the loaded image. Checks that no Qt library got mapped into the process. Calls entry points
// resolved with dlsym and checks their results and the last-error value they leave behind. The
// error value is read and written both through the library's own exports and through the platform
// functions linked into this test, in both directions.
extern "C" size_t chart_c_graph_params_size(void);
extern "C" size_t chart_c_chart_params_size(void);
extern "C" size_t chart_c_trend_info_size(void);

namespace {

// The three functions are built by a C compiler, so their sizeof results show the C layout of each
// record. The graph record must match the C++ sizeof; the other two are pinned to fixed byte
// counts.
TEST(ChartHeader, CProgramsSeeTheSameRecords) {
  EXPECT_EQ(chart_c_graph_params_size(), sizeof(VizorGraphParams));
  EXPECT_EQ(chart_c_chart_params_size(), 192u);
  EXPECT_EQ(chart_c_trend_info_size(), 88u);
}

// The defined, exported function names of a loaded library, from its
// dynamic symbol table.
std::set<std::string> exportedNames(void* lib) {
  // RTLD_DI_LINKMAP yields the loaded object's link_map, whose l_ld points at its dynamic section
  // in memory.
  link_map* map = nullptr;
  EXPECT_EQ(dlinfo(lib, RTLD_DI_LINKMAP, &map), 0);
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  size_t count = 0;
  // The dynamic section is an array of tagged entries ending with DT_NULL. The d_ptr values found
  // here are used directly as addresses in this process.
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    // The second word of a DT_HASH table is nchain, which equals the number of dynamic symbols, so
    // it gives the count directly.
    if (d->d_tag == DT_HASH) count = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr)[1];
    // A GNU hash table carries no symbol count, so the count is derived from it only when DT_HASH
    // did not already supply one.
    if (d->d_tag == DT_GNU_HASH && count == 0) {
      // Walk the GNU hash chains to the highest symbol index.
      const auto* h = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr);
      // The header words are the bucket count, the index of the first hashed symbol, and the
      // number of bloom words. The fourth word, the bloom shift, is not needed here.
      const uint32_t buckets = h[0], offset = h[1], bloom = h[2];
      // The bloom filter follows the four header words and holds `bloom` pointer-sized words, so
      // the buckets start just past it.
      const auto* bucket = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(h + 4) + bloom);
      // Chain words follow the buckets; chain[i] belongs to symbol index offset + i.
      const uint32_t* chain = bucket + buckets;
      uint32_t last = 0;
      // Each bucket holds the first symbol index of its chain, so the largest bucket value starts
      // the last chain.
      for (uint32_t b = 0; b < buckets; ++b) last = std::max(last, bucket[b]);
      // A set low bit marks the last symbol of a chain, so stepping until one appears reaches the
      // highest index. If every bucket is below offset, there is no chain to walk.
      if (last >= offset) {
        while ((chain[last - offset] & 1) == 0) ++last;
      }
      // Indices start at 0, so the count is one more than the highest index. For example, a last
      // chain starting at 40 whose entry for 42 has the low bit set gives 43.
      count = last + 1;
    }
  }
  std::set<std::string> names;
  // If no DT_SYMTAB entry was seen, the loop is skipped and the empty set then fails the
  // comparison.
  for (size_t i = 0; symbols != nullptr && i < count; ++i) {
    const ElfW(Sym)& s = symbols[i];
    // Undefined entries are imports, and only function symbols are counted, so an exported data
    // object would not appear.
    if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC) continue;
    // st_name is a byte offset into the dynamic string table; the set merges any duplicate names.
    names.insert(strings + s.st_name);
  }
  return names;
}

TEST(ChartSharedLibrary, ExportsExactlyTheChartCallsAndNeedsNoQt) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
  // text. RTLD_LOCAL keeps the library's names out of the global scope.
  void* lib = dlopen(KELDA_CHART_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::set<std::string> expected = {
      "VizorAddGraph", "VizorAddGraphData", "VizorAddLevelLine", "VizorAddOHLCV", "VizorAddPane",
      "VizorChangeTrendline", "VizorClear", "VizorCreateChart", "VizorDelLevelLine", "VizorDeleteAllTrends",
      "VizorDeleteGraph", "VizorDeleteGraphData", "VizorDeletePane", "VizorDestroyChart", "VizorGetCandle",
      "VizorGetCandleEx", "VizorGetChartParams", "VizorGetGraphParams", "VizorGetLevelLineCount",
      "VizorGetLastError", "VizorGetLevelLines", "VizorGetLineCount", "VizorGetNumIntervals", "VizorGetPaneParams", "VizorGetPaneSizes",
      "VizorGetTrendCount", "VizorGetTrendsInfo", "VizorMoveChart", "VizorOnMouseWheel", "VizorRedraw",
      "VizorRestoreSavedTrends", "VizorSendMessage", "VizorSessionChanged", "VizorSetCallbackAxisX",
      "VizorSetChartParams", "VizorSetGraphParams", "VizorSetLastError", "VizorSetPaneParams", "VizorSetPaneSizes", "VizorSetPrevPrice",
      "VizorSetTrendType", "VizorStartIntervalChanging", "VizorToggleCursorCrosshair",
  };
  // Set equality fails both on a missing export and on any extra exported function.
  EXPECT_EQ(exportedNames(lib), expected);

  // /proc/self/maps lists every file mapped into this process, so a Qt library loaded with the
  // chart would show up as a libQt line.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find("libQt"), std::string::npos) << line;

  // dlsym cannot check these casts; each pointer type must match the exported signature.
  auto create = reinterpret_cast<VizorChart (*)(VizorWindow, const RECT*, VizorEventCallback, void*)>(
      dlsym(lib, "VizorCreateChart"));
  auto addPane = reinterpret_cast<int32_t (*)(VizorChart)>(dlsym(lib, "VizorAddPane"));
  auto destroy = reinterpret_cast<BOOL (*)(VizorChart)>(dlsym(lib, "VizorDestroyChart"));
  ASSERT_TRUE(create && addPane && destroy);
  const RECT rect{0, 0, 200, 200};
  // A window value of 0 with null callback and user data still yields a chart.
  VizorChart chart = create(0, &rect, nullptr, nullptr);
  ASSERT_NE(chart, nullptr);
  // The first pane of a fresh chart is numbered 1.
  EXPECT_EQ(addPane(chart), 1);
  // The value is cleared first, so a 6 read afterwards can only come from the failed call.
  kelda::platform::set_last_error(0);
  // A null chart handle makes VizorAddPane answer 0.
  EXPECT_EQ(addPane(nullptr), 0);
  EXPECT_EQ(kelda::platform::get_last_error(), 6u);  // through the one shared last-error value
  EXPECT_EQ(destroy(chart), 1);
  dlclose(lib);
}

// A program that has only the installed header reads why a call failed
// through the library's own exports, which share the platform's one value.
TEST(ChartSharedLibrary, CallersReadAndSetTheLastErrorThroughTheInterface) {
  void* lib = dlopen(KELDA_CHART_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<VizorChart (*)(VizorWindow, const RECT*, VizorEventCallback, void*)>(
      dlsym(lib, "VizorCreateChart"));
  auto destroy = reinterpret_cast<BOOL (*)(VizorChart)>(dlsym(lib, "VizorDestroyChart"));
  auto addData = reinterpret_cast<int32_t (*)(VizorChart)>(dlsym(lib, "VizorAddGraphData"));
  auto addPane = reinterpret_cast<int32_t (*)(VizorChart)>(dlsym(lib, "VizorAddPane"));
  auto addGraph = reinterpret_cast<int32_t (*)(VizorChart, int32_t, int32_t, int32_t)>(dlsym(lib, "VizorAddGraph"));
  auto getError = reinterpret_cast<DWORD (*)()>(dlsym(lib, "VizorGetLastError"));
  auto setError = reinterpret_cast<void (*)(DWORD)>(dlsym(lib, "VizorSetLastError"));
  ASSERT_TRUE(create && destroy && addData && addPane && addGraph);
  ASSERT_TRUE(getError && setError);

  // Writing through the exports and reading through the platform call, then the other way round,
  // shows that both reach the same storage.
  setError(1234);
  EXPECT_EQ(kelda::platform::get_last_error(), 1234u);
  kelda::platform::set_last_error(4321);
  EXPECT_EQ(getError(), 4321u);

  const RECT rect{0, 0, 200, 200};
  VizorChart chart = create(0, &rect, nullptr, nullptr);
  ASSERT_NE(chart, nullptr);
  // Real series and pane ids are used, so in each case only the one argument under test is wrong.
  const int32_t security = addData(chart);
  const int32_t pane = addPane(chart);
  // Each case changes one argument of an otherwise valid call: type 14, type 0, or a series id 100
  // beyond the real one. Each must answer 0 and leave the invalid-parameter code.
  struct Case {
    int32_t source, type, pane;
    DWORD error;
  } cases[] = {
      {security, 14, pane, VIZOR_ERROR_INVALID_PARAMETER},  // no such graph type
      {security, 0, pane, VIZOR_ERROR_INVALID_PARAMETER},
      {security + 100, 3, pane, VIZOR_ERROR_INVALID_PARAMETER},  // no such series
  };
  for (const Case& c : cases) {
    // The value is reset before every call, so a code left by the previous case cannot satisfy the
    // check.
    setError(0);
    EXPECT_EQ(addGraph(chart, c.source, c.type, c.pane), 0) << c.type;
    EXPECT_EQ(getError(), c.error) << c.type;
  }
  setError(0);
  // A null chart is reported as an invalid handle, even though every other argument is valid.
  EXPECT_EQ(addGraph(nullptr, security, 3, pane), 0);
  EXPECT_EQ(getError(), static_cast<DWORD>(VIZOR_ERROR_INVALID_HANDLE));
  // A success leaves the value as it was.
  setError(77);
  // The same series and pane with type 3 succeed and answer a positive id.
  EXPECT_GT(addGraph(chart, security, 3, pane), 0);
  EXPECT_EQ(getError(), 77u);
  EXPECT_EQ(destroy(chart), 1);
  dlclose(lib);
}

}  // namespace
