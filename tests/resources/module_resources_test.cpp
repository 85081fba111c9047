// The built ORVEL.7XN, loaded as the host loads it, read through the Win32
// resource API only.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "about_text.h"
#include "orvel_version.h"
#include "resource_reader.h"
#include "writer_output.h"

using namespace plugin;

namespace {

using resource_reader::Bytes;

// 1033 is 0x0409, the language that also appears in the version block's Translation value and in
// its 040904B0 key.
constexpr WORD kEnglishUnitedStates = 1033;

std::wstring ModulePath() {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  // Keeps the folder with its separator: in C:\t\a.exe the last separator is at 4, so 5 characters
  // stay. With no separator, npos + 1 wraps to 0 and only the bare file name is left to load.
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"ORVEL.7XN";
}

// Widens byte by byte with no code page conversion, so it expects ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The library is loaded once per suite and shared through the static `module`. A derived fixture
// forms a suite of its own, so it loads and frees the library again.
class ModuleResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With this flag Windows looks for the library's own dependencies in the library's folder. It
    // needs a full path, which ModulePath builds from the executable's. A failed load leaves null,
    // which SetUp turns into a failure of each test.
    module = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  static void TearDownTestSuite() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }
  void SetUp() override { ASSERT_NE(module, nullptr) << "cannot load ORVEL.7XN, error " << GetLastError(); }

  // The resource's bytes; empty when it is missing.
  static Bytes Resource(const wchar_t* type, int id) {
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), kEnglishUnitedStates);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (bytes == nullptr) return {};
    // The locked pointer leads into the mapped module and needs no release. Copying the bytes out
    // lets them be used without regard to the module's lifetime.
    return Bytes(bytes, bytes + SizeofResource(module, found));
  }

  static HMODULE module;
};

HMODULE ModuleResourcesTest::module = nullptr;

// ---- What the module carries, and nothing else ----

using Entry = std::tuple<std::wstring, std::wstring, WORD>;  // type, name, language

std::wstring NameOf(LPCWSTR name) {
  // An integer id travels in the pointer itself and must not be dereferenced. It becomes text such
  // as #16000, so that numbered and named resources can share one set.
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

// Last step of a chain in which OnType lists the names, OnName the languages, and this records
// each triple. `out` carries the set's address through all three. The names are copied into
// strings here, as the pointers are only lent to the callback. Returning TRUE keeps an enumeration
// going.
BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR out) {
  reinterpret_cast<std::set<Entry>*>(out)->insert({NameOf(type), NameOf(name), language});
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out) {
  EnumResourceLanguagesW(module, type, name, OnLanguage, out);
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR out) {
  EnumResourceNamesW(module, type, OnName, out);
  return TRUE;
}

TEST_F(ModuleResourcesTest, CarriesExactlyItsResourcesInUsEnglish) {
  std::set<Entry> found;
  EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&found));
  // Comparing whole sets catches a surplus resource as well as a missing one, and makes the order
  // of enumeration irrelevant.
  const std::set<Entry> expected = {
      {L"PIPL", L"#16000", 1033}, {L"PIPL", L"#17000", 1033}, {L"AETE", L"#128", 1033},
      {L"AETE", L"#129", 1033},   {L"EXVW", L"#16000", 1033}, {L"#5", L"#16000", 1033},  // dialog
      {L"#6", L"#7", 1033},       {L"#6", L"#1001", 1033},                               // string blocks
      {L"#16", L"#1", 1033},                                                             // version
  };
  EXPECT_EQ(found, expected);
}

// ---- The generated resources: byte for byte what the writer makes ----

struct GeneratedCase {
  // The wide form goes to the resource API; the narrow `typeName` goes to WriterOutput and into
  // the test's name.
  const wchar_t* type;
  const char* typeName;
  int id;
};

class GeneratedResourceTest : public ModuleResourcesTest, public ::testing::WithParamInterface<GeneratedCase> {};

TEST_P(GeneratedResourceTest, EqualsTheWriterOutput) {
  const GeneratedCase& c = GetParam();
  const Bytes expected = WriterOutput(c.typeName, c.id);
  // WriterOutput answers an unknown type or id with an empty vector, and Resource does the same
  // for a missing resource. Without this check two empty results would count as equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Resource(c.type, c.id), expected);
}

INSTANTIATE_TEST_SUITE_P(All, GeneratedResourceTest,
                         ::testing::Values(GeneratedCase{L"PIPL", "PIPL", 16000}, GeneratedCase{L"PIPL", "PIPL", 17000},
                                           GeneratedCase{L"AETE", "AETE", 128}, GeneratedCase{L"AETE", "AETE", 129},
                                           GeneratedCase{L"EXVW", "EXVW", 16000}),
                         [](const auto& info) {
                           // Yields names such as PIPL16000. gtest wants them unique within the
                           // suite and made of letters, digits and underscores.
                           return std::string(info.param.typeName) + std::to_string(info.param.id);
                         });

