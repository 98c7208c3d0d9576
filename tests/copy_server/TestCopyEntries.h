#pragma once

#include <span>

#include "copy_server/CopyEntry.h"

// Copy routines that exist only in the test build of the copy server: they
// write the table "testcopy" so that tests can watch the engine's
// transaction, guard, counts and reports without the ERP.
//   testcopy  inserts 3 rows, sets lutm to 2026-02-03 04:05:06, logs the counts
//   testfail  writes like testcopy, then fails as a copy routine does
//   testwait  writes like testcopy, then waits for the file "release" in
//             $FENDROW_TEST_SIGNALS after creating "started.<pid>" there
//   the two calendar jobs write one row with their id (98 or 99) and log
//   their code in brackets
std::span<const fendrow::CopyEntry> testCopyEntries();
