// Build step: writes the bytes of every generated resource into the files that
// orvel.rc includes. Usage: generate_resources OUTPUT_DIRECTORY
#include <cstdio>
#include <string>

#include "resources/generated_resources.h"

// Writes each prebuilt resource to its own file in the given directory and stops at the first
// failure, leaving the files already written. The exit code is 2 for wrong usage, 1 for a failure
// and 0 otherwise.
static bool WriteFile(const std::string& path, const plugin::ResourceBytes& resource) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::size_t written = std::fwrite(resource.bytes.data(), 1, std::size_t(resource.size), file);
  const bool closed = std::fclose(file) == 0;
  // fclose flushes what is still buffered, so a write error may show up only there.
  return written == std::size_t(resource.size) && closed;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const plugin::GeneratedResource& resource : plugin::kGeneratedResources) {
    const std::string path = std::string(argv[1]) + "/" + std::string(resource.fileName);
    if (resource.bytes.failed || !WriteFile(path, resource.bytes)) {
      std::fprintf(stderr, "generate_resources: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
