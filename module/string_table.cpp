// The library's string table: the numbered messages its classes report.
#include <algorithm>
#include <iterator>

#include "module/exports.h"

namespace {

// One row of the table. It is a plain aggregate of a number and a pointer to a string literal, so
// the whole table can be a compile-time constant that needs no construction at load and no freeing
// at unload. Concurrent lookups need no lock, because nothing writes to it.
struct Message {
    // The search key. Rows must stay sorted by it, because the lookup is a binary search: a row
    // inserted out of order could make its own message, or a neighbour's, impossible to find. Ids
    // must also be unique, since with two equal ids only the first row would be returned.
    unsigned id;
    // Some texts contain %s, as 12015 does: "Unsupported output format: %s." The lookup returns
    // the text exactly as stored, so filling in the value is left to whoever uses it. When editing
    // a text, keep its placeholder in step with the argument supplied. Long texts are written as
    // adjacent literals that the compiler joins, so the space at each join must be part of one of
    // the pieces.
    const char16_t* text;
};

// In ascending id order; ids without a message are absent.
constexpr Message kMessages[] = {
    {12004, u"TypeName is required if Filter is present in GET request."},
    {12007, u"Service configuration: an output directory is required for the WFS service."},
    {12008, u"Service configuration: a virtual directory is required for the WFS service."},
    {12009,
     u"The map document has duplicate layer names or two layers refer to the same feature class: "
     u"%s."},
    {12011, u"FeatureID and bbox are mutually exclusive in GET requests."},
    {12012, u"TypeName is mandatory if featureID isn't present in GET requests."},
    {12013, u"TypeName is required if bbox is present (GET requests)."},
    {12014,
     u"Bbox whose coordinates have more than two dimensions was found in GET request. Not "
     u"supported."},
    {12015, u"Unsupported output format: %s."},
    {12016, u"The feature type %s is not offered by this service."},
    {12017, u"The expected xml element %s was not found."},
    {12018, u"Xml element not expected %s."},
    {12019, u"GetFeature must contain at least one valid Query element."},
    {12020, u"The expected xml attribute %s was not found."},
    {12021, u"The query has no table."},
    {12022, u"The query has more than one table. Joins are not supported."},
    {12023, u"Dataset's coordinate system cant be described by a well known ID."},
    {12024, u"Filter and BBOX are mutually exclusive in GET request."},
    {12025,
     u"A query was issued against a table that is not registered with the geodatabase (%s)."},
    {12026, u"The filter has no children xml elements."},
    {12027, u"Unsupported filter - filter has more than one spatial operator."},
    {12028, u"Unsupported spatial operator."},
    {12029, u"Not logical operator with more than one operand."},
    {12030, u"Negating a spatial operator is not supported (eg Not Within)."},
    {12031, u"Oring a spatial operator is not supported (eg ... Or Within). Only \"And\"ing is."},
    {12032, u"Unregcognized comparison operator: %s."},
    {12033, u"Comparison operator with no children or a single child expression found."},
    {12034, u"IsBetween element has no children elements."},
    {12035, u"IsBetween element is invalid (no lower/upper boundary)."},
    {12036, u"IsLike element is invalid(%s)."},
    {12037, u"IsNull operator is missing the children PropertyName element."},
    {12038, u"The binary operator is invalid (%s)."},
    {12039, u"The logical operation is invalid (%s)."},
    {12040, u"The xml element name is invalid for a feature ID: %s."},
    {12041, u"The query uses mixed GmlObjectId and ID attributes."},
    {12042, u"The spatial operation is invalid (%s)."},
    {12043,
     u"The xml element is not an expression (%s). Expected Function, Literal, PropertyName,  Add, "
     u"Sub, Mul, or Div."},
    {12044, u"The table %s isn't registered with the geodatabase."},
    {12047,
     u"The table %s will not be exposed by the WFS in the simple features output format because it "
     u"is an annotation or dimension feature class."},
    {12048,
     u"The table %s will not be exposed by the WFS because it has an unsupported spatial reference "
     u"(can't be represented as an EPSG code)."},
    {12049,
     u"The table %s will not be exposed by the WFS because it has an unsupported dataset type."},
    {12050,
     u"The table %s will not be exposed by the WFS in the simple features level output format "
     u"because it has a not-nullable raster column."},
    {12051,
     u"The table %s will not be exposed by the WFS because it isn't registered with the "
     u"geodatabase."},
    {12053, u"Transaction request include features that are not locked."},
    {12054,
     u"Transaction request was imported successfully, but the lock could not be released (lockID = "
     u"%s). The lock should eventually expire but may cause temporary problems on clients "
     u"attempting to lock those features."},
    {12056,
     u"The table %s will not be exposed by the WFS because the SOC account is unable to open it."},
    {12057, u"Invalid DefaultLockExpiration value configuration."},
    {12058, u"Unexpected: published workspace isn't versioned."},
    {12059, u"Construct started."},
    {12060, u"Construct ended."},
    {12061, u"Invalid AxisOrderWFS10 value in configuration."},
    {12062, u"Invalid AxisOrderWFS11 value in configuration."},
    {12063, u"Invalid DetermineAxisOrderFromSRSNameFormat value in configuration."},
    {12064,
     u"The server succeeded processing the transaction, but failed generating the transaction "
     u"response."},
    {12066,
     u"The server failed stopping the edit operation that encloses importing the changes in a "
     u"transaction."},
    {12067,
     u"Transaction request failed because the server is too busy processing other transactions. "
     u"Please try again later."},
    {12068, u"Transaction request failed: import data changes operation failed."},
    {12069, u"Transaction request failed: reconcile operation failed."},
    {12070, u"Transaction request failed: stop editing operation failed."},
    {12071, u"Transaction request failed: start editing operation failed."},
    {12072,
     u"Transaction request failed unexpectedly: a feature in the request was updated since it was "
     u"locked. Acquiring a new lock and redoing the edits is required."},
    {12073,
     u"The table %s will not be exposed by the WFS because the SOC account doesn't have sufficient "
     u"permissions over it (unable to open)."},
    {12075, u"Filter and FeatureID are mutually exclusive in GET request."},
    {12076, u"The request contains an unrecognized WFS version number."},
    {12077, u"The Function operation is invalid (%s)."},
};

}  // namespace

// Returns the stored text itself and not a copy: the caller must neither change nor free it, and
// the pointer is valid only while the library stays loaded. An id without a row gives null, which
// callers have to test before reading the text.
const char16_t* KwResourceString(unsigned id) {
    // One past the last row. It doubles as the "nothing found" result of the search and must not
    // be dereferenced.
    const Message* end = std::end(kMessages);
    // Finds the first row whose id is not less than the one asked for, which need not be an exact
    // match. Asking for 12011 stops at the row 12011, asking for the absent 12010 stops at that
    // same row, and asking for 12078, above the last id 12077, gives end. The comparison takes a
    // row on the left and a bare id on the right, the order lower_bound calls it in.
    const Message* m = std::lower_bound(std::begin(kMessages), end, id,
                                        [](const Message& a, unsigned b) { return a.id < b; });
    // The end test has to come first, since m->id may not be read at end. The equality test then
    // turns down a mere neighbour: for 12005 the search stops at 12007, the ids differ, and the
    // result is null.
    return m != end && m->id == id ? m->text : nullptr;
}
