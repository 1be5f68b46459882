// The settings of the ZIP archive component as enumerations; the order of
// the values is part of the component.
#pragma once

namespace varnock {

// The deflate level of new entries, and what an entry's flag bits say of it.
enum TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };

// What extraction does with a file that exists already.
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

// How entries are added and removed; both write the FastSave way here.
enum TZipSaveMethod { FastSave, RebuildAll };

}  // namespace varnock
