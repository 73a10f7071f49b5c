// Construct: reads and checks the configuration keys, keeps a copy of the configuration as the
// service property set and registers the published data.
#include "com/factory.h"
#include "core/clone.h"
#include "core/value_converter.h"
#include "core/variant.h"
#include "module/messages.h"
#include "service/ostrel.h"

namespace {

constexpr const OLECHAR* kTag = u"Ostrel.Construct";

// The key's text when it is present: a text of at least one character.
bool ReadKey(IPropertySet* set, const OLECHAR* key, BString* value, HRESULT* getResult = nullptr) {
    // An empty text or a value of another type counts as absent. value is written only when the
    // result is true, so callers can set a default first and use one BString for several keys.
    Variant v;
    HRESULT hr = set->GetProperty(key, &v);
    // Handed out before the checks, so the caller can tell S_OK from other success codes.
    if (getResult) *getResult = hr;
    if (FAILED(hr) || v.vt != VT_BSTR || SysStringLen(v.bstrVal) == 0) return false;
    *value = BString(BstrView(v.bstrVal));
    return true;
}

bool IsText(const BString& value, std::u16string_view word) {
    return value.EqualsNoCase(word);
}

// Numbers go through the platform converter, made for each key that needs it.
bool TextToLong(const BString& text, LONG* value) {
    // A converter that cannot be made counts like a text that is no number. value is written only
    // on success, so a default in it survives.
    ComPtr<IValueConverter> converter;
    if (FAILED(KwCreateInstance(CLSID_ValueConverter, converter))) return false;
    LONG v = 0;
    if (FAILED(converter->TextToLong(text.Get(), &v))) return false;
    *value = v;
    return true;
}

bool TextToDouble(const BString& text, double* value) {
    ComPtr<IValueConverter> converter;
    if (FAILED(KwCreateInstance(CLSID_ValueConverter, converter))) return false;
    double v = 0.0;
    if (FAILED(converter->TextToDouble(text.Get(), &v))) return false;
    *value = v;
    return true;
}

}  // namespace

// Runs in stages, and the first one to fail ends the call with its HRESULT; fields set by then
// keep their new values. The helper must be attached beforehand. The check for a versioned
// workspace has to follow LoadServiceData, which delivers the workspace it asks.
HRESULT Ostrel::Construct(IPropertySet* configuration) {
    const IID& iid = IidOf<IObjectConstruct>();
    BString started = LoadFormattedMessage(12059, nullptr);
    m_logger.LogMessage(5, kTag, 92010, started.IsNull() ? u"" : started.Get());
    if (!configuration) return ReportError(E_POINTER, 0, u"No service configuration.", iid);
    if (!m_serviceProperties || !m_nameManager || !m_requestTimer)
        return ReportError(E_UNEXPECTED, 0, u"The service's member objects could not be made.",
                           iid);

    BString value;
    // Cleared first, so that a second Construct without the key does not keep the earlier setting.
    // Only "true", in any case, turns transactions on; "1" or "yes" leaves them off.
    m_enableTransactions = false;
    if (ReadKey(configuration, u"EnableTransactions", &value))
        m_enableTransactions = IsText(value, u"true");

    HRESULT hr = ReadConfigurationKeys(configuration);
    if (FAILED(hr)) return hr;
    hr = CloneConfiguration(configuration);
    if (FAILED(hr)) return hr;
    hr = ReadServerObjectName();
    if (FAILED(hr)) return hr;

    m_enableDefMaxFeatures = false;
    if (ReadKey(configuration, u"EnableDefMaxFeatures", &value))
        m_enableDefMaxFeatures = IsText(value, u"true");
    // "250" gives 250; an absent key or a text that is no number gives 500.
    m_defMaxFeaturesValue = 500;
    if (ReadKey(configuration, u"DefMaxFeaturesValue", &value) &&
        !TextToLong(value, &m_defMaxFeaturesValue))
        m_defMaxFeaturesValue = 500;
    // "64" gives 64 and "0" stays 0, while "-5" and "abc" both give 100. Without the key the field
    // keeps the value it had.
    if (ReadKey(configuration, u"MemoryBufferSize", &value)) {
        LONG kilobytes = 0;
        // A negative size cannot size a buffer; it counts as a text that is not a size.
        m_memoryBufferSize = TextToLong(value, &kilobytes) && kilobytes >= 0 ? kilobytes : 100;
    }

    ComPtr<IWorkspace> published;
    hr = LoadServiceData(published.Put());
    if (FAILED(hr)) return hr;

    // Only transactions need a versioned workspace; without them the service starts with whatever
    // LoadServiceData delivered, even null. The field is emptied first, so a workspace from an
    // earlier Construct cannot pass the test below. The query's result need not be looked at,
    // since a refusal leaves the field null.
    if (m_enableTransactions) {
        m_versionedWorkspace.Reset();
        if (published)
            published->QueryInterface(IID_IVersionedWorkspace, m_versionedWorkspace.PutVoid());
        if (!m_versionedWorkspace) return ConfigurationError(12058, 92014, E_UNEXPECTED);
    }

    hr = ReadLateConfigurationKeys(configuration);
    if (FAILED(hr)) return hr;

    BString ended = LoadFormattedMessage(12060, nullptr);
    m_logger.LogMessage(3, kTag, 92015, ended.IsNull() ? u"" : ended.Get());
    return S_OK;
}