TEST_F(ModuleResourcesTest, PropertyListsNameTheModulesExports) {
  for (int id : {16000, 17000}) {
    // `entry` below points into this list, so the list has to stay alive while it is used.
    const auto list = resource_reader::ParsePropertyList(Resource(L"PIPL", id));
    const auto* entry = resource_reader::FindProperty(list, "8664");
    ASSERT_NE(entry, nullptr) << id;
    const std::string name = resource_reader::TerminatedStringOf(entry->data).text;
    EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << name;
  }
}

// ---- The about box's dialog template ----

struct Reader16 {
  // Held by reference, so the bytes must outlive the reader.
  const Bytes& bytes;
  std::size_t at = 0;
  bool failed = false;
  std::uint16_t Word() {
    // A failed read returns 0 and does not advance, and nothing resets `failed`. A test can
    // therefore make a long series of reads and check the flag once at the end.
    if (at + 2 > bytes.size()) {
      failed = true;
      return 0;
    }
    const std::uint16_t value = std::uint16_t(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return value;
  }
  std::uint32_t Dword() {
    // The low word is read in a statement of its own because the operands of | have no fixed order
    // of evaluation. The bytes C0 00 00 80 give 0x00C0, then 0x8000, and together 0x800000C0.
    const std::uint32_t low = Word();
    return low | std::uint32_t(Word()) << 16;
  }
  std::wstring String() {
    std::wstring text;
    // The terminator is consumed but not stored. Running off the end also stops the loop, since
    // Word then returns 0.
    for (std::uint16_t c = Word(); c != 0 && !failed; c = Word()) text.push_back(wchar_t(c));
    return text;
  }
  // Rounds up relative to the start of the resource: 10 becomes 12, and 12 stays. The result may
  // lie past the end, which the next Word reports.
  void AlignTo4() { at = (at + 3) / 4 * 4; }
};

struct DialogItem {
  std::uint32_t style, exStyle;
  std::int16_t x, y, cx, cy;
  std::uint16_t id;
  std::uint16_t classMarker, classOrdinal;
  std::wstring text;
  std::uint16_t extraBytes;
};

TEST_F(ModuleResourcesTest, DialogTemplate) {
  const Bytes bytes = Resource(MAKEINTRESOURCEW(5), 16000);
  ASSERT_FALSE(bytes.empty());
  Reader16 r{bytes};
  // Each read moves the reader on, so the checks from here to the font name must keep the
  // template's field order.
  EXPECT_EQ(r.Dword(), 0x800000C0u);  // style
  EXPECT_EQ(r.Dword(), 0u);           // extended style
  const std::uint16_t count = r.Word();
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::int16_t(r.Word()), 0);  // x
  EXPECT_EQ(std::int16_t(r.Word()), 0);  // y
  EXPECT_EQ(std::int16_t(r.Word()), 195);
  EXPECT_EQ(std::int16_t(r.Word()), 92);
  // Menu, class and caption have variable length; a single zero word stands for an absent one.
  EXPECT_EQ(r.Word(), 0);      // no menu
  EXPECT_EQ(r.Word(), 0);      // default class
  EXPECT_EQ(r.String(), L"");  // caption
  // Point size and font name are present only because the style includes DS_SETFONT, 0x40.
  EXPECT_EQ(r.Word(), 8);      // points
  EXPECT_EQ(r.String(), L"MS Sans Serif");

  const std::wstring texts[5] = {L"Orvel and Difference Orvel", Wide(ORVEL_LEGAL_NOTICE), Wide(ORVEL_VERSION_LINE),
                                 Wide(ORVEL_CREDIT_AUTHOR), Wide(ORVEL_CREDIT_ORIGIN)};
  const std::int16_t ys[5] = {10, 25, 40, 60, 75};
  // `count` comes from the resource, so the second condition keeps `i` within `texts` and `ys` if
  // it is larger than 5.
  for (int i = 0; i < count && i < 5; ++i) {
    SCOPED_TRACE(i);
    // Items start on 4-byte boundaries, while the strings before them can end on any even offset.
    r.AlignTo4();
    DialogItem item{};
    item.style = r.Dword();
    item.exStyle = r.Dword();
    item.x = std::int16_t(r.Word());
    item.y = std::int16_t(r.Word());
    item.cx = std::int16_t(r.Word());
    item.cy = std::int16_t(r.Word());
    item.id = r.Word();
    item.classMarker = r.Word();
    item.classOrdinal = r.Word();
    item.text = r.String();
    item.extraBytes = r.Word();
    // WS_CHILD, WS_VISIBLE and WS_GROUP with SS_CENTER: visible, centred text.
    EXPECT_EQ(item.style, 0x50020001u);
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.x, 5);
    EXPECT_EQ(item.y, ys[i]);
    EXPECT_EQ(item.cx, 185);
    EXPECT_EQ(item.cy, 12);
    EXPECT_EQ(item.id, 0xFFFF);
    // 0xFFFF announces that a predefined class follows as an ordinal instead of a name; 0x0082 is
    // the static control.
    EXPECT_EQ(item.classMarker, 0xFFFF);
    EXPECT_EQ(item.classOrdinal, 0x0082);
    EXPECT_EQ(item.text, texts[i]);
    EXPECT_EQ(item.extraBytes, 0);
  }
  EXPECT_FALSE(r.failed);
  // No alignment follows the last item, so the template must end exactly at that item's
  // extra-bytes word, without padding.
  EXPECT_EQ(r.at, bytes.size());
}

