// The classic engine's capabilities documents, one writer per WFS version. Each writes the whole
// document into the response stream; a failure is returned with the document partly written
// (the caller replaces it with an exception report).
#pragma once

#include "com/stream.h"
#include "com/types.h"

class Ostrel;

// The settings of the service that shape the 1.1.0 and 2.0.0 documents.
struct CapabilitiesOptions {
    bool enableTransactions = false;
    bool transactionsWithoutLocks = false;
    bool hasVersionedWorkspace = false;
    bool enableDefMaxFeatures = false;
    LONG defMaxFeaturesValue = 500;
    // 1 latitude first, 0 longitude first.
    LONG axisOrder110 = 1;
    LONG axisOrder200 = 1;
    // The stored-query file defines GetFeatureById, which the simple WFS conformance needs.
    bool hasGetFeatureById = false;

    static CapabilitiesOptions Of(Ostrel& service);
};

HRESULT WriteCapabilities100(Ostrel& service, IStream* stream);
HRESULT WriteCapabilities110(Ostrel& service, IStream* stream);
HRESULT WriteCapabilities200(Ostrel& service, IStream* stream);
// The same with the settings given (the service gives the texts and the tables).
HRESULT WriteCapabilities110(Ostrel& service, const CapabilitiesOptions& options, IStream* stream);
HRESULT WriteCapabilities200(Ostrel& service, const CapabilitiesOptions& options, IStream* stream);
