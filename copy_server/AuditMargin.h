#pragma once

#include "common/automation/DateTime.h"

namespace fendrow {

// How far behind the clock the copies take the ERP's changes as final. The ERP
// stamps a change's audit record when its write begins and commits later; a
// window that ended at "now" would pass over the changes of a write still
// open, and the next window would start after their stamps.
inline constexpr const char* kAuditMarginVariable = "OSTREL_AUDIT_MARGIN_SECONDS";
inline constexpr int kDefaultAuditMarginSeconds = 60;
inline constexpr int kMaxAuditMarginSeconds = 86400;
inline constexpr int kBadAuditMargin = 2070;

// The margin in seconds: the environment variable's whole number from 0 to
// kMaxAuditMarginSeconds, the default when it is unset; any other value,
// an empty one too, raises kBadAuditMargin.
int auditMarginSeconds();

// The clock less the margin in real seconds, as UTC: the latest instant up to
// which a copy reads the audit trail. Taken on the instant, not on the wall
// clock, so that a daylight-saving change never moves it by an hour.
automation::DateTime settledUtc();

// settledUtc() in local time: the last update time a full copy leaves.
automation::DateTime settledNow();

}  // namespace fendrow
