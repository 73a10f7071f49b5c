// Transaction: the actions of the request run in one edit session on the workspace of the
// published layers, all or nothing, and the TransactionResponse reports what they did.
#include "core/request_deadline.h"
#include "gdb/table.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/number_text.h"

namespace {

// Actions and rows are counted apart because the summary shows a line for each kind of action that
// ran, even if it touched no row. An Update that matches nothing leaves actions[1] at 1 and
// updated at 0, so the answer says totalUpdated 0; without an Update the line is left out.
struct Totals {
    long actions[4] = {0, 0, 0, 0};  // Insert, Update, Replace, Delete actions started
    long inserted = 0, updated = 0, replaced = 0, deleted = 0;
    // Filled in the order the features were inserted, one id for each feature counted in inserted.
    std::vector<std::u16string> insertedIds;
    std::vector<std::u16string> replacedIds;
};

// The element name goes in unescaped, so pass fixed names only. With "totalDeleted" and 3 it adds
// one indented wfs:totalDeleted element holding 3.
void AddSummaryLine(std::u16string& d, std::u16string_view element, long total) {
    d += u"    <wfs:";
    d += element;
    d += u">";
    d += FormatInt(total);
    d += u"</wfs:";
    d += element;
    d += u">\n";
}

// The edit session of one request: discarded unless it is saved, so every way out of the
// handler leaves the data as it was.
class EditSession {
  public:
    // False, with the platform's entry, when the session cannot be opened.
    bool Open(IWorkspace* workspace, ExceptionReport& report) {
        // Two interfaces of the same workspace are needed: this one starts the versioned session,
        // while m_edit runs the edit operation and ends the session.
        ComPtr<IMultiuserWorkspaceEdit> multiuser;
        // The chain stops at the first failure, so a null workspace is never called. Starting the
        // session comes last: when this branch is taken, no session is open.
        if (!workspace ||
            FAILED(
                workspace->QueryInterface(IidOf<IMultiuserWorkspaceEdit>(), multiuser.PutVoid())) ||
            FAILED(workspace->QueryInterface(IidOf<IWorkspaceEdit>(), m_edit.PutVoid())) ||
            FAILED(multiuser->StartMultiuserEditing(multiuserEditSessionVersioned))) {
            // There is no session to stop yet, so the pointer is just dropped; otherwise the
            // destructor would try to stop one.
            m_edit.Reset();
            report.AddFromErrorInfo();
            return false;
        }
        if (FAILED(m_edit->StartEditOperation())) {
            // Reported before Discard, since COM keeps one error object per thread and a further
            // call may replace it.
            report.AddFromErrorInfo();
            // Unlike the branch above, the session is already open here and has to be stopped.
            Discard();
            return false;
        }
        return true;
    }

    // False, with an entry, when the edits could not be saved (they are discarded then).
    bool Save(ExceptionReport& report) {
        // The edit operation is closed first, so that its edits belong to the session when
        // StopEditing saves it.
        m_edit->StopEditOperation();
        if (SUCCEEDED(m_edit->StopEditing(VARIANT_TRUE))) {
            // Clearing the pointer marks the session as finished; the destructor would otherwise
            // stop it a second time, asking for a discard.
            m_edit.Reset();
            return true;
        }
        report.AddFromErrorInfo();
        Discard();
        return false;
    }

    // May be called at any time and more than once: without an open session it does nothing.
    void Discard() {
        if (!m_edit) return;
        m_edit->StopEditing(VARIANT_FALSE);
        m_edit.Reset();
    }

    ~EditSession() { Discard(); }

  private:
    // Held while a session is open and null otherwise; Save needs it set, so call Save only after
    // Open returned true.
    ComPtr<IWorkspaceEdit> m_edit;
};

}  // namespace

