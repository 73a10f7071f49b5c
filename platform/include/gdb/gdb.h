// Everything of the platform geodatabase.
#pragma once

#include "gdb/cursor.h"
#include "gdb/field.h"
#include "gdb/gdb_types.h"
#include "gdb/name.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
