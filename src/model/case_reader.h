#pragma once
// Reading a simulation case (".omc"): the network (buses, branches, areas, tie lines, up to the
// "END" line), then any "DYNAMICS", "CHANGES" and "OPTIONS" sections, then the script file of the
// same name (".scp") when one lies beside the case.
//
// A file that cannot be read is rejected with a TFileError whose Message is the reader's own
// text ("Maximum number of buses reached - Increase MXBus", "Line from ... not found ", ...) and
// which names the file, the line and the offending text. Nothing is changed by a rejected read:
// the settings passed in are only replaced when the whole case was read.

#include <functional>
#include <memory>
#include <string>

#include "model/power_system.h"
#include "model/settings.h"
#include "util/findings.h"
#include "util/messages.h"
#include "util/types.h"

namespace ohmora::model {

// Reads a script file into the case's event list (the script subsystem provides it). The case
// passes the offset -1: script times are taken as written.
using TScriptLoader =
    std::function<void(PowerSystem& system, const std::string& scriptPath, Extended timeOffset)>;

// fileName: the ".omc" file (its extension is matched whatever its case).
// readOptions: set when a case is opened afresh: the settings start from their defaults and the
//   OPTIONS section is read. Clear when the same case is restarted: the user's settings stay and
//   the OPTIONS section is skipped.
// settings: replaced on success by the settings the case asks for; the present frequency is set
//   to the scheduled frequency.
// sink: messages the readers show or log while reading.
// scriptLoader: called with the script file when one lies beside the case; may be empty.
// findings: when given, receives every line of the case file that is skipped or read otherwise
//   than it looks (unknown section headers, block names and keywords; see the section readers).
//   Reading is the same with or without it.
std::unique_ptr<PowerSystem> ReadCase(const std::string& fileName, bool readOptions,
                                      TSimSettings& settings, TMessageSink& sink,
                                      const TScriptLoader& scriptLoader = {},
                                      TFindings* findings = nullptr);

// The same for a case held in memory (no script is read with it): fileName names it in the
// messages, and its ".omd" is the default main oneline. The case import reads back what it
// built through here, before anything is on disk.
std::unique_ptr<PowerSystem> ReadCaseText(const std::string& text, const std::string& fileName,
                                          bool readOptions, TSimSettings& settings,
                                          TMessageSink& sink);

// The number of distinct branches in the areas' tie-line lists.
int TieLineCount(const PowerSystem& system);

}  // namespace ohmora::model
