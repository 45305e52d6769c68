/*
 * Checks the kit path helpers: make_full_path and wpath_make_full join a relative path onto a base
 * directory in place, split_path and the wpath_* helpers take names apart, and the bridges convert
 * between 8-bit file-system bytes and UTF-16. The narrow and wide joins differ: for ".\\f" the
 * narrow one keeps the backslash, while the wide one gives "/b/f" and also joins a path that
 * starts with a single backslash. A refused or too long result leaves the input buffer as it was.
 */
#include "kit/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MakeFullPath, JoinsRelativePathsAndRefusesOthers) {
  struct Case { const char* path; const char* result; };  // result "" = refused
  // A leading '.' is dropped only when a separator or the end follows it, and '/' is inserted
  // unless the rest already starts with a separator, so "." gives "/base/". ".." and ".hidden" are
  // refused, while UNC, drive and '/' paths come back unchanged.
  const Case cases[] = {
      {"dir/file.txt", "/base/dir/file.txt"},
      {"./dir/file.txt", "/base/dir/file.txt"},
      {".\\file.txt", "/base\\file.txt"},
      {".", "/base/"},
      {"../file.txt", ""},
      {".hidden", ""},
      {"", ""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"C:\\x", "C:\\x"},
      {"C:/x", "C:/x"},
      {"/abs/x", "/abs/x"},
  };
  for (const Case& c : cases) {
    char path[260];
    std::strcpy(path, c.path);
    const char* r = kelda::kit::make_full_path(path, "/base", sizeof path);
    EXPECT_STREQ(r, c.result) << c.path;
    if (*c.result == 0) {
      EXPECT_STREQ(path, c.path) << "refused paths stay as they were";
    }
  }
}

TEST(MakeFullPath, RefusesResultsThatDoNotFit) {
  char path[260] = "file";
  const std::string base(255, 'b');  // base + '/' + "file" = 260 characters
  // The 260 characters need 261 with the terminator, one more than the buffer holds, so the join
  // is refused and path stays "file".
  EXPECT_STREQ(kelda::kit::make_full_path(path, base.c_str(), sizeof path), "");
  EXPECT_STREQ(path, "file");
  char small[12] = "file";
  EXPECT_STREQ(kelda::kit::make_full_path(small, "/base/x", sizeof small), "");  // needs 13
  // "/base/file" is 10 characters plus the terminator, so it fits in 12; small now holds it.
  EXPECT_STREQ(kelda::kit::make_full_path(small, "/base", sizeof small), "/base/file");
  // Although small now holds an absolute path, a null or empty base is still refused, so the base
  // is checked before the path's kind.
  EXPECT_STREQ(kelda::kit::make_full_path(small, nullptr, sizeof small), "");
  EXPECT_STREQ(kelda::kit::make_full_path(small, "", sizeof small), "");
}

TEST(SplitPath, CutsAtTheLastSeparator) {
  char path[] = "/folder/file.txt";
  char dir[32], name[32];
  // The cut falls at the last '/' or '\\', whichever comes later.
  kelda::kit::split_path(path, dir, sizeof dir, name, sizeof name);
  EXPECT_STREQ(dir, "/folder");
  EXPECT_STREQ(name, "file.txt");
  EXPECT_STREQ(path, "/folder");  // the separator became the terminator

  // Without a separator the whole text is the name and dir is empty.
  char bare[] = "file.txt";
  kelda::kit::split_path(bare, dir, sizeof dir, name, sizeof name);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(name, "file.txt");

  char mixed[] = "a/b\\name";
  char small[4];
  // small has room for exactly "a/b" and its terminator.
  kelda::kit::split_path(mixed, small, sizeof small, name, sizeof name);
  EXPECT_STREQ(small, "a/b");
  EXPECT_STREQ(name, "name");
  // Null destinations with zero sizes are accepted; mixed now reads "a/b" after the first split.
  kelda::kit::split_path(mixed, nullptr, 0, nullptr, 0);
}

