// Everything of the COM runtime.
#pragma once

#include "com/bstr.h"
#include "com/catreg.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/module.h"
#include "com/registry.h"
#include "com/stream.h"
#include "com/types.h"
#include "com/variant.h"
