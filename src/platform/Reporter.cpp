/*
 * Gives reporters a default diagnostic log.
 */
#include "platform/Reporter.h"

#include "platform/WriteLog.h"

namespace kestrav {

// The timestamp is taken at each call.
void TReporter::DiagnosticLog(const std::string& text) { WriteLog(text, TDateTime::Now()); }

}  // namespace kestrav