// Reads the request, opens the session, runs the actions in order until one fails, saves, and
// writes the answer last. Failures go into report and nothing is written to stream; each return
// after Open and before a successful Save lets the destructor of session drop the edits.
void WFS2Server::Transaction(const std::u16string& requestText, ExceptionReport& report,
                             std::u16string& contentType, IXMLStringStream* stream) {
    contentType = u"text/xml";
    WFS2CommonRequest request;
    std::vector<std::unique_ptr<WFS2Query>> actions;
    readCommonRequest(requestText, report, request, actions);
    if (!m_transactionsEnabled) {
        report.Add(u"Transaction", u"OperationNotSupported", u"Unknown",
                   u"Service doesn't support transaction.", u"200");
        return;
    }
    // The empty catalog has to be ruled out before front() below, which is undefined on an empty
    // container.
    if (!report.Empty() || m_layerCatalog->Count() == 0) return;

    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    // The first class supplies the workspace for the whole session, so all or nothing holds for
    // layers that live in that same workspace.
    const ComPtr<IFeatureClass>& firstClass = m_layerCatalog->m_featureClasses.front();
    // On failure workspace stays null, which Open turns into a report entry.
    if (firstClass && SUCCEEDED(firstClass.As(dataset))) dataset->get_Workspace(workspace.Put());
    EditSession session;
    if (!session.Open(workspace.Get(), report)) return;

    Totals totals;
    bool ok = true;
    for (const std::unique_ptr<WFS2Query>& action : actions) {
        if (!ok) break;
        const std::u16string kind = action->GetRequestType();
        const std::u16string type = action->GetTypeName();
        // This class serves Update, Replace and Delete. An Insert looks up a class for each
        // feature instead, because one Insert can carry features of several types.
        ComPtr<IFeatureClass> featureClass;
        m_layerCatalog->GetFeatureClass(m_layerCatalog->GetTableName(type), featureClass);
        if (intake::EqualsNoCase(kind, u"Insert")) {
            // Counted before the work starts, so an Insert with no features still gets its
            // totalInserted line, with 0.
            ++totals.actions[0];
            // The first feature that fails ends this loop and, through ok, the loop over the
            // actions.
            for (size_t f = 0; ok && f < action->m_featureTypes.size(); ++f) {
                const std::u16string& featureType = action->m_featureTypes[f];
                ComPtr<IFeatureClass> target;
                m_layerCatalog->GetFeatureClass(m_layerCatalog->GetTableName(featureType), target);
                std::u16string id;
                ok = InsertFeature(*action, f, featureType, target.Get(), report, id);
                if (ok) {
                    totals.insertedIds.push_back(std::move(id));
                    ++totals.inserted;
                }
            }
        } else if (intake::EqualsNoCase(kind, u"Update")) {
            ++totals.actions[1];
            ok = UpdateFeatures(*action, type, featureClass.Get(), report, totals.updated);
        } else if (intake::EqualsNoCase(kind, u"Replace")) {
            ++totals.actions[2];
            // Replace runs the same code as Update; it differs in the total it raises and in
            // collecting the ids for ReplaceResults.
            ok = UpdateFeatures(*action, type, featureClass.Get(), report, totals.replaced,
                                &totals.replacedIds);
        } else if (intake::EqualsNoCase(kind, u"Delete")) {
            ++totals.actions[3];
            ok = DeleteFeatures(*action, featureClass.Get(), report, totals.deleted);
        }
    }
    // A request that ran out of time is answered as failed, so its edits must not stay.
    if (!ok || !report.Empty() || RequestDeadlinePassed()) return;
    // Saving comes before the answer is written, so a client never reads totals for edits that
    // were not stored.
    if (!session.Save(report)) return;

    // Any version other than 1.1.0 gets the 2.0.0 form of the answer.
    const bool v110 = intake::EqualsNoCase(request.m_version, u"1.1.0");
    WriteDocumentText(stream,
                      TransactionResponseText(v110, totals.actions, totals.inserted, totals.updated,
                                              totals.replaced, totals.deleted, totals.insertedIds,
                                              totals.replacedIds),
                      true);
}

