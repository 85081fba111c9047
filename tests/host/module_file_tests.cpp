// What the module file itself declares to the system loader.
#include <gtest/gtest.h>

#include "host/host.h"

#ifdef _WIN32
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// Loads the module and reads its headers where the loader mapped them. The pointers base and nt
// point into that mapping, so they are good only until TearDown unloads it.
class ModuleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::LoadModule(host::DefaultModulePath(), module).reason, "");
    // On Windows a module handle is the address of the mapped image, which starts with the DOS
    // header; e_lfanew there gives the offset of the NT headers.
    base = static_cast<const std::uint8_t*>(module.library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  }
  void TearDown() override { host::UnloadModule(module); }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt->OptionalHeader.DataDirectory[index]; }
  // Takes an address relative to the image base, as the mapped tables hold them, not an offset in
  // the file.
  const char* Text(DWORD rva) const { return reinterpret_cast<const char*>(base + rva); }

  host::Module module;
  const std::uint8_t* base = nullptr;
  const IMAGE_NT_HEADERS64* nt = nullptr;
};

TEST_F(ModuleFileTest, Is64BitDll) {
  // The machine field lies at the same place in 32-bit and 64-bit headers, so this check holds
  // even though nt assumes the 64-bit form.
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

// The tests run against the file that ships: no symbols or debug sections, a
// .gnu_debuglink naming its debug file, no link time in its header. Long
// section names ("/4") are offsets into the string table after the symbols,
// which is not mapped: they are read from the file.
TEST_F(ModuleFileTest, IsTheStrippedReleaseFile) {
  EXPECT_EQ(nt->FileHeader.TimeDateStamp, 0u);
  EXPECT_EQ(nt->FileHeader.NumberOfSymbols, 0u);
  // Binary mode matters: text mode would translate line ends and shift every offset used below.
  std::ifstream file(host::DefaultModulePath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A COFF symbol record takes 18 bytes and the string table follows the last one. With no symbols
  // it starts right at PointerToSymbolTable, and "/4" means the text 4 bytes into it.
  const std::size_t strings = std::size_t(nt->FileHeader.PointerToSymbolTable) + 18u * nt->FileHeader.NumberOfSymbols;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  std::set<std::string> names;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    // The name field has 8 bytes and no terminator when full, hence the bounded length.
    std::string name(reinterpret_cast<const char*>(section[i].Name),
                     strnlen(reinterpret_cast<const char*>(section[i].Name), 8));
    if (name[0] == '/') {
      const std::size_t at = strings + std::size_t(std::stoul(name.substr(1)));
      ASSERT_LT(at, bytes.size()) << name;
      name = bytes.c_str() + at;
    }
    names.insert(name);
  }
  EXPECT_TRUE(names.count(".gnu_debuglink"));
  // Searching backwards from position 0 can match only at the start, so 0 means the name begins
  // with ".debug"; ".gnu_debuglink" does not and passes.
  for (const std::string& name : names) EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
}

TEST_F(ModuleFileTest, ExportsExactlyTheTwoEntriesUnderItsOwnName) {
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  EXPECT_STREQ(Text(exports->Name), "ORVEL.7XN");
  // Fatal, because names[0] and names[1] are read below.
  ASSERT_EQ(exports->NumberOfNames, 2u);
  // Counts functions as well as names, so an export by ordinal alone would show too.
  EXPECT_EQ(exports->NumberOfFunctions, 2u);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // The export name table is sorted, so DIFFERENCE comes before PLAIN.
  EXPECT_STREQ(Text(names[0]), "DIFFERENCE_ORVEL_ENTRY");
  EXPECT_STREQ(Text(names[1]), "PLAIN_ORVEL_ENTRY");
}

TEST_F(ModuleFileTest, ImportsTheSupportLibraryByNameAndNoRuntimeDll) {
  std::set<std::string> libraries;
  std::set<std::string> support;
  std::set<std::string> runtime;
  const auto* desc =
      reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
  // A descriptor of zeros ends the import table.
  for (; desc->Name != 0; ++desc) {
    std::string name = Text(desc->Name);
    // Windows ignores case in library names, so they are compared in capitals.
    for (char& c : name) c = char(toupper(c));
    libraries.insert(name);
    // Function names are gathered for these two libraries only; for others the library name is
    // enough.
    std::set<std::string>* names = name == "KSTLINK.DLL" ? &support : name == "MSVCRT.DLL" ? &runtime : nullptr;
    if (names == nullptr) continue;
    // The loader overwrites the FirstThunk table with addresses, so the names are read from
    // OriginalFirstThunk.
    for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + desc->OriginalFirstThunk);
         thunk->u1.AddressOfData != 0; ++thunk)
      names->insert(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
  }
  // The noise draws from the runtime's own generator, as the editor's other modules see it.
  EXPECT_TRUE(runtime.count("srand"));
  EXPECT_TRUE(runtime.count("rand"));
  EXPECT_TRUE(libraries.count("KSTLINK.DLL"));
  for (const std::string& name : libraries)
    EXPECT_TRUE(name == "KSTLINK.DLL" || name == "KERNEL32.DLL" || name == "USER32.DLL" || name == "MSVCRT.DLL")
        << name;
  // This is an upper limit: a listed function may be absent without failing, apart from the two
  // required below.
  for (const std::string& name : support)
    EXPECT_TRUE(name == "NewHandle" || name == "TickCount" || name == "HostAllocateBuffer" ||
                name == "HostLockBuffer" || name == "HostUnlockBuffer" || name == "HostFreeBuffer" ||
                name == "UtilReadDescriptors" || name == "UtilWriteDescriptors")
        << name;
  EXPECT_TRUE(support.count("NewHandle"));
  EXPECT_TRUE(support.count("TickCount"));
}

}  // namespace
#endif
