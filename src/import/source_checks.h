#pragma once
// Checks every source reader makes before its network is used: bus numbers unique, every
// generator and branch on buses that exist.

#include <string>

#include "import/source_network.h"

namespace ohmora::import {

// Throws a TFileError naming the file, the line of the offending record and its field.
void CheckReferences(const TSourceNetwork& net, const std::string& fileName);

}  // namespace ohmora::import