// Builds the whole answer as text. The version decides the namespaces, the id elements and whether
// Replace has its own total and result list.
std::u16string WFS2Server::TransactionResponseText(bool v110, const long (&actions)[4],
                                                   long inserted, long updated, long replaced,
                                                   long deleted,
                                                   const std::vector<std::u16string>& ids,
                                                   const std::vector<std::u16string>& replacedIds) const {
    // Prefix, URI and end point are escaped here once, because they are placed straight into the
    // root's attributes below.
    const std::u16string prefix = intake::XmlEscaped(m_appSchemaPrefix);
    const std::u16string uri = intake::XmlEscaped(m_appSchemaURI);
    const std::u16string endPoint = intake::XmlEscaped(m_endPoint);
    std::u16string d = u"\n<wfs:TransactionResponse\n";
    if (v110) {
        d += u" xmlns=\"http://www.opengis.net/wfs\"\n";
        d += u" xmlns:wfs=\"http://www.opengis.net/wfs\"\n";
        d += u" xmlns:ogc=\"http://www.opengis.net/ogc\"\n";
    } else {
        d += u" xmlns=\"http://www.opengis.net/wfs/2.0\"\n";
        d += u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"\n";
        d += u" xmlns:ogc=\"http://www.opengis.net/ogc\"\n";
        d += u" xmlns:fes=\"http://www.opengis.net/fes/2.0\"\n";
    }
    d += u" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n";
    d += u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    d += u" xmlns:" + prefix + u"=\"" + uri + u"\"\n";
    d += v110 ? u" xsi:schemaLocation=\"http://www.opengis.net/wfs "
                u"http://schemas.opengis.net/wfs/1.1.0/wfs.xsd "
              : u" xsi:schemaLocation=\"http://www.opengis.net/wfs/2.0 "
                u"http://schemas.opengis.net/wfs/2.0/wfs.xsd ";
    // schemaLocation is a list of pairs, a namespace followed by its schema's address; this adds
    // the pair for the service's own namespace.
    d += uri + u" " + endPoint;
    d += v110 ? u"?service=wfs%26version=1.1.0%26request=DescribeFeatureType\"\n"
              : u"?service=wfs%26version=2.0.0%26request=DescribeFeatureType\"\n";
    d += v110 ? u" version=\"1.1.0\">\n" : u" version=\"2.0.0\">\n";
    d += u"  <wfs:TransactionSummary>\n";
    if (actions[0] != 0) AddSummaryLine(d, u"totalInserted", inserted);
    // WFS 1.1.0 knows no Replace: its rewritten rows count as updated there.
    if (v110 && (actions[1] != 0 || actions[2] != 0))
        AddSummaryLine(d, u"totalUpdated", updated + replaced);
    // With 2 rows updated and 3 replaced, 2.0.0 reports totalUpdated 2 and totalReplaced 3, where
    // 1.1.0 reports totalUpdated 5.
    if (!v110 && actions[1] != 0) AddSummaryLine(d, u"totalUpdated", updated);
    if (!v110 && actions[2] != 0) AddSummaryLine(d, u"totalReplaced", replaced);
    if (actions[3] != 0) AddSummaryLine(d, u"totalDeleted", deleted);
    d += u"  </wfs:TransactionSummary>\n";
    if (actions[0] != 0 && !ids.empty()) {
        d += u"  <wfs:InsertResults>\n    <wfs:Feature>\n";
        for (const std::u16string& id : ids) {
            // The element must match the version: the fes prefix is declared on the root for 2.0.0
            // only, so using it in a 1.1.0 answer would break the document.
            d += v110 ? u"      <ogc:FeatureId fid=\"" : u"      <fes:ResourceId rid=\"";
            d += intake::XmlEscaped(id);
            d += v110 ? u"\"></ogc:FeatureId>\n" : u"\"></fes:ResourceId>\n";
        }
        d += u"    </wfs:Feature>\n  </wfs:InsertResults>\n";
    }
    // Replaced features keep their ids; a client finds what it replaced by them.
    if (!v110 && !replacedIds.empty()) {
        d += u"  <wfs:ReplaceResults>\n";
        for (const std::u16string& id : replacedIds) {
            d += u"    <wfs:Feature>\n      <fes:ResourceId rid=\"";
            d += intake::XmlEscaped(id);
            d += u"\"/>\n    </wfs:Feature>\n";
        }
        d += u"  </wfs:ReplaceResults>\n";
    }
    d += u"</wfs:TransactionResponse>\n";
    return d;
}
