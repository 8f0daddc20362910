#include "display/recording.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "display/numerics.h"
#include "display/window.h"

namespace ohmora::display {

namespace {

const char* OpName(TCanvasOp op) {
  switch (op) {
    case TCanvasOp::MoveTo:
      return "MoveTo";
    case TCanvasOp::Line:
      return "Line";
    case TCanvasOp::Polyline:
      return "Polyline";
    case TCanvasOp::Rectangle:
      return "Rectangle";
    case TCanvasOp::FillRect:
      return "FillRect";
    case TCanvasOp::Ellipse:
      return "Ellipse";
    case TCanvasOp::Pie:
      return "Pie";
    case TCanvasOp::Text:
      return "Text";
    case TCanvasOp::CopyImage:
      return "CopyImage";
    case TCanvasOp::CopyRect:
      return "CopyRect";
    case TCanvasOp::SetPen:
      return "SetPen";
    case TCanvasOp::SetBrush:
      return "SetBrush";
    case TCanvasOp::SetFont:
      return "SetFont";
    case TCanvasOp::SetAlign:
      return "SetAlign";
    case TCanvasOp::SetClip:
      return "SetClip";
  }
  return "?";
}

bool IsState(TCanvasOp op) {
  return op == TCanvasOp::SetPen || op == TCanvasOp::SetBrush || op == TCanvasOp::SetFont ||
         op == TCanvasOp::SetAlign || op == TCanvasOp::SetClip;
}

}  // namespace

std::string TCanvasCall::ToString() const {
  std::ostringstream s;
  s << OpName(Op) << "(";
  for (std::size_t i = 0; i < Args.size(); ++i) s << (i ? "," : "") << Args[i];
  if (!Text.empty()) s << (Args.empty() ? "" : ",") << '"' << Text << '"';
  s << ") pen " << Pen.Width << "/" << std::hex << Pen.Color << std::dec << " brush " << std::hex
    << Brush.Color << std::dec << (Brush.Style == TBrushStyle::Clear ? " clear" : "");
  if (Clip)
    s << " clip " << Clip->Left << "," << Clip->Top << "," << Clip->Right << "," << Clip->Bottom;
  return s.str();
}

TSize TRecordingCanvas::MeasureText(const std::string& text) {
  const int h = std::abs(Font().Height);
  const int w = std::max(1, RoundEven(0.6 * h));
  return {w * static_cast<int>(text.size()), h};
}

std::vector<TCanvasCall> TRecordingCanvas::Calls(TCanvasOp op) const {
  std::vector<TCanvasCall> out;
  for (const auto& c : Log)
    if (c.Op == op) out.push_back(c);
  return out;
}

int TRecordingCanvas::Count(TCanvasOp op) const {
  int n = 0;
  for (const auto& c : Log) n += c.Op == op;
  return n;
}

std::string TRecordingCanvas::Dump() const {
  std::string s;
  for (const auto& c : Log)
    if (!IsState(c.Op)) s += c.ToString() + "\n";
  return s;
}

void TRecordingCanvas::Record(TCanvasOp op, std::vector<int> args, std::string text) {
  if (IsState(op) && !RecordState) return;
  Log.push_back(
      {op, std::move(args), std::move(text), Pen(), Brush(), Font(), TextAlign(), Clip()});
}

void TRecordingCanvas::StateChanged(TState what) {
  switch (what) {
    case TState::Pen:
      Record(TCanvasOp::SetPen, {Pen().Width, static_cast<int>(Pen().Color)});
      break;
    case TState::Brush:
      Record(TCanvasOp::SetBrush, {static_cast<int>(Brush().Color)});
      break;
    case TState::Font:
      Record(TCanvasOp::SetFont, {Font().Height});
      break;
    case TState::Align:
      Record(TCanvasOp::SetAlign, {});
      break;
    case TState::Clip:
      if (Clip())
        Record(TCanvasOp::SetClip, {Clip()->Left, Clip()->Top, Clip()->Right, Clip()->Bottom});
      else
        Record(TCanvasOp::SetClip, {});
      break;
  }
}

void TRecordingCanvas::DoLine(TPoint from, TPoint to) {
  Record(TCanvasOp::Line, {from.X, from.Y, to.X, to.Y});
}

void TRecordingCanvas::DoMoveTo(TPoint to) {
  Record(TCanvasOp::MoveTo, {to.X, to.Y});
}

void TRecordingCanvas::DoPolyline(const std::vector<TPoint>& points) {
  std::vector<int> args;
  for (const auto& p : points) {
    args.push_back(p.X);
    args.push_back(p.Y);
  }
  Record(TCanvasOp::Polyline, std::move(args));
}

void TRecordingCanvas::DoRectangle(const TRect& r) {
  Record(TCanvasOp::Rectangle, {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::DoFillRect(const TRect& r) {
  Record(TCanvasOp::FillRect, {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::DoEllipse(const TRect& r) {
  Record(TCanvasOp::Ellipse, {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::DoPie(const TRect& b, TPoint s, TPoint e) {
  Record(TCanvasOp::Pie, {b.Left, b.Top, b.Right, b.Bottom, s.X, s.Y, e.X, e.Y});
}

void TRecordingCanvas::DoText(TPoint at, const std::string& text) {
  Record(TCanvasOp::Text, {at.X, at.Y}, text);
}

void TRecordingCanvas::DoCopyRect(TSurface&, const TRect& r) {
  Record(TCanvasOp::CopyRect, {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::DoCopyImage(TPoint at, TSurface& source) {
  Record(TCanvasOp::CopyImage, {at.X, at.Y, source.Width(), source.Height()});
}

void TRecordingHost::ResizeClient(int width, int height) {
  WidthV = width;
  HeightV = height;
  if (Attached) Attached->HandleResize();
}

void TRecordingHost::SetWidth(int px) {
  ResizeClient(px, HeightV);
}

void TRecordingHost::SetHeight(int px) {
  ResizeClient(WidthV, px);
}

std::unique_ptr<TSurface> TRecordingHost::CreateSurface(int width, int height) {
  SurfacesCreated.push_back({width, height});
  return std::make_unique<TRecordingSurface>(width, height);
}

void TRecordingHost::CopyToClipboard(TSurface& image) {
  ClipboardImages.push_back({image.Width(), image.Height()});
}

bool TRecordingHost::AskSaveFileName(const std::string& filter, const std::string& title,
                                     std::string& fileName) {
  LastFilter = filter;
  LastTitle = title;
  if (SaveAnswer.empty()) return false;
  fileName = SaveAnswer;
  return true;
}

bool TRecordingHost::SaveScreenBitmap(const std::string& fileName) {
  ScreenBitmaps.push_back(fileName);
  return true;
}

bool TRecordingHost::InputQuery(const std::string& caption, const std::string& prompt,
                                std::string& value) {
  LastCaption = caption;
  LastPrompt = prompt;
  LastDefault = value;
  if (!AnswerInput) return false;
  value = InputAnswer;
  return true;
}

}  // namespace ohmora::display
