/*
 * Copies one feature type from a remote WFS into a GeoPackage table. The steps build on each
 * other: the capabilities supply the type names and their reference systems, the schema supplies
 * the fields, the fields shape the new table, and GetFeature fills it. The arguments, the type
 * name and the box are checked before the table is made, so a mistake there leaves no file. A
 * failure while loading removes what the run created.
 */
#include "fetch_command.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "../client/wfs_client_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/record_copier.h"
#include "gdb/workspace.h"
#include "geometry/clsids.h"
#include "geometry/envelope.h"
#include "gml/gml_utils.h"
#include "service_object.h"
#include "xml/web_utility.h"

namespace {

constexpr CLSID kClsidWFSClient = KwGuid("D249CECE-8262-4103-99A0-928E3960F503");
constexpr char kUsage[] =
    "usage: ostrel fetch URL TYPENAME OUT.gpkg [--bbox minx,miny,maxx,maxy] [--version V] "
    "[--timeout SECONDS]";

int Fail(const std::string& text) {
    std::fprintf(stderr, "ostrel fetch: %s\n", text.c_str());
    return 1;
}

// What went wrong, in words: the error info of the failing step, else what the code means.
std::string Why(HRESULT hr) {
    // A timeout gets its own words, and the thread's error info is cleared so that a later step
    // does not report a leftover text.
    if (hr == HRESULT_FROM_WIN32(1460)) {
        SetErrorInfo(0, nullptr);
        return "the service did not answer in time";
    }
    return TakeErrorText(hr);
}

bool ParseNumber(std::string_view text, double* out) {
    // The whole text has to be a number: 1.5x stops before the end and is refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseBox(const std::string& text, double box[4]) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        // The first three numbers need a comma after them and the fourth must have none: 1,2,3
        // fails at i = 2 and 1,2,3,4,5 at i = 3.
        if ((i < 3) != (comma != std::string::npos)) return false;
        // For the last number comma is npos, so the length is huge and substr cuts it at the end
        // of the text.
        if (!ParseNumber(std::string_view(text).substr(start, comma - start), &box[i]))
            return false;
        start = comma + 1;
    }
    // Equal bounds pass, so a box may be a line or a point. A nan parses as a number but fails
    // these comparisons.
    return box[0] <= box[2] && box[1] <= box[3];
}

struct FetchArgs {
    std::string url, typeName, out;
    bool hasBox = false;
    double box[4] = {};
    long timeoutSeconds = 120;
};

bool ParseArgs(const std::vector<std::string>& args, FetchArgs* a, std::string* error) {
    std::vector<std::string> positional;
    std::string version;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) {
                *error = s + " needs a value";
                return false;
            }
            *v = args[++i];
            return true;
        };
        std::string v;
        if (s == "--bbox") {
            if (!value(&v)) return false;
            if (!ParseBox(v, a->box)) {
                *error = "--bbox needs minx,miny,maxx,maxy with min <= max";
                return false;
            }
            a->hasBox = true;
        } else if (s == "--version") {
            if (!value(&version)) return false;
            if (version != "1.0.0" && version != "1.1.0") {
                *error = "--version needs 1.0.0 or 1.1.0";
                return false;
            }
        } else if (s == "--timeout") {
            if (!value(&v)) return false;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), a->timeoutSeconds);
            // The bound of one day also keeps the later multiplication by 1000 small: 86400 gives
            // 86400000 milliseconds, which fits a 32-bit long.
            if (ec != std::errc() || end != v.data() + v.size() || a->timeoutSeconds < 1 ||
                a->timeoutSeconds > 86400) {
                *error = "--timeout needs a number of seconds from 1 to 86400";
                return false;
            }
        } else if (s.size() > 2 && s.rfind("--", 0) == 0) {
            *error = "unknown option " + s;
            return false;
        } else {
            positional.push_back(s);
        }
    }
    if (positional.size() != 3) {
        *error = kUsage;
        return false;
    }
    a->url = positional[0];
    a->typeName = positional[1];
    a->out = positional[2];
    if (!version.empty()) {
        // The search runs on a lower-case copy, as the URL may write VERSION=, while the URL that
        // is used keeps its own letters.
        std::string lower = a->url;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("version=") != std::string::npos) {
            *error = "the URL names a version already; give --version or the URL's, not both";
            return false;
        }
        a->url += (a->url.find('?') == std::string::npos ? "?version=" : "&version=") + version;
    }
    return true;
}

// Walks the whole list even after a match, because offered collects the names for the error
// message. The comparison is exact, case included, and a null list counts as no match.
bool HasType(IEnumBSTR* names, const BString& wanted, std::string* offered) {
    if (!names) return false;
    names->Reset();
    bool found = false;
    for (;;) {
        BString name;
        if (names->Next(name.Put()) != S_OK) break;
        if (name.View() == wanted.View()) found = true;
        *offered += (offered->empty() ? "" : ", ") + name.Utf8();
    }
    return found;
}

