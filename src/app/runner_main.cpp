// ohmora-run: the headless runner.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  CLI::App app{"Ohmora headless runner"};
  std::string casePath;
  app.add_option("case", casePath, "simulation case (.omc)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  std::fprintf(stderr, "Error: case reading is not available yet\n");
  return 1;
}
