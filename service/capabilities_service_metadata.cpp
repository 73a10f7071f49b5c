/*
 * Lays out the OWS service description, the provider's contact data and a bounding box as fixed
 * runs of calls on a CapabilitiesDocument. The texts come from service properties, and the caller
 * supplies the OWS namespace that every element is written in. The functions return nothing: a
 * failure stays in doc and turns the remaining calls into no-ops, so the caller has to look at
 * doc.Result().
 */
#include "service/capabilities_service_metadata.h"

#include "service/capabilities_blocks.h"
#include "service/capabilities_document.h"
#include "service/ostrel.h"
#include "xml/xml_constants.h"

void WriteServiceIdentification(CapabilitiesDocument& doc, Ostrel& service, const OLECHAR* ows,
                                const OLECHAR* versionText) {
    doc.Start(u"ServiceIdentification", ows);
    doc.Simple(u"Title", ows, CapabilitiesTitle(service));
    doc.Simple(u"Abstract", ows, CapabilitiesProperty(service, u"Abstract"));
    doc.Start(u"Keywords", ows);
    // The property is written as one Keyword element, whatever it contains; a list of words is not
    // split.
    doc.Simple(u"Keyword", ows, CapabilitiesProperty(service, u"Keyword"));
    doc.End();
    doc.Simple(u"ServiceType", ows, u"WFS");
    doc.Simple(u"ServiceTypeVersion", ows, versionText);
    doc.Simple(u"Fees", ows, CapabilitiesProperty(service, u"Fees"));
    doc.Simple(u"AccessConstraints", ows, CapabilitiesProperty(service, u"AccessConstraints"));
    doc.End();
}

void WriteServiceProvider(CapabilitiesDocument& doc, Ostrel& service, const OLECHAR* ows) {
    auto property = [&](const OLECHAR* key) { return CapabilitiesProperty(service, key); };
    auto block = [&](XMLObjectElement& element, const OLECHAR* name) {
        // Going through Do makes the block's HRESULT part of the document's first-failure rule. Do
        // runs the lambda before it returns, so capturing the local block by reference is enough.
        doc.Do([&](IXMLWriter* w) { return element.WriteXML(w, name, ows); });
    };
    doc.Start(u"ServiceProvider", ows);
    doc.Simple(u"ProviderName", ows, property(u"ProviderName"));
    // Left out when empty, unlike the Simple elements around it, since a link without an address
    // would lead nowhere.
    if (std::u16string site = property(u"ProviderSite"); !site.empty()) {
        OWSOnlineResource resource(site);
        block(resource, u"ProviderSite");
    }
    doc.Start(u"ServiceContact", ows);
    doc.Simple(u"IndividualName", ows, property(u"IndividualName"));
    doc.Simple(u"PositionName", ows, property(u"PositionName"));
    doc.Start(u"ContactInfo", ows);
    OWSTelephone phone(property(u"Phone"), property(u"Facsimile"));
    block(phone, u"Phone");
    // The configuration names the country "County".
    OWSAddress address(property(u"DeliveryPoint"), property(u"City"),
                       property(u"AdministrativeArea"), property(u"PostalCode"),
                       property(u"County"), property(u"ElectronicMailAddress"));
    block(address, u"Address");
    if (std::u16string online = property(u"OnlineResource"); !online.empty()) {
        OWSOnlineResource resource(online);
        block(resource, u"OnlineResource");
    }
    doc.Simple(u"HoursOfService", ows, property(u"HoursOfService"));
    doc.Simple(u"ContactInstructions", ows, property(u"ContactInstructions"));
    // Closes ContactInfo. Role is a child of ServiceContact, so it has to come after this and
    // before the next End.
    doc.End();
    if (std::u16string role = property(u"Role"); !role.empty()) {
        OWSCodeType code(role);
        block(code, u"Role");
    }
    // Closes ServiceContact; the last End closes ServiceProvider.
    doc.End();
    doc.End();
}

// Each corner is a pair of numbers in one element, x before y. A box of -10, 40, 5, 55 gives the
// lower corner "-10 40" and the upper corner "5 55"; the space is written as text of its own to
// keep the numbers apart.
void WriteWgs84BoundingBox(CapabilitiesDocument& doc, const OLECHAR* ows, const double box[4]) {
    doc.Start(u"WGS84BoundingBox", ows);
    doc.Start(u"LowerCorner", ows);
    doc.Double(box[0]);
    doc.Text(u" ");
    doc.Double(box[1]);
    doc.End();
    doc.Start(u"UpperCorner", ows);
    doc.Double(box[2]);
    doc.Text(u" ");
    doc.Double(box[3]);
    doc.End();
    doc.End();
}
