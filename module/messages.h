// Numbered messages of the string table, and detail lines for the server log.
#pragma once

#include "com/types.h"
#include "core/bstring.h"

// The message messageId of the resource module with its "%s" replaced by argument ("%%" gives
// "%"); an id without a message gives an empty text. Pass the result to ReportError as its text,
// with message id 0.
BString LoadFormattedMessage(unsigned messageId, const OLECHAR* argument);

// One detail line of the server log: level 100, code 92008.
void LogServerMessage(const OLECHAR* tag, const OLECHAR* text);
