#include "util/messages.h"

#include "util/errors.h"

namespace ohmora {

void Report(TMessageSink& sink, const std::string& text, const std::string& caption, bool beep,
            bool fatal, int level) {
  if (level < 0 && !fatal) return;
  if (fatal) {
    // The boundary shows the message once; here we only make sure the log records the halt.
    if (beep) sink.Beep();
    sink.LogLine("Closing output files - halt requested");
    throw TFatalError(text, caption);
  }
  if (beep) sink.Beep();
  sink.ShowInfo(text + " " + caption);
}

void TStreamSink::ShowBox(const std::string& text, const std::string& caption) {
  if (!Boxes) return;
  // A box without a caption (ShowInfo) is its text alone.
  if (caption.empty())
    std::fprintf(Boxes, "%s\n", text.c_str());
  else
    std::fprintf(Boxes, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(Boxes);
}

void TStreamSink::LogLine(const std::string& text) {
  if (!Log) return;
  std::fprintf(Log, "%s\n", text.c_str());
}

}  // namespace ohmora
