#pragma once

#include "common/automation/Variant.h"

namespace fendrow {

// The five events of the copy engine, in the order a table copy raises them:
// started, then one of error / complete / already in progress, then done.
// Called synchronously: an exception thrown by a listener returns to the
// engine at the point that raised the event.
class IDataCopyEvents {
public:
    virtual ~IDataCopyEvents() = default;

    // iTime: the time of the event; iTableName: the job's table id.
    virtual void DataCopyStarted(const automation::Variant& iTime, const automation::Variant& iTableName) = 0;
    virtual void DataCopyError(const automation::Variant& iTime, const automation::Variant& iTableName,
                               const automation::Variant& ieNumber, const automation::Variant& ieMessage) = 0;
    virtual void DataCopyComplete(const automation::Variant& iTime, const automation::Variant& iTableName,
                                  const automation::Variant& icount, const automation::Variant& ucount,
                                  const automation::Variant& dcount) = 0;
    virtual void DataCopyAlreadyInProgress(const automation::Variant& iTime,
                                           const automation::Variant& iTableName) = 0;
    virtual void DataCopydone() = 0;
};

}  // namespace fendrow
