// The close of a Firebird cursor that is known not to be open, left out.
//
// SOCI's Firebird backend closes a statement's cursor before every execution, whether one is
// open or not. The client library answers the close of a cursor that is not open by raising a
// C++ exception and catching it inside itself, which costs more than the rest of a short
// statement's client work. Every statement of the SQL layer runs in a transaction of its own,
// and a transaction's end closes its cursors; so when the layer executes a statement, the
// statement's cursor is known to be closed, and that close can be skipped.
//
// How: the link step hands every call of isc_dsql_free_statement to this module (GNU ld's
// --wrap; cmake/OrvDeps.cmake). A KnownClosedCursor names, for the calling thread and for its
// own lifetime, the one statement handle whose close is skipped, once. Every other call goes
// through to the client library unchanged. Where the link step cannot do this, the guard does
// nothing and the backend's close runs as before.
//
// Thread safety: the guard is per thread; ClosesOfNoCursor may be read from any thread.
#pragma once

#include <cstdint>

namespace soci {
class statement;
}

namespace orv::data {

// While alive, the next close of `st`'s cursor on this thread is skipped (Firebird statements
// only; any other statement is left alone).
class KnownClosedCursor {
 public:
  explicit KnownClosedCursor(soci::statement& st);
  ~KnownClosedCursor();
  KnownClosedCursor(const KnownClosedCursor&) = delete;
  KnownClosedCursor& operator=(const KnownClosedCursor&) = delete;
};

// How many closes reached the client library for a cursor that was not open, since the
// process started: what the guard exists to keep at nought on the SQL layer's road.
std::uint64_t ClosesOfNoCursor();

// Whether the link step routes the closes here (false: the guard does nothing).
bool CursorClosesRouted();

}  // namespace orv::data
