// Everything of the XML services.
#pragma once

#include "xml/dom.h"
#include "xml/web_utility.h"
#include "xml/xml_constants.h"
#include "xml/xml_lists.h"
#include "xml/xml_object.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"
#include "xml/xml_utils.h"
#include "xml/xml_writer.h"
