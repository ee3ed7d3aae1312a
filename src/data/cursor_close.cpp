#include "data/cursor_close.h"

#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <atomic>

namespace orv::data {
namespace {

// The statement handle whose next close is skipped on this thread, or nothing.
thread_local isc_stmt_handle* t_skip_close = nullptr;
std::atomic<std::uint64_t> g_closes_of_no_cursor{0};

}  // namespace

#ifdef ORV_ROUTE_CURSOR_CLOSE
extern "C" ISC_STATUS __real_isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt,
                                                     unsigned short option);

extern "C" ISC_STATUS __wrap_isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt,
                                                     unsigned short option) {
  if (option == DSQL_close && stmt && stmt == t_skip_close) {
    t_skip_close = nullptr;
    // A clean status vector: what a close that found an open cursor would leave.
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
  }
  const ISC_STATUS r = __real_isc_dsql_free_statement(status, stmt, option);
  if (r != 0 && option == DSQL_close && status[1] == isc_dsql_cursor_close_err)
    g_closes_of_no_cursor.fetch_add(1, std::memory_order_relaxed);
  return r;
}

bool CursorClosesRouted() { return true; }
#else
bool CursorClosesRouted() { return false; }
#endif

KnownClosedCursor::KnownClosedCursor(soci::statement& st) {
  if (auto* be = dynamic_cast<soci::firebird_statement_backend*>(st.get_backend()))
    t_skip_close = &be->stmtp_;
}

KnownClosedCursor::~KnownClosedCursor() { t_skip_close = nullptr; }

std::uint64_t ClosesOfNoCursor() { return g_closes_of_no_cursor.load(std::memory_order_relaxed); }

}  // namespace orv::data
