/*
 * Turns a source file into a case on disk, with a script and a oneline beside it when there are
 * any. ImportCase checks the output name, gets the network from ReadSource, has BuildCase make the
 * texts, and writes them under temporary names. Renames then put the oneline and the script in
 * place before the case itself. The TPending guards remove the temporary files when an exception
 * cuts this short.
 */
#include "import/import_job.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "import/matpower_reader.h"
#include "import/raw_reader.h"
#include "util/errors.h"

namespace ohmora::import {
namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFileError("The file cannot be opened", path);
  std::ostringstream text;
  // An empty file sets the fail bit of text, not of in, so it comes back as an empty string.
  text << in.rdbuf();
  if (in.bad()) throw TFileError("The file cannot be read", path);
  return text.str();
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 may be, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Removes a file when the import does not get as far as keeping it.
struct TPending {
  fs::path Path;
  bool Keep = false;
  ~TPending() {
    if (Keep || Path.empty()) return;
    // The error_code overload does not throw on a failed removal, which matters in a destructor
    // that may run while another exception unwinds.
    std::error_code ec;
    fs::remove(Path, ec);
  }
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a full disk shows in the stream's state before it is tested.
  out.close();
  if (!out) throw TFileError("The case file cannot be written", path.string());
}

}  // namespace

// The extension wins over the content: only a name such as "case.txt" has its text searched for
// "mpc.", and without it counts as RAW.
TSourceFormat GuessFormat(const std::string& path, const std::string& text) {
  const std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".m") return TSourceFormat::Matpower;
  if (ext == ".raw") return TSourceFormat::Raw;
  return text.find("mpc.") != std::string::npos ? TSourceFormat::Matpower : TSourceFormat::Raw;
}

TSourceNetwork ReadSource(const std::string& path, TSourceFormat format, int rawRevision) {
  const std::string text = ReadWhole(path);
  if (format == TSourceFormat::Guess) format = GuessFormat(path, text);
  const std::string name = fs::path(path).filename().string();
  if (format == TSourceFormat::Matpower) return ReadMatpowerCase(text, path);
  return ReadRawCase(text, path, rawRevision);
}

TImportReport ImportCase(const TImportRequest& request) {
  const fs::path output(request.Output);
  // Its script and oneline are named after it, and the program opens only ".omc" files.
  if (Lower(output.extension().string()) != ".omc")
    throw TFileError("A simulation case is a file ending in .omc", request.Output);
  const TSourceNetwork net = ReadSource(request.Source, request.Format, request.RawRevision);
  // A bare "grid.omc" has an empty parent path, which is_directory would refuse.
  const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (!fs::is_directory(dir))
    throw TFileError("The folder of the case does not exist", request.Output);
  const std::string stem = output.stem().string();

  TImportOptions options = request.Options;
  const fs::path display = fs::path(output).replace_extension(".omd");
  if (request.Oneline) options.OnelineName = display.filename().string();
  std::string title = net.Title.empty() ? stem : net.Title;
  TImportReport report;
  report.Case = BuildCase(net, options, title, dir.string());

  // Everything goes under temporary names first; the case is renamed last.
  TPending caseTemp{fs::path(output).concat(".partial")};
  // The guard exists before the write, so a half-written file is removed too.
  WriteText(caseTemp.Path, report.Case.Text);
  TPending scriptTemp;
  const fs::path script = fs::path(output).replace_extension(".scp");
  if (!report.Case.Script.empty()) {
    scriptTemp.Path = fs::path(script).concat(".partial");
    WriteText(scriptTemp.Path, report.Case.Script);
  }
  TPending displayTemp;
  if (request.Oneline) {
    // The oneline is laid out from the case as it will stand, read from its temporary copy.
    displayTemp.Path = fs::path(display).concat(".partial");
    // The oneline writer needs a path ending in ".omc", which the ".partial" name lacks; this
    // second copy goes away at the end of the block.
    const fs::path readable = dir / (".import-" + stem + ".omc");
    TPending readableCopy{readable};
    WriteText(readable, report.Case.Text);
    request.Oneline(readable.string(), displayTemp.Path.string(), report.Case.HomeArea);
    fs::rename(displayTemp.Path, display);
    displayTemp.Keep = true;
    report.DisplayPath = display.string();
  }
  if (!report.Case.Script.empty()) {
    fs::rename(scriptTemp.Path, script);
    scriptTemp.Keep = true;
  } else {
    // A script left from an earlier case of the same name would play into this one.
    std::error_code ec;
    if (fs::remove(script, ec))
      report.Case.Summary.push_back("The script " + script.filename().string() +
                                    " of the earlier case of this name was removed");
  }
  fs::rename(caseTemp.Path, output);
  caseTemp.Keep = true;
  return report;
}

}  // namespace ohmora::import
