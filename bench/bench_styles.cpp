// The native side of the page's speed comparison (bench/web): whole runs of
// the plain filter over a square 8-bit grey document in each style, through
// the host library with tiles delivered in place, with the module of this
// build (the widest instructions the processor has) and the one built as a
// processor without AVX2 runs it (SSE2). Prints one line per case:
//   STYLE PATH MILLISECONDS   (the median of the runs)
// Usage: bench_styles [SIDE [RUNS]]   (default 4096 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"

int main(int argc, char** argv) {
  const std::int32_t side = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::pair<const char*, std::string> paths[] = {{"best", host::DefaultModulePath()},
                                                       {"sse2", ORVEL_SSE2_MODULE_PATH}};
  for (const char* style : {"additive", "centred"}) {
    for (const auto& [name, file] : paths) {
      host::Module module;
      if (const host::Problem failure = host::LoadModule(file, module)) {
        std::fprintf(stderr, "bench_styles: %s: %s\n", file.c_str(), failure.reason.c_str());
        return 1;
      }
      host::Host* host = host::CreateHost(module, host::MakeDocument(side, side, 1, 8, 1));
      host::Settings& settings = host::HostSettings(host);
      settings.protectUnlockedBuffers = false;
      settings.delivery = host::TileDelivery::inPlace;
      settings.altDown = std::string(style) == "centred";
      settings.recorded.present = true;
      settings.recorded.items = {{host::kSeedKey, 1}};
      std::vector<double> ms;
      for (int i = 0; i <= runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        const host::SelectorResults run = host::RunFilter(host, host::Filter::plain);
        const auto end = std::chrono::steady_clock::now();
        if (run.finish != 0 || run.continue_ != 0 || run.start != 0) {
          std::fprintf(stderr, "bench_styles: the run failed\n");
          return 1;
        }
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(end - begin).count());  // the first warms up
      }
      std::sort(ms.begin(), ms.end());
      std::printf("%s %s %.3f\n", style, name, ms[ms.size() / 2]);
      host::DestroyHost(host);
      host::UnloadModule(module);
    }
  }
  return 0;
}
