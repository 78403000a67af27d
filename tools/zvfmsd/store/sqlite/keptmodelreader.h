// Reads the whole kept model from an open database of the current schema, in
// one read transaction, and checks what the models rely on: every group's
// parent exists and no parent chain loops (the group tree is walked without
// a bound), and the next ids lie past every id in use. What fails a check
// raises ESqliteError as damage.
#pragma once

#include <sqlite3.h>

#include "../modelstore.h"

namespace zvfmsd {

TKeptModel ReadKeptModel(sqlite3* aDb);

}  // namespace zvfmsd