// An absent key leaves a default or the earlier value. The lock expiration and axis order keys are
// strict: a text they cannot read ends Construct with an error, unlike the late keys, which fall
// back.
HRESULT Ostrel::ReadConfigurationKeys(IPropertySet* configuration) {
    BString value;
    HRESULT got = S_OK;
    m_appSchemaURI = BString(kDefaultAppSchemaURI);
    // A success code other than S_OK, such as S_FALSE, keeps the default namespace even if a text
    // came with it. The prefix below follows the same rule.
    if (ReadKey(configuration, u"AppSchemaURI", &value, &got) && got == S_OK)
        m_appSchemaURI = value;
    m_appSchemaPrefix = BString(kDefaultAppSchemaPrefix);
    if (ReadKey(configuration, u"AppSchemaPrefix", &value, &got) && got == S_OK)
        m_appSchemaPrefix = value;

    // Only "true" changes the registry's setting, which stays on for every service of the
    // thread once one of them set it.
    if (ReadKey(configuration, u"UseQualifiedName", &value) && IsText(value, u"true"))
        m_nameManager->put_UseQualifiedNames(VARIANT_TRUE);

    if (ReadKey(configuration, u"DefaultLockExpiration", &value)) {
        Variant text(value.View());
        Variant number;
        // "abc" or a number beyond 32 bits fails here and stops Construct instead of falling back
        // to the default of 5.
        if (FAILED(VariantChangeType(&number, &text, 0, VT_I4)))
            return ConfigurationError(12057, 92013);
        m_defaultLockExpiration = number.lVal;
    }
    // Stored as the number that GetGeometryFormatAndAxisOrder hands out: "latlong" is 1 and
    // "longlat" is 0. A present but empty key counts as absent and changes nothing.
    if (ReadKey(configuration, u"AxisOrderWFS10", &value)) {
        if (IsText(value, u"latlong"))
            m_axisOrderWFS10 = 1;
        else if (IsText(value, u"longlat"))
            m_axisOrderWFS10 = 0;
        else
            return ConfigurationError(12061, 92016);
    }
    // Governs 2.0.0 requests as well as 1.1.0 ones.
    if (ReadKey(configuration, u"AxisOrderWFS11", &value)) {
        if (IsText(value, u"latlong"))
            m_axisOrderWFS11 = 1;
        else if (IsText(value, u"longlat"))
            m_axisOrderWFS11 = 0;
        else
            return ConfigurationError(12062, 92017);
    }
    if (ReadKey(configuration, u"DetermineAxisOrderFromSRSNameFormat", &value)) {
        if (IsText(value, u"true"))
            m_determineAxisOrder = VARIANT_TRUE;
        else if (IsText(value, u"false"))
            m_determineAxisOrder = VARIANT_FALSE;
        else
            return ConfigurationError(12063, 92018);
    }
    return S_OK;
}