// ---- The string table ----

TEST_F(ModuleResourcesTest, StringTableHoldsExactlyTheTwoStrings) {
  struct Block {
    int block;
    int slot;
    std::wstring text;
  };
  // Windows stores string n in block n / 16 + 1 at slot n % 16: 100 lies in block 7 at slot 4, and
  // 16001 in block 1001 at slot 1.
  const Block blocks[] = {
      {7, 100 % 16, L"$$$/Orvel/String100/Orvel=Orvel"},
      {1001, 16001 % 16, L"$$$/Orvel/String16001/Sorry=Sorry, this filter requires^nKestrum 2.5 specific features."},
  };
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.block);
    const Bytes bytes = Resource(MAKEINTRESOURCEW(6), b.block);
    ASSERT_FALSE(bytes.empty());
    Reader16 r{bytes};
    // A block always holds 16 strings, each a length word and that many characters without a
    // terminator. An unused slot is just a zero length, so the slots must be walked in order to
    // find any one of them.
    for (int slot = 0; slot < 16; ++slot) {
      const std::uint16_t length = r.Word();
      std::wstring text;
      for (std::uint16_t i = 0; i < length; ++i) text.push_back(wchar_t(r.Word()));
      EXPECT_EQ(text, slot == b.slot ? b.text : L"") << "slot " << slot;
    }
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.at, bytes.size());
  }
}

TEST_F(ModuleResourcesTest, LoadStringFindsBothStrings) {
  wchar_t buffer[256];
  ASSERT_GT(LoadStringW(module, 100, buffer, 256), 0);
  EXPECT_EQ(std::wstring(buffer), L"$$$/Orvel/String100/Orvel=Orvel");
  ASSERT_GT(LoadStringW(module, 16001, buffer, 256), 0);
  EXPECT_EQ(std::wstring(buffer),
            L"$$$/Orvel/String16001/Sorry=Sorry, this filter requires^nKestrum 2.5 specific features.");
  // LoadStringW returns 0 for an absent string. 99 and 101 share block 7 with string 100, and
  // 16000 and 16002 share block 1001 with 16001, so these find empty slots; 0 and 1 belong to
  // block 1, which the module does not have.
  for (UINT absent : {0u, 1u, 99u, 101u, 16000u, 16002u})
    EXPECT_EQ(LoadStringW(module, absent, buffer, 256), 0) << absent;
}

// ---- The version block ----

struct VersionNode {
  std::wstring key;
  std::uint16_t type = 0;
  // Counted in characters when `type` is 1 (text), otherwise in bytes.
  std::uint16_t valueLength = 0;
  Bytes value;
  std::vector<VersionNode> children;
};

// wLength, wValueLength, wType, key, padding, value, padding, children.
bool ParseVersionNode(const Bytes& bytes, std::size_t at, VersionNode& node) {
  // The reader runs over the whole resource from `at`, not over a slice, so that AlignTo4 rounds
  // offsets from the resource's start.
  Reader16 r{bytes, at};
  const std::uint16_t length = r.Word();
  const std::size_t end = at + length;
  // Six bytes are the three header words. The minimum also guarantees that the child loop below
  // advances with each child and so comes to an end.
  if (length < 6 || end > bytes.size()) return false;
  node.valueLength = r.Word();
  node.type = r.Word();
  node.key = r.String();
  r.AlignTo4();
  // A text value of 6 characters takes 12 bytes; a binary length is used as it stands.
  const std::size_t valueBytes = node.type == 1 ? std::size_t(node.valueLength) * 2 : node.valueLength;
  // Must come before the copy, whose iterators would otherwise run outside the node. On any
  // failure `node` may be left partly filled.
  if (r.failed || r.at + valueBytes > end) return false;
  node.value.assign(bytes.begin() + std::ptrdiff_t(r.at), bytes.begin() + std::ptrdiff_t(r.at + valueBytes));
  r.at += valueBytes;
  r.AlignTo4();
  while (r.at < end) {
    VersionNode child;
    if (!ParseVersionNode(bytes, r.at, child)) return false;
    // The node does not keep its total length, so it is read again here. The child has just
    // parsed, so both bytes are in range.
    const std::size_t childLength = std::size_t(bytes[r.at] | bytes[r.at + 1] << 8);
    node.children.push_back(child);
    // A child's length leaves out the padding after it: one at 40 with length 30 ends at 70, and
    // the next starts at 72.
    r.at = (r.at + childLength + 3) / 4 * 4;
  }
  return true;
}

