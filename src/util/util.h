#pragma once
// The helpers every subsystem shares: number and clock-time formatting and parsing, small string
// functions, geometry and chart ranges, the wall clock, errors and the message sink.

#include "util/clock.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/geometry.h"
#include "util/messages.h"
#include "util/text.h"
#include "util/types.h"
