#include "gdb/gdb_error.h"

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/server_fault.h"
#include "core/server_logger.h"
#include "gdb/connection_text.h"

#include <cpl_error.h>

namespace gdb {

HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view utf8Text) {
    if (const ServerFault fault = ServerFaultOf(utf8Text); fault != ServerFault::None)
        NoteServerFault(fault);
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
        // Messages may quote a connection text or a database's own words about one.
        BString text = BString::FromUtf8(KwMaskPasswords(utf8Text));
        create->SetGUID(iid);
        create->SetSource(u"Geodatabase");
        create->SetDescription(text.Get() ? text.Get() : u"");
        ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
        SetErrorInfo(0, info.Get());
    }
    return hr;
}

HRESULT ReportDataSourceFailure(HRESULT hr, REFIID iid, std::string_view publicText,
                                std::string_view storageName, std::string_view detail) {
    std::string line(publicText);
    line += " [";
    line += storageName;
    line += "] ";
    line += detail.empty() ? std::string_view("no message from the data source") : detail;
    BString text = BString::FromUtf8(KwMaskPasswords(line));
    ServerLogger().LogMessage(1, u"Geodatabase", 0, text.Get() ? text.Get() : u"");
    // The public text no longer holds the data source's words that tell a busy or damaged
    // database from a wrong request; nor may it blame the request for the server's fault.
    const ServerFault fault = ServerFaultOf(detail);
    if (fault == ServerFault::None) return ReportError(hr, iid, publicText);
    NoteServerFault(fault);
    return ReportError(hr, iid,
                       fault == ServerFault::Unavailable
                           ? "The data source is busy or cannot be reached; the request may "
                             "succeed when sent again."
                           : "The data source failed to read or write its data.");
}

namespace {

std::string Lower(std::string_view message) {
    std::string lower;
    lower.reserve(message.size());
    for (char c : message) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower;
}

bool HasSign(const std::string& lower, std::initializer_list<std::string_view> signs) {
    for (std::string_view sign : signs)
        if (lower.find(sign) != std::string::npos) return true;
    return false;
}

}  // namespace

bool IsWriteConflict(std::string_view message) {
    return HasSign(Lower(message), {"database is locked", "busy", "could not serialize access",
                                    "deadlock detected", "lock timeout", "could not obtain lock"});
}

bool IsSchemaChange(std::string_view message) {
    return HasSign(Lower(message), {"database schema has changed"});
}

bool IsConnectionLost(std::string_view message) {
    return HasSign(Lower(message),
                   {"no connection to the server", "server closed the connection",
                    "terminating connection", "could not connect", "connection to server",
                    "connection refused", "the database cannot be reached",
                    "the database system is starting up", "the database system is shutting down"});
}

ServerFault ServerFaultOf(std::string_view message) {
    // A statement the request's time limit cancelled (a wait for a lock, say) may pass later.
    if (IsWriteConflict(message) || IsConnectionLost(message) ||
        HasSign(Lower(message), {"canceling statement due to statement timeout"}))
        return ServerFault::Unavailable;
    if (HasSign(Lower(message),
                {"database or disk is full", "disk is full", "no space left", "disk i/o error",
                 "database disk image is malformed", "could not extend file", "out of memory"}))
        return ServerFault::Internal;
    return ServerFault::None;
}

namespace {
void CPL_STDCALL ScopeHandler(CPLErr eclass, CPLErrorNum, const char* message) {
    if (auto* scope = static_cast<GdalErrorScope*>(CPLGetErrorHandlerUserData()))
        scope->Record(static_cast<int>(eclass), message);
}
}  // namespace

GdalErrorScope::GdalErrorScope() {
    CPLPushErrorHandlerEx(&ScopeHandler, this);
}

GdalErrorScope::~GdalErrorScope() {
    CPLPopErrorHandler();
}

void GdalErrorScope::Record(int eclass, const char* message) {
    if (eclass < CE_Failure) return;
    message_ = message ? KwMaskPasswords(message) : "GDAL error";
}

}  // namespace gdb
