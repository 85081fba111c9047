// Natively there are no PE resources: the generator's files and the module's
// exports are checked directly.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "resource_reader.h"
#include "writer_output.h"

using namespace plugin;

namespace {

using resource_reader::Bytes;

// Compares each generated file with the writer's output and looks up, in the loaded library, the
// entry names that both property lists give. ReadFile returns an empty result for a file it cannot
// open as well as for an empty one, and the test rejects that before comparing.
Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  std::uint8_t buffer[4096];
  // A block may be shorter than the buffer, so n bytes are appended, and the loop ends when
  // nothing more is read.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

TEST(GeneratedFilesTest, HoldExactlyTheWriterOutput) {
  for (const GeneratedResource& resource : kGeneratedResources) {
    const std::string path = std::string(ORVEL_GENERATED_RESOURCE_DIR) + "/" + std::string(resource.fileName);
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file, WriterOutput(resource.type, resource.id));
  }
}

TEST(NativeModuleTest, ExportsTheEntriesThePropertyListsName) {
  // RTLD_NOW resolves the functions the module needs at once, so an undefined one fails here and
  // not at a later call.
  void* library = dlopen(ORVEL_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (std::int32_t id : {16000, 17000}) {
    const auto list = resource_reader::ParsePropertyList(WriterOutput("PIPL", id));
    const auto* entry = resource_reader::FindProperty(list, "8664");
    ASSERT_NE(entry, nullptr) << id;
    const std::string name = resource_reader::TerminatedStringOf(entry->data).text;
    EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace
