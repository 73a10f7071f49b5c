// Shared pieces of the engine tests: a configuration set, the host's server object over a data
// source, and one request answered through HandleRequest.
#pragma once

#include "support/test_paths.h"
#include <string>
#include <utility>
#include <vector>

#include "com/types.h"
#include "core/property_set.h"
#include "server/server.h"
#include "wfs2/engine/wfs2_server.h"

using ConfigPairs = std::vector<std::pair<std::u16string, std::u16string>>;

ComPtr<IPropertySet> MakeConfig(const ConfigPairs& pairs);

// The host's server object of a map service over every table of data.
ComPtr<IServerObject> ServerObjectForData(const std::string& data);

struct EngineAnswer {
    std::u16string contentType;
    std::u16string responseProperties;
    LONG responseType = -1;
    bool hasBody = false;
    std::string body;  // UTF-8
};

// One GET (queryString) or POST (body) request through a new engine.
EngineAnswer AnswerRequest(IUnknown* serverObject, IPropertySet* config, bool get,
                           const std::u16string& text);

// Text between the first exceptionText element's tags (CDATA markers dropped); empty if none.
std::string FirstExceptionText(const std::string& body);

// The GeoPackage fixture written once per test binary.
const std::string& FixturePath();
inline const std::string kNaturalEarth = TestPath("data/natural-earth.gpkg");