TEST(WidePaths, MakeFull) {
  struct Case { const char16_t* path; const char16_t* base; const char16_t* result; };
  // A base that already ends in '/' gets no second separator, and a single leading backslash
  // counts as relative, unlike a leading '/'.
  const Case cases[] = {
      {u"dir/f", u"/b", u"/b/dir/f"},   {u"dir/f", u"/b/", u"/b/dir/f"},
      {u"./f", u"/b", u"/b/f"},         {u".\\f", u"/b", u"/b/f"},
      {u"\\f", u"/b", u"/b/f"},         {u"/abs", u"/b", u"/abs"},
      {u"\\\\srv\\x", u"/b", u"\\\\srv\\x"}, {u"X:\\y", u"/b", u"X:\\y"},
  };
  for (const Case& c : cases) {
    char16_t path[kelda::kit::kMaxPath];
    // copy writes no terminator, so the next line sets it by hand.
    std::u16string(c.path).copy(path, kelda::kit::kMaxPath);
    path[std::u16string(c.path).size()] = 0;
    EXPECT_EQ(kelda::kit::wpath_make_full(path, c.base), 1);
    EXPECT_EQ(std::u16string(path), c.result);
  }
  char16_t path[kelda::kit::kMaxPath] = u"file";
  const std::u16string base(255, u'b');
  // A joined result that does not fit returns 0 and leaves the path as it was; an empty base also
  // returns 0.
  EXPECT_EQ(kelda::kit::wpath_make_full(path, base.c_str()), 0);
  EXPECT_EQ(std::u16string(path), u"file");
  EXPECT_EQ(kelda::kit::wpath_make_full(path, u""), 0);
}

TEST(WidePaths, NamesAndExtensions) {
  struct Case { const char16_t* path; const char16_t* name; const char16_t* without_name; const char16_t* ext; };
  // The name starts after the last '/', '\\' or drive ':', and the extension after the last '.' of
  // the name only, so a name ending in '.' has an empty extension. Removing the name also drops
  // the separator before it, and a drive prefix with it.
  const Case cases[] = {
      {u"/a/b.txt", u"b.txt", u"/a", u"txt"},
      {u"/dir.d/file", u"file", u"/dir.d", u""},
      {u"a\\b.tar.gz", u"b.tar.gz", u"a", u"gz"},
      {u"X:name.x", u"name.x", u"", u"x"},
      {u"X:", u"", u"", u""},
      {u"plain", u"plain", u"", u""},
      {u"x.", u"x.", u"", u""},
  };
  for (const Case& c : cases) {
    // The streamed length tells a failing case apart.
    EXPECT_EQ(std::u16string(kelda::kit::wpath_file_name(c.path)), c.name) << std::u16string(c.path).size();
    EXPECT_EQ(std::u16string(kelda::kit::wpath_extension(c.path)), c.ext);
    std::u16string cut = c.path;
    kelda::kit::wpath_remove_file_name(cut.data());
    EXPECT_EQ(std::u16string(cut.c_str()), c.without_name);
  }
  EXPECT_EQ(kelda::kit::wpath_file_name(nullptr), nullptr);
}

// 8-bit paths are the file system's bytes: a folder name outside code page
// 1251 survives every bridge, and so does a name that is not UTF-8 at all.
TEST(PathBridges, PathsKeepTheFileSystemsBytes) {
  struct Case {
    const char* bytes;
    const char16_t* wide;
  };
  const Case cases[] = {
      {"/home/Счёт/pdainfo.tcf", u"/home/Счёт/pdainfo.tcf"},
      {"/home/josé/KeldaMobile.txt", u"/home/josé/KeldaMobile.txt"},
      {"/home/Zoë/infolog.txt", u"/home/Zoë/infolog.txt"},
      {"/home/取引/pdainfo.awf", u"/home/取引/pdainfo.awf"},
      {"/home/my folder/a.txt", u"/home/my folder/a.txt"},
      {"/tmp/\xF0\x9F\x93\x88", u"/tmp/\U0001F4C8"},
  };
  for (const Case& c : cases) {
    // Bytes pass through the narrow bridges unchanged, while UTF-8 turns into UTF-16 and back; the
    // last case's character needs a surrogate pair.
    EXPECT_EQ(kelda::kit::path_from_ansi(c.bytes).string(), c.bytes);
    EXPECT_EQ(kelda::kit::path_from_wide(c.wide).string(), c.bytes);
    EXPECT_EQ(kelda::kit::wide_path(c.bytes), c.wide);
    EXPECT_EQ(kelda::kit::narrow_path(c.wide), c.bytes);
  }
  // A byte that is not UTF-8 stays in the path as it is, but its wide form becomes U+FFFD, so
  // wide_path cannot restore it.
  EXPECT_EQ(kelda::kit::path_from_ansi("/tmp/jos\xE9").string(), "/tmp/jos\xE9");
  EXPECT_EQ(kelda::kit::wide_path("/tmp/jos\xE9"), u"/tmp/jos\uFFFD");
  EXPECT_TRUE(kelda::kit::path_from_ansi(nullptr).empty());
  EXPECT_TRUE(kelda::kit::path_from_wide(nullptr).empty());
}

}  // namespace
