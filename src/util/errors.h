#pragma once
// Exceptions carry what a user needs to act on a failure; the boundary (a window command, the
// runner's main) turns them into a message. Nothing in the core ends the program.

#include <stdexcept>
#include <string>

namespace ohmora {

// Base of every error the program reports to its user.
class TOhmoraError : public std::runtime_error {
 public:
  TOhmoraError(std::string text, std::string caption = "Error")
      : std::runtime_error(text), Text(std::move(text)), Caption(std::move(caption)) {}
  std::string Text;     // the message as the user reads it
  std::string Caption;  // the message box caption
};

// A "fatal" message: where the original design ended the program, we unwind to the boundary.
class TFatalError : public TOhmoraError {
 public:
  using TOhmoraError::TOhmoraError;
};

// A case, script or display file that cannot be read. The message names the problem in the
// system's own words, followed by where it was found.
class TFileError : public TOhmoraError {
 public:
  TFileError(std::string message, std::string file, long line = 0, std::string field = {},
             std::string text = {})
      : TOhmoraError(Compose(message, file, line, field, text), "Error"),
        Message(std::move(message)),
        File(std::move(file)),
        Line(line),
        Field(std::move(field)),
        Offending(std::move(text)) {}

  std::string Message;    // the bare message, without the location
  std::string File;       // file name as given
  long Line;              // 1-based line number (or byte offset for binary files); 0 = unknown
  std::string Field;      // the field being read, when one was
  std::string Offending;  // the offending text, cut to a readable length

  static std::string Compose(const std::string& message, const std::string& file, long line,
                             const std::string& field, const std::string& text) {
    std::string s = message;
    if (!file.empty()) s += "\nFile: " + file;
    if (line > 0) s += ", line " + std::to_string(line);
    if (!field.empty()) s += "\nField: " + field;
    if (!text.empty()) {
      std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 && c != '\t') c = '?';
      s += "\nText: " + shown;
    }
    return s;
  }
};

}  // namespace ohmora