// The service works on its own copy, so a later SetProperty does not write into the host's
// configuration. The field is replaced only after each step has succeeded.
HRESULT Ostrel::CloneConfiguration(IPropertySet* configuration) {
    const IID& iid = IidOf<IObjectConstruct>();
    ComPtr<IClone> source;
    ComPtr<IClone> copy;
    ComPtr<IPropertySet> properties;
    HRESULT hr = source.QueryFrom(configuration);
    if (SUCCEEDED(hr)) hr = source->Clone(copy.Put());
    if (SUCCEEDED(hr)) hr = copy.As(properties);
    // Success without an object becomes E_UNEXPECTED, because returning that success code would
    // let Construct go on.
    if (FAILED(hr) || !properties)
        return ReportError(FAILED(hr) ? hr : E_UNEXPECTED, 0,
                           u"Service configuration: the configuration cannot be copied.", iid);
    m_serviceProperties = std::move(properties);
    return S_OK;
}

HRESULT Ostrel::ReadServerObjectName() {
    const IID& iid = IidOf<IObjectConstruct>();
    ComPtr<IServerObjectHelper> helper;
    ComPtr<IServerObject> serverObject;
    // A missing helper, one of another type and one without a server object all leave serverObject
    // null, so one test and one report cover them.
    if (m_helper) m_helper.As(helper);
    if (helper) helper->get_ServerObject(serverObject.Put());
    if (!serverObject)
        return ReportError(E_UNEXPECTED, 0,
                           u"Service configuration: no server object is attached to the service.",
                           iid);
    BString name;
    HRESULT hr = serverObject->get_ConfigurationName(name.Put());
    if (FAILED(hr)) return hr;
    // A null name is turned into "", so the field holds a text either way.
    m_configurationName = name.IsNull() ? BString(u"") : std::move(name);
    return S_OK;
}

// Runs after LoadServiceData, so during that step these fields still have their earlier values;
// m_zDefaultValue, for one, starts at -1.0 and becomes 0.0 only here. No key read here makes
// Construct fail.
HRESULT Ostrel::ReadLateConfigurationKeys(IPropertySet* configuration) {
    BString value;
    if (ReadKey(configuration, u"BeWFS100Compliant", &value))
        m_beWFS100Compliant = IsText(value, u"true");
    m_enableZDefaults = VARIANT_FALSE;
    // The reverse of the other switches: once the key has a text, anything but "false" turns the
    // defaults on, so "yes" does too. Without the key they are off.
    if (ReadKey(configuration, u"EnableZDefaults", &value))
        m_enableZDefaults = IsText(value, u"false") ? VARIANT_FALSE : VARIANT_TRUE;
    m_zDefaultValue = 0.0;
    if (ReadKey(configuration, u"ZDefaultValue", &value) && !TextToDouble(value, &m_zDefaultValue))
        m_zDefaultValue = 0.0;
    // Lock checking goes off only when asked for in so many words.
    if (ReadKey(configuration, u"TransactionsWithoutLocks", &value))
        m_transactionsWithoutLocks = IsText(value, u"true");
    return S_OK;
}

// One text goes to both the log and the caller's error info. If it cannot be loaded both get an
// empty text, and the logged code still tells which check failed. The result is an argument
// because the missing versioned workspace is reported as E_UNEXPECTED, not as a bad argument.
HRESULT Ostrel::ConfigurationError(unsigned messageId, int code, HRESULT hr) {
    BString text = LoadFormattedMessage(messageId, nullptr);
    const OLECHAR* t = text.IsNull() ? u"" : text.Get();
    m_logger.LogMessage(1, kTag, code, t);
    return ReportError(hr, 0, t, IidOf<IObjectConstruct>());
}