std::wstring TextValue(const VersionNode& node) {
  std::wstring text;
  // Testing i + 1 avoids an underflow on an empty value and ignores an odd last byte.
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    const wchar_t c = wchar_t(node.value[i] | node.value[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Two 16-bit numbers to a DWORD: version 1.2.3 would give 0x00010002 here and 0x00030000 below,
// with the fourth number 0.
constexpr DWORD kVersionMs = (ORVEL_VERSION_MAJOR << 16) | ORVEL_VERSION_MINOR;
constexpr DWORD kVersionLs = ORVEL_VERSION_PATCH << 16;

TEST_F(ModuleResourcesTest, VersionBlockFixedPart) {
  const std::wstring path = ModulePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The returned pointer leads into `info`, so the buffer must stay alive and unresized while the
  // results are used.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  ASSERT_EQ(fixedSize, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionMs);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLs);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionMs);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLs);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  // 0x4 is VOS__WINDOWS32, and the 0x2 below is VFT_DLL.
  EXPECT_EQ(fixed->dwFileOS, 0x4u);
  EXPECT_EQ(fixed->dwFileType, 0x2u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  DWORD* translation = nullptr;
  UINT translationSize = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &translationSize));
  ASSERT_EQ(translationSize, 4u);
  EXPECT_EQ(*translation, 0x04B00409u);  // language 0x0409, code page 0x04B0

  // FileDescription is not in this table; the test of the key order checks its text.
  const std::pair<const wchar_t*, std::wstring> values[] = {
      {L"CompanyName", Wide(ORVEL_MAKER)},
      {L"FileVersion", Wide(ORVEL_FILE_VERSION)},
      {L"InternalName", L"Orvel"},
      {L"LegalCopyright", Wide(ORVEL_LEGAL_NOTICE)},
      {L"OriginalFilename", L"ORVEL.7XN"},
      {L"ProductName", L"Kestrum"},
      {L"ProductVersion", Wide(ORVEL_VERSION_TEXT)},
  };
  for (const auto& [key, text] : values) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The table's key is language then code page in hexadecimal, matching the translation checked
    // above.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << key;
    // The text is read up to its NUL, so `length` plays no part in the comparison.
    EXPECT_EQ(std::wstring(value), text);
  }
}

TEST_F(ModuleResourcesTest, VersionBlockStringKeysInOrder) {
  // Queries by path cannot show the order of the keys or reveal surplus ones, so this test walks
  // the raw block.
  const Bytes bytes = Resource(MAKEINTRESOURCEW(16), 1);
  ASSERT_FALSE(bytes.empty());
  VersionNode root;
  ASSERT_TRUE(ParseVersionNode(bytes, 0, root));
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  EXPECT_EQ(root.valueLength, sizeof(VS_FIXEDFILEINFO));
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].key, L"StringFileInfo");
  EXPECT_EQ(root.children[1].key, L"VarFileInfo");

  ASSERT_EQ(root.children[0].children.size(), 1u);
  const VersionNode& table = root.children[0].children[0];
  EXPECT_EQ(table.key, L"040904B0");
  const wchar_t* keys[] = {L"CompanyName",    L"FileDescription",  L"FileVersion", L"InternalName",
                           L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"};
  // Has to be fatal, as the loop and the check after it index the children directly.
  ASSERT_EQ(table.children.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(table.children[i].key, keys[i]);
    EXPECT_EQ(table.children[i].type, 1) << i;
    EXPECT_FALSE(TextValue(table.children[i]).empty()) << i;
  }
  EXPECT_EQ(TextValue(table.children[1]), Wide(ORVEL_FILE_DESCRIPTION));

  ASSERT_EQ(root.children[1].children.size(), 1u);
  const VersionNode& translation = root.children[1].children[0];
  EXPECT_EQ(translation.key, L"Translation");
  // The same translation as raw bytes: two little-endian words, 0x0409 and then 0x04B0.
  EXPECT_EQ(translation.value, (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

}  // namespace
