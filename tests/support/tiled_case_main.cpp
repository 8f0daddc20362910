// ohmora-tiled-case: writes the tiled large case of the tests and benchmarks as a MATPOWER case,
// to be imported like any other (ohmora-import OUT.m -o CASE.omc).
//
//   ohmora-tiled-case -o OUT.m [--source CASE.m] [--tiles N] [--ties N]
//
// Exit status: 0 written, 1 the source could not be read or the output not written (the reason
// on standard error), 2 a usage error.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "support/tiled_case.h"

int main(int argc, char** argv) {
  CLI::App app{"Copies of a MATPOWER case joined by tie lines into one large case"};
  std::string source = std::string(OHMORA_SHARED_DIR) + "/cases/matpower/case2383wp.m";
  std::string output;
  int tiles = 5, ties = 3;
  app.add_option("-o,--output", output, "MATPOWER case to write (.m)")->required();
  app.add_option("--source", source, "MATPOWER case to copy (the shared case2383wp.m)");
  app.add_option("--tiles", tiles, "number of copies, each an area (5)")->check(CLI::Range(1, 40));
  app.add_option("--ties", ties, "tie lines between neighbouring copies (3)")
      ->check(CLI::Range(1, 50));
  CLI11_PARSE(app, argc, argv);
  try {
    const ohmora::test::TTiledCase c =
        ohmora::test::WriteTiledMatpowerCase(source, output, tiles, ties);
    std::printf("%s: %d buses, %d generators, %d branches of which %d tie lines\n", output.c_str(),
                c.Buses, c.Generators, c.Branches, c.Ties);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmora-tiled-case: %s\n", e.what());
    return 1;
  }
  return 0;
}
