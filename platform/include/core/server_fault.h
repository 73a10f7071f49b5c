// Faults of the server's own side behind a failing request: its database unreachable, busy or out
// of room, its disk full, its time limit reached. The platform notes them on the calling thread as
// it reports them; the service answers such a request with a server status (5xx) instead of a
// client error's, 503 where the same request may succeed when sent again.
#pragma once

// What the server's side did wrong, from the worst to the least.
enum class ServerFault {
    None = 0,
    Internal = 500,     // disk full, I/O error, damaged data: retrying will not help
    Unavailable = 503,  // database unreachable or busy, time limit reached: retrying may help
};

// Notes fault for the calling thread's request; a worse fault noted earlier stays.
// reconnected tells that the database connection was lost (the next statement reconnects), so
// that a request that changed nothing may be run once more at once.
void NoteServerFault(ServerFault fault, bool connectionLost = false);
// The fault noted since the thread's request began (None when there was none).
ServerFault NotedServerFault();
// Whether a lost database connection was noted.
bool NotedConnectionLost();
// Forgets the notes: a new request, or a second run of the same.
void ClearServerFault();
// The HTTP status of a noted fault ("500", "503"), or null when none was noted.
const char16_t* NotedServerFaultStatus();