HRESULT MakeExtent(IPropertySet* typeSRS, const BString& typeName, const double box[4],
                   ComPtr<IGeometry>* out) {
    // The box is taken as coordinates in the type's own reference system, so nothing is
    // reprojected here.
    Variant srs;
    HRESULT hr = typeSRS->GetProperty(typeName.Get(), srs.Put());
    if (FAILED(hr)) return hr;
    ComPtr<ISpatialReference> sr;
    // When the value is no text, MapSRSNameToSR is not called and hr still holds success, so the
    // return below substitutes E_FAIL.
    if (srs.vt != VT_BSTR || FAILED(hr = GMLUtils::MapSRSNameToSR(srs.bstrVal, sr.Put())))
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IEnvelope> envelope;
    if (FAILED(hr = KwCreateInstance(CLSID_EnvelopeGeometry, envelope))) return hr;
    if (FAILED(hr = envelope->PutCoords(box[0], box[1], box[2], box[3]))) return hr;
    if (FAILED(hr = envelope->putref_SpatialReference(sr.Get()))) return hr;
    return envelope.As(*out);
}

}  // namespace

int RunFetchCommand(const std::vector<std::string>& args) {
    FetchArgs a;
    std::string error;
    if (!ParseArgs(args, &a, &error)) return Fail(error);
    KwSetWebTimeoutCeiling(a.timeoutSeconds * 1000);

    ComPtr<IWFSClient> client;
    HRESULT hr = KwCreateInstance(kClsidWFSClient, client);
    if (FAILED(hr)) return Fail("the WFS client cannot be created: " + Why(hr));
    const BString url = BString::FromUtf8(a.url);
    if (FAILED(hr = client->Open(url.Get())))
        return Fail("the URL names no version this client speaks (1.0.0 or 1.1.0)");
    ComPtr<IEnumBSTR> names;
    ComPtr<IPropertySet> typeSRS;
    if (FAILED(hr = client->GetFeatureTypeNames(names.Put(), typeSRS.Put())))
        return Fail("cannot read the capabilities of " + a.url + ": " + Why(hr));
    const BString typeName = BString::FromUtf8(a.typeName);
    std::string offered;
    if (!HasType(names.Get(), typeName, &offered))
        return Fail("the service has no feature type '" + a.typeName + "'" +
                    (offered.empty() ? "" : " (it offers " + offered + ")"));
    BString geometryField;
    ComPtr<IFields> fields;
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = client->DescribeFeatureType(typeName.Get(), geometryField.Put(), fields.Put())))
        return Fail("cannot read the schema of '" + a.typeName + "': " + Why(hr));
    ComPtr<IGeometry> extent;
    // Without --bbox the extent stays null and GetFeature gets no box.
    if (a.hasBox && FAILED(hr = MakeExtent(typeSRS.Get(), typeName, a.box, &extent)))
        return Fail("the type's DefaultSRS cannot hold the box: " + Why(hr));

    std::error_code ec;
    // Asked before the table is made, since that step may create the file and the answer decides
    // what a failed load removes.
    const bool existed = std::filesystem::exists(a.out, ec);
    if (FAILED(hr = KwCreateGeoPackageTable(a.out, a.typeName, fields.Get()))) return Fail(Why(hr));
    LONG count = 0;
    {
        // These live in their own block so that table and workspace are released before the
        // clean-up drops the table or deletes the file.
        ComPtr<IWorkspace> workspace;
        ComPtr<IFeatureWorkspace> features;
        ComPtr<ITable> table;
        if (SUCCEEDED(hr = KwOpenWorkspace(a.out.c_str(), workspace.Put())) &&
            SUCCEEDED(hr = workspace.As(features)))
            hr = features->OpenTable(typeName.Get(), table.Put());
        if (SUCCEEDED(hr)) {
            SetErrorInfo(0, nullptr);
            hr = client->GetFeature(typeName.Get(), extent.Get(), fields.Get(), fields.Get(),
                                    table.Get());
        }
        if (SUCCEEDED(hr)) {
            error.clear();
            table->RowCount(nullptr, &count);
        } else {
            // The text doubles as the failure flag once the block has ended, where hr is no longer
            // looked at.
            error = "cannot load the features of '" + a.typeName + "': " + Why(hr);
        }
    }
    // A file that was there before may hold other tables, so only this one is dropped; a file made
    // by this run goes altogether.
    if (!error.empty()) {
        // Nothing of a failed fetch stays behind.
        if (existed)
            KwDropGeoPackageTable(a.out, a.typeName);
        else
            std::filesystem::remove(a.out, ec);
        return Fail(error);
    }
    std::printf("%ld features of %s into %s\n", static_cast<long>(count), a.typeName.c_str(),
                a.out.c_str());
    return 0;
}
