// Everything of the platform geometry: interfaces, type codes and class ids.
#pragma once

#include "geometry/arrays.h"
#include "core/clone.h"
#include "geometry/clsids.h"
#include "geometry/collections.h"
#include "geometry/envelope.h"
#include "geometry/geometry.h"
#include "geometry/point.h"
#include "geometry/shapes.h"
#include "geometry/spatial_reference.h"
